// SPDX-License-Identifier: BSD-3-Clause
// The requests to end a program early: SIGINT, SIGTERM and SIGHUP on POSIX,
// Ctrl-C, Ctrl-Break and the closing of the console window on Windows.
#pragma once

namespace zorvex {

// Calls note with the request's signal number (SIGINT for Ctrl-C and
// Ctrl-Break, SIGTERM for a closing console) whenever one arrives, from a
// signal handler or the console's handler thread; note may only set a
// flag. A read or write that waits (a stalled pipe, a player that stopped
// reading) then fails with EINTR instead of going on, so that the program
// can end. A closed pipe, which would end a POSIX program with SIGPIPE,
// gives a write error instead.
void CatchInterruptions(void (*note)(int signal));

// Puts back what the process had before CatchInterruptions.
void RestoreInterruptions();

}  // namespace zorvex
