// SPDX-License-Identifier: BSD-3-Clause
#include "core/input_source.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"

namespace zorvex {

namespace {

// The descriptor's number itself travels in the user pointer, which must never be dereferenced;
// there is nothing to allocate or free.
int DescriptorOf(void* user) { return int(reinterpret_cast<intptr_t>(user)); }

long ReadDescriptor(void* user, void* buffer, size_t n) {
  for (;;) {
    const long r = ReadFd(DescriptorOf(user), buffer, n);
    // Only an interrupted read is repeated; other errors, short counts and 0 go to the caller as
    // they are.
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

long long SeekDescriptor(void* user, long long offset, int whence) {
  return (long long)SeekFd(DescriptorOf(user), int64_t(offset), whence);
}

long ReadMemory(void* user, void* buffer, size_t n) {
  MemoryInput& m = *static_cast<MemoryInput*>(user);
  // A seek may have left Position beyond Size, where the plain unsigned difference would wrap to a
  // huge count.
  const size_t left = m.Position < m.Size ? m.Size - m.Position : 0;
  if (n > left) n = left;
  if (n > 0) std::memcpy(buffer, m.Data + m.Position, n);
  m.Position += n;
  return long(n);
}

long long SeekMemory(void* user, long long offset, int whence) {
  MemoryInput& m = *static_cast<MemoryInput*>(user);
  long long base = 0;
  if (whence == SEEK_CUR) base = (long long)m.Position;
  else if (whence == SEEK_END) base = (long long)m.Size;
  else if (whence != SEEK_SET) return -1;
  // Like a file: no position before the start; one beyond the end reads nothing.
  if (offset < -base || offset > LLONG_MAX - base) return -1;
  // The offset was checked against both limits before adding, so the signed sum cannot overflow:
  // from base 100, -100 gives 0 and -101 is refused.
  m.Position = size_t(base + offset);
  return (long long)m.Position;
}

}  // namespace

InputSource FdInputSource(int fd) {
  InputSource s;
  s.Read = ReadDescriptor;
  s.Seek = SeekDescriptor;
  s.User = reinterpret_cast<void*>(intptr_t(fd));
  return s;
}

InputSource MemoryInputSource(MemoryInput* memory) {
  InputSource s;
  s.Read = ReadMemory;
  s.Seek = SeekMemory;
  // Reads and seeks move Position in the caller's own record, so sources made from the same one
  // share their place.
  s.User = memory;
  return s;
}

}  // namespace zorvex
