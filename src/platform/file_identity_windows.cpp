// SPDX-License-Identifier: BSD-3-Clause
#include "platform/file_identity.h"

#include <io.h>
#include <windows.h>

#include "platform/utf16_names.h"

namespace zorvex {

namespace {

// A file on a disk that is no directory, by the volume's serial number and
// the file's index on it: what stays the same however the path is spelt
// (case, / or \, . and .., a drive letter or a share, a link).
FileIdentity IdentityOfHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return id;
  id.Volume = info.dwVolumeSerialNumber;
  id.Index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  id.Known = true;
  return id;
}

}  // namespace

FileIdentity IdentityOfPath(const char* path) {
  // No access asked for, only the file's facts; every sharing mode allowed,
  // so that a file another program holds open is still recognised.
  const HANDLE handle = CreateFileW(WideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity id = IdentityOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

FileIdentity IdentityOfFd(int fd) { return IdentityOfHandle(HANDLE(_get_osfhandle(fd))); }

bool IsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesW(WideName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A device such as NUL has no attributes to ask for, but opens.
bool PathExists(const char* path) {
  const std::wstring name = WideName(path);
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace zorvex
