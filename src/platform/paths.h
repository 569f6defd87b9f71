// SPDX-License-Identifier: BSD-3-Clause
// How the system writes paths.
#pragma once

#include <cstddef>

namespace zorvex {

// The separator a program joins a folder and a name with: '/' on POSIX,
// '\' on Windows.
char PathSeparator();

// The part of the path after its last separator (on Windows '\' or '/').
const char* BaseName(const char* path);

// Whether the character is a separator of the system's paths ('/'; on
// Windows '\' and '/').
bool IsPathSeparator(char c);

// The bytes of the longest start of the UTF-8 path that holds whole
// characters and no more than `units` of the units the system counts a
// path's length in: bytes on POSIX, UTF-16 code units on Windows (two for a
// character beyond U+FFFF). The path's whole length where it fits.
size_t PathPrefixWithin(const char* path, size_t units);

}  // namespace zorvex
