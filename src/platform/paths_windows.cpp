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

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Windows counts a path in UTF-16 code units: one for every character of
// the Basic Multilingual Plane (one to three bytes of UTF-8), two for the
// others (four bytes); a byte that starts no character becomes one U+FFFD.
size_t PathPrefixWithin(const char* path, size_t units) {
  size_t at = 0;
  size_t used = 0;
  while (path[at] != 0) {
    const unsigned char lead = static_cast<unsigned char>(path[at]);
    size_t bytes = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (size_t i = 1; i < bytes; ++i) {
      if ((static_cast<unsigned char>(path[at + i]) & 0xC0) != 0x80) {
        bytes = i;
        break;
      }
    }
    const size_t need = bytes == 4 ? 2 : 1;
    if (used + need > units) break;
    used += need;
    at += bytes;
  }
  return at;
}

}  // namespace zorvex
