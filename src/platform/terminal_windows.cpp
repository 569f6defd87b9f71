// SPDX-License-Identifier: BSD-3-Clause
#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

namespace zorvex {

// The C runtime's isatty is true of every character device, NUL included;
// only a console has a console mode.
bool IsTerminal(int fd) {
  const HANDLE handle = HANDLE(_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace zorvex
