// SPDX-License-Identifier: BSD-3-Clause
#include "platform/paths.h"

#include <cstring>

namespace zorvex {

char PathSeparator() { return '/'; }

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  // "music/a.zrq" gives "a.zrq", and "music/" an empty name.
  return slash ? slash + 1 : path;
}

bool IsPathSeparator(char c) { return c == '/'; }

size_t PathPrefixWithin(const char* path, size_t units) {
  const size_t n = strlen(path);
  if (n <= units) return n;
  // Never inside a character: back to the start of the one that does not fit.
  size_t end = units;
  while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace zorvex
