/* SPDX-License-Identifier: BSD-3-Clause */
/* Writes the version zorvex.dll reports. Built without a C runtime (none of
   MSVC's is at hand here): the system's own calls, declared as MSVC's
   headers declare them. */
#include <zorvex.h>

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long n, unsigned long *written,
                                             void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned status);

void __stdcall mainCRTStartup(void) {
  const char *version = zrq_version();
  unsigned long n = 0, written = 0;
  while (version[n]) ++n;
  WriteFile(GetStdHandle((unsigned long)-11), version, n, &written, 0);
  ExitProcess(written == n ? 0 : 1);
}
