// Ending a run early on SIGINT, SIGTERM or SIGHUP without leaving a broken
// output behind: the handlers only note the signal, reads and writes that it
// interrupts give up instead of starting again, and the batch driver, which
// checks the note after every frame, finishes the current output's header
// and ends the run.
#pragma once

#include <csignal>

#include "core/decoder.h"

namespace zorvex {

// 0, or the signal that asked the run to end.
extern volatile sig_atomic_t InterruptSignal;

// The handlers the process had before CatchInterruptions.
struct PreviousHandlers {
  struct sigaction Int, Term, Hup;
};

// Clears InterruptSignal and installs the handlers.
void CatchInterruptions(PreviousHandlers* previous);
void RestoreHandlers(const PreviousHandlers& previous);

// Reads a descriptor; a read interrupted by a signal is issued again unless
// the run was asked to end, when it counts as a failed read. Seeks as lseek.
InputSource InterruptibleFdSource(int fd);

}  // namespace zorvex
