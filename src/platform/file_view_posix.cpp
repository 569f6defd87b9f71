// SPDX-License-Identifier: BSD-3-Clause
// Large-file interfaces on 32-bit systems too: off_t is 64 bits wide here.
#define _FILE_OFFSET_BITS 64

#include "platform/file_view.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

namespace zorvex {

#ifdef __EMSCRIPTEN__

// The WebAssembly build has no files of its own to map.
bool MapFile(int, FileView*) { return false; }
void UnmapFile(FileView& view) { view = FileView{}; }

#else

bool MapFile(int fd, FileView* view) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  if (uint64_t(st.st_size) > uint64_t(SIZE_MAX)) return false;
  const size_t size = size_t(st.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  view->Data = static_cast<const uint8_t*>(data);
  view->Size = uint64_t(size);
  return true;
}

void UnmapFile(FileView& view) {
  if (view.Data) munmap(const_cast<uint8_t*>(view.Data), size_t(view.Size));
  view = FileView{};
}

#endif

}  // namespace zorvex
