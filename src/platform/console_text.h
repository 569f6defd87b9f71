// SPDX-License-Identifier: BSD-3-Clause
// Text for the user (messages, progress lines), written so that it reads
// right wherever it goes.
#pragma once

#include <cstddef>

namespace zorvex {

// Writes n bytes of UTF-8 text to descriptor fd, as WriteFd does: a file or
// a pipe gets the bytes as they are. A Windows console shows text in its
// code page, which is seldom UTF-8 (437 or 850 in a Western console): there
// the same characters go as UTF-16, so names beyond ASCII read as they were
// typed, all of them. Returns what WriteFd returns (n for a console), or -1
// with errno set.
long WriteText(int fd, const char* text, size_t n);

}  // namespace zorvex
