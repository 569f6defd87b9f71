// SPDX-License-Identifier: BSD-3-Clause
#include "platform/interrupt_handler.h"

#include <windows.h>

#include <csignal>

namespace zorvex {

namespace {

void (*Note)(int) = nullptr;
HANDLE MainThread = nullptr;

// Runs in a thread of its own that the system starts for the event. The
// program's thread may be waiting in a read or a write that nothing else
// would end: that one call is cancelled (it fails with EINTR, see
// file_io_windows.cpp), and the thread finds the note at its next check.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (Note) Note(closing ? SIGTERM : SIGINT);
  if (MainThread) CancelSynchronousIo(MainThread);
  // The system ends a process whose console closes once this returns; the
  // program's thread ends it sooner, with its output's header written.
  if (closing) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchInterruptions(void (*note)(int signal)) {
  Note = note;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  // A program started with Ctrl-C ignored (as a new process group is, or by
  // a parent that ignores it) takes it again, as a POSIX program's handler
  // does whatever the parent left.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RestoreInterruptions() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (MainThread) CloseHandle(MainThread);
  MainThread = nullptr;
  Note = nullptr;
}

}  // namespace zorvex
