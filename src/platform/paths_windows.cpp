// SPDX-License-Identifier: BSD-3-Clause
#include "platform/paths.h"

namespace zorvex {

char PathSeparator() { return '\\'; }

// Both separators count, as Windows reads them: "music\a.zrq" and
// "music/a.zrq" name the same file. (A drive-relative "C:a.zrq" is rare
// enough to keep its drive letter in the name.)
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

}  // namespace zorvex
