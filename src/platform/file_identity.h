// SPDX-License-Identifier: BSD-3-Clause
// What a file is: the same file under two names, a directory.
#pragma once

#include <cstdint>

namespace zorvex {

// A regular file by its device and inode (POSIX), or its volume serial
// number and file index (Windows). Anything else (a device such as
// /dev/null or NUL, a pipe, a terminal) is not known, and equals nothing:
// such a file may well be named as both input and output.
struct FileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool Known = false;
  bool operator==(const FileIdentity& o) const { return Known && o.Known && Volume == o.Volume && Index == o.Index; }
};

FileIdentity IdentityOfPath(const char* path);
FileIdentity IdentityOfFd(int fd);

bool IsDirectory(const char* path);

// Whether the path names something: a file, a folder or a device.
bool PathExists(const char* path);

}  // namespace zorvex
