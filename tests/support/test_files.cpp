// SPDX-License-Identifier: BSD-3-Clause
#include "support/test_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

// Opens temporary files and pipes behind the same two functions, through the Windows C runtime or
// the POSIX calls.
int TemporaryFd() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number, the system picks an unused name and creates the file, so the open below
  // finds it there.
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"zrq", 0, name)) return -1;
  // Deleted by the system once the last descriptor on it is closed.
  return _wopen(name, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool OpenPipe(int ends[2]) { return _pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) == 0; }

#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int TemporaryFd() {
  char name[] = "/tmp/zorvex_test_XXXXXX";
  const int fd = mkstemp(name);
  // The file lives on without a name until its last descriptor is closed.
  if (fd >= 0) unlink(name);
  return fd;
}

bool OpenPipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

#endif
