// SPDX-License-Identifier: BSD-3-Clause
// Ending a run early on SIGINT, SIGTERM or SIGHUP (Ctrl-C, Ctrl-Break or a
// closing console on Windows) without leaving a broken output behind: the
// handlers only note the signal, reads and writes that it interrupts give up
// instead of starting again, and the batch driver, which checks the note
// after every frame, finishes the current output's header and ends the run.
#pragma once

#include <csignal>
#include <cstdint>

#include "zorvex.h"

namespace zorvex {

// 0, or the signal that asked the run to end.
extern volatile sig_atomic_t InterruptSignal;

// Clears InterruptSignal and installs the handlers that set it; the second
// puts back those the process had.
void WatchForInterruptions();
void StopWatchingInterruptions();

// The callbacks that read a descriptor, whose number is their user pointer
// (FdUser): a read interrupted by a signal is issued again unless the run
// was asked to end, when it counts as a failed read; seeks are the
// descriptor's (they fail on a pipe).
extern const zrq_io kInterruptibleFdIo;
inline void* FdUser(int fd) { return reinterpret_cast<void*>(intptr_t(fd)); }

}  // namespace zorvex
