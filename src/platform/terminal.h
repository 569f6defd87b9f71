// SPDX-License-Identifier: BSD-3-Clause
// Whether a descriptor is a terminal (a console on Windows).
#pragma once

namespace zorvex {

bool IsTerminal(int fd);

}  // namespace zorvex
