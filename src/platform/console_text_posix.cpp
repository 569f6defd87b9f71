// SPDX-License-Identifier: BSD-3-Clause
#include "platform/console_text.h"

#include "platform/file_io.h"

namespace zorvex {

// A terminal takes the bytes; its locale says how it shows them.
long WriteText(int fd, const char* text, size_t n) { return WriteFd(fd, text, n); }

}  // namespace zorvex
