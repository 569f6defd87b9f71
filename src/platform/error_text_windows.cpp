// SPDX-License-Identifier: BSD-3-Clause
#include "platform/error_text.h"

#include <cstring>

namespace zorvex {

// The C runtime's texts; for the common errors they read as on POSIX
// systems ("No such file or directory", "Permission denied"), a few are
// worded its own way.
const char* ErrorText(int error) { return strerror(error); }

}  // namespace zorvex
