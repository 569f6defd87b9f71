// SPDX-License-Identifier: BSD-3-Clause
#include "platform/terminal.h"

#include <unistd.h>

namespace zorvex {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace zorvex
