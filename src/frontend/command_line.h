// SPDX-License-Identifier: BSD-3-Clause
// The command line and the batch driver: zorvex [switches] inputs... output
#pragma once

namespace zorvex {

// Runs the whole program; returns the exit status (see the README: 0, 1, 2,
// 3, or 128 + n after signal n).
int RunZorvex(int argc, char** argv);

}  // namespace zorvex
