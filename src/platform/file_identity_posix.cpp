// SPDX-License-Identifier: BSD-3-Clause
#define _FILE_OFFSET_BITS 64

#include "platform/file_identity.h"

#include <sys/stat.h>

namespace zorvex {

namespace {

// Answers from stat and fstat what a path or descriptor names. Regular files get a known identity;
// a failed call gives an unknown one, which equals nothing, or false.
FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  if (S_ISREG(st.st_mode)) id = {uint64_t(st.st_dev), uint64_t(st.st_ino), true};
  return id;
}

}  // namespace

FileIdentity IdentityOfPath(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

FileIdentity IdentityOfFd(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is missing counts as absent, since stat follows links.
bool PathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace zorvex
