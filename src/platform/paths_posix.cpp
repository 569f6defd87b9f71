// SPDX-License-Identifier: BSD-3-Clause
#include "platform/paths.h"

#include <cstring>

namespace zorvex {

char PathSeparator() { return '/'; }

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace zorvex
