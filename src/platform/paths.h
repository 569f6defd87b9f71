// SPDX-License-Identifier: BSD-3-Clause
// How the system writes paths.
#pragma once

namespace zorvex {

// The separator a program joins a folder and a name with: '/' on POSIX,
// '\' on Windows.
char PathSeparator();

// The part of the path after its last separator (on Windows '\' or '/').
const char* BaseName(const char* path);

}  // namespace zorvex
