// SPDX-License-Identifier: BSD-3-Clause
// Small I/O helpers the fuzz targets share.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zfuzz {

// Writes all of data; a scratch descriptor that refuses it is a broken setup.
inline void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t w = write(fd, data, size);
    if (w <= 0) abort();
    data += w;
    size -= size_t(w);
  }
}

// Replaces the contents of a memory-backed descriptor and rewinds it.
inline void LoadMemoryFile(int fd, const uint8_t* data, size_t size) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
  WriteAll(fd, data, size);
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
}

}  // namespace zfuzz
