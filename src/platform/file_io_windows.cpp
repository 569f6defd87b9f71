// SPDX-License-Identifier: BSD-3-Clause
#include "platform/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/utf16_names.h"

namespace zorvex {

namespace {

// Descriptors in binary mode (no CR LF translation, no end at a ^Z byte),
// not handed down to programs this one starts.
constexpr int kBinary = _O_BINARY | _O_NOINHERIT;

// The C runtime reports an operation that the console handler cancelled
// (CancelSynchronousIo) as some other error; it is an interruption.
long Interrupted(long result) {
  if (result < 0 && GetLastError() == ERROR_OPERATION_ABORTED) errno = EINTR;
  return result;
}

// The runtime's calls take an unsigned int count.
unsigned Chunk(size_t n) { return n > size_t(INT_MAX) ? unsigned(INT_MAX) : unsigned(n); }

// Windows opens no directory as a file, and says "permission denied": say
// what POSIX systems say, that it is a directory.
int DirectoryIsNoFile(int fd, const char* path) {
  if (fd < 0 && errno == EACCES && IsDirectory(path)) errno = EISDIR;
  return fd;
}

// No Windows name holds '*' or '?', so a name with them is a pattern that
// the C runtime left as it was because nothing matched it: there is no such
// file, as a POSIX shell's unmatched pattern reports (the system itself
// calls the name invalid). The '?' of a long path's "\\?\" prefix is no
// pattern.
int NoMatchIsNoFile(int fd, const char* path) {
  const char* name = std::strncmp(path, "\\\\?\\", 4) == 0 ? path + 4 : path;
  if (fd < 0 && errno == EINVAL && std::strpbrk(name, "*?")) errno = ENOENT;
  return fd;
}

}  // namespace

int OpenForReading(const char* path) {
  return NoMatchIsNoFile(DirectoryIsNoFile(_wopen(WideName(path).c_str(), _O_RDONLY | kBinary), path), path);
}

// No directory opens here in the first place.
int OpenInputFile(const char* path) { return OpenForReading(path); }

int CreateForWriting(const char* path) {
  return DirectoryIsNoFile(
      _wopen(WideName(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | kBinary, _S_IREAD | _S_IWRITE), path);
}

// Only what Windows says for sure: anything else (a device such as NUL, a
// name it cannot judge) is left to the creation itself.
int CreationError(const char* path) {
  const DWORD attributes = GetFileAttributesW(WideName(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
  }
  switch (GetLastError()) {
    case ERROR_PATH_NOT_FOUND: return ENOENT;  // the folder is missing
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return 0;
  }
}

long ReadFd(int fd, void* buffer, size_t n) {
  SetLastError(ERROR_SUCCESS);
  return Interrupted(_read(fd, buffer, Chunk(n)));
}

// A pipe whose reader has gone fails the write with ERROR_NO_DATA, which
// some C runtimes call EINVAL: it is the broken pipe of POSIX systems.
long WriteFd(int fd, const void* data, size_t n) {
  SetLastError(ERROR_SUCCESS);
  const long written = Interrupted(_write(fd, data, Chunk(n)));
  if (written < 0 && (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE)) errno = EPIPE;
  return written;
}

int64_t SeekFd(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

bool TruncateFd(int fd, int64_t size) { return _chsize_s(fd, size) == 0; }

bool CloseFd(int fd) { return _close(fd) == 0; }

}  // namespace zorvex
