// SPDX-License-Identifier: BSD-3-Clause
#include "platform/console_text.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_io.h"
#include "platform/terminal.h"
#include "platform/utf16_console.h"

namespace zorvex {

// Sends UTF-8 text to a console as UTF-16, through a writer callback that takes at most
// kConsoleUnitsPerCall units a call. WriteText chooses this route for terminals, reporting its
// failure as EIO, and hands other descriptors' bytes to WriteFd.
bool WriteUtf16ToConsole(void* console, const char* text, size_t n, ConsoleUnitsWriter write) {
  // Messages are far below the converter's int count.
  if (n == 0) return true;
  if (n > size_t(INT_MAX)) return false;
  // This first call only measures: a two-byte "é" counts as one unit.
  const int count = MultiByteToWideChar(CP_UTF8, 0, text, int(n), nullptr, 0);
  if (count <= 0) return false;
  std::wstring units(size_t(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, int(n), units.data(), count);
  for (size_t done = 0; done < units.size();) {
    size_t piece = units.size() - done < kConsoleUnitsPerCall ? units.size() - done : kConsoleUnitsPerCall;
    // A high surrogate stays with the low one that follows it.
    const wchar_t last = units[done + piece - 1];
    // Splitting a pair between calls would break a character beyond U+FFFF. A piece of one unit
    // stays, as shrinking it to zero would stall the loop.
    if (done + piece < units.size() && piece > 1 && last >= 0xD800 && last <= 0xDBFF) --piece;
    unsigned long written = 0;
    // A success that took nothing also counts as failure, or the loop would never end.
    if (!write(console, units.data() + done, static_cast<unsigned long>(piece), &written) || written == 0) return false;
    done += written < piece ? written : piece;
  }
  return true;
}

namespace {

bool WriteToConsole(void* console, const wchar_t* units, unsigned long count, unsigned long* written) {
  DWORD took = 0;
  const bool ok = WriteConsoleW(HANDLE(console), units, count, &took, nullptr);
  *written = took;
  return ok;
}

}  // namespace

long WriteText(int fd, const char* text, size_t n) {
  if (IsTerminal(fd)) {
    if (WriteUtf16ToConsole(HANDLE(_get_osfhandle(fd)), text, n, WriteToConsole)) return long(n);
    errno = EIO;
    return -1;
  }
  return WriteFd(fd, text, n);
}

}  // namespace zorvex
