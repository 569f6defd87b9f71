// SPDX-License-Identifier: BSD-3-Clause
// Large-file interfaces on 32-bit systems too: off_t is 64 bits wide here.
#define _FILE_OFFSET_BITS 64

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvex {

int OpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

// A directory opens here, but is refused once it has.
int OpenInputFile(const char* path) {
  const int fd = OpenForReading(path);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int CreateForWriting(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

long ReadFd(int fd, void* buffer, size_t n) { return long(read(fd, buffer, n)); }

long WriteFd(int fd, const void* data, size_t n) { return long(write(fd, data, n)); }

int64_t SeekFd(int fd, int64_t offset, int whence) { return int64_t(lseek(fd, off_t(offset), whence)); }

bool TruncateFd(int fd, int64_t size) { return ftruncate(fd, off_t(size)) == 0; }

bool CloseFd(int fd) { return close(fd) == 0; }

}  // namespace zorvex
