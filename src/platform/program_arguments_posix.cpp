// SPDX-License-Identifier: BSD-3-Clause
#include "platform/program_arguments.h"

namespace zorvex {

char** Utf8Arguments(int*, char** argv) { return argv; }

bool IsSystemHelpRequest(const char*) { return false; }

}  // namespace zorvex
