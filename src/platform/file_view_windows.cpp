// SPDX-License-Identifier: BSD-3-Clause
#include "platform/file_view.h"

#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zorvex {

// Maps a disk file read-only through a short-lived mapping object, filling the view only once
// every step has succeeded. UnmapFile releases the view and resets it, so a second call on it does
// nothing.
bool MapFile(int fd, FileView* view) {
  const HANDLE file = HANDLE(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || uint64_t(size.QuadPart) > uint64_t(SIZE_MAX)) return false;
  // Zero in both size halves means the file's current size, which is why empty files are turned
  // away first.
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  // The view keeps the mapping alive by itself.
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  if (!data) return false;
  view->Data = static_cast<const uint8_t*>(data);
  view->Size = uint64_t(size.QuadPart);
  return true;
}

void UnmapFile(FileView& view) {
  if (view.Data) UnmapViewOfFile(view.Data);
  view = FileView{};
}

}  // namespace zorvex
