// SPDX-License-Identifier: BSD-3-Clause
// Standard input, output and error carry bytes as they are.
#pragma once

namespace zorvex {

// Windows' C runtime opens the three in text mode, which turns LF into
// CR LF on output and stops input at a ^Z byte; this puts them in binary
// mode. POSIX descriptors are binary already.
void UseBinaryStandardStreams();

}  // namespace zorvex
