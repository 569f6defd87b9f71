// SPDX-License-Identifier: BSD-3-Clause
// Large-file interfaces on 32-bit systems too: off_t is 64 bits wide here.
#define _FILE_OFFSET_BITS 64

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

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

namespace {

// Links followed before a name counts as a loop, as the system counts.
constexpr int kMostLinks = 40;

// The folder part of path with its last separator ("." where it has none)
// into folder; false when it does not fit.
bool FolderOf(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  const size_t n = slash ? size_t(slash - path) + 1 : 0;
  if (n + 2 > size) return false;
  if (n == 0) {
    strcpy(folder, ".");
  } else {
    memcpy(folder, path, n);
    folder[n] = '\0';
  }
  return true;
}

int CreationErrorOf(const char* path, int links) {
  struct stat st;
  if (stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return access(path, W_OK) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  char folder[PATH_MAX];
  // A link to a missing file: the file would be made where it points.
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (links == 0) return ELOOP;
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof target);
    if (n < 0) return errno;
    if (size_t(n) >= sizeof target) return ENAMETOOLONG;
    target[n] = '\0';
    if (target[0] == '/' || !strchr(path, '/')) return CreationErrorOf(target, links - 1);
    if (!FolderOf(path, folder, sizeof folder) || strlen(folder) + size_t(n) >= sizeof folder) return ENAMETOOLONG;
    strcat(folder, target);
    return CreationErrorOf(folder, links - 1);
  }
  // A name that ends in a separator can only be a directory's.
  const size_t length = strlen(path);
  if (length > 0 && path[length - 1] == '/') return EISDIR;
  // A new file needs a folder it may add names to.
  if (!FolderOf(path, folder, sizeof folder)) return ENAMETOOLONG;
  if (stat(folder, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return access(folder, W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

int CreationError(const char* path) { return CreationErrorOf(path, kMostLinks); }

long ReadFd(int fd, void* buffer, size_t n) { return long(read(fd, buffer, n)); }

long WriteFd(int fd, const void* data, size_t n) { return long(write(fd, data, n)); }

int64_t SeekFd(int fd, int64_t offset, int whence) { return int64_t(lseek(fd, off_t(offset), whence)); }

bool TruncateFd(int fd, int64_t size) { return ftruncate(fd, off_t(size)) == 0; }

bool CloseFd(int fd) { return close(fd) == 0; }

}  // namespace zorvex
