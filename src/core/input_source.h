// SPDX-License-Identifier: BSD-3-Clause
// The inputs a stream can be read from: a file descriptor, or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// Reads and seeks the descriptor; reads interrupted by a signal are repeated.
// A descriptor that cannot seek (a pipe) still reads; its seeks fail.
InputSource FdInputSource(int fd);

// Bytes in memory, read from Position on. The caller keeps both alive while
// the source is in use.
struct MemoryInput {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};
InputSource MemoryInputSource(MemoryInput* memory);

}  // namespace zorvex
