// SPDX-License-Identifier: BSD-3-Clause
// The floating-point environment the output words are computed in.
#pragma once

namespace zorvex {

// Round to nearest, every exception masked, and on x86 the x87 unit at
// double precision (only long double code uses it: float and double
// arithmetic is SSE2 there, 32-bit builds included). The words depend on
// exact IEEE double rounding.
void UseExactDoubleArithmetic();

}  // namespace zorvex
