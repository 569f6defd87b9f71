// SPDX-License-Identifier: BSD-3-Clause
// A read-only view of a whole file in memory, mapped by the system rather
// than copied: looking at a few bytes here and there across a large file
// then costs what the system's page tables cost, not a read of every byte.
#pragma once

#include <cstdint>

namespace zorvex {

struct FileView {
  const uint8_t* Data = nullptr;
  uint64_t Size = 0;
};

// Maps the regular file open on fd, from its first byte to its end as it is
// now. False where there is no view to be had: an empty file, anything that
// is not a regular file, a file larger than the address space, a system
// without mappings. The caller then reads the descriptor instead.
//
// A view must be short-lived: if another program cuts the file shorter
// while it is mapped, touching the bytes that are gone ends this program on
// most systems (SIGBUS).
bool MapFile(int fd, FileView* view);

void UnmapFile(FileView& view);

}  // namespace zorvex
