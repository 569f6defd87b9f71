#include "frontend/interruption.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/input_source.h"

namespace zorvex {

volatile sig_atomic_t InterruptSignal = 0;

namespace {

void NoteInterruption(int signal) { InterruptSignal = signal; }

int DescriptorOf(void* user) { return int(reinterpret_cast<intptr_t>(user)); }

// A signal that arrives in a read which has delivered some bytes shortens it
// rather than failing it, so the next read is not issued at all.
long ReadUnlessInterrupted(void* user, void* buffer, size_t n) {
  for (;;) {
    if (InterruptSignal) {
      errno = EINTR;
      return -1;
    }
    const ssize_t r = read(DescriptorOf(user), buffer, n);
    if (r < 0 && errno == EINTR && !InterruptSignal) continue;
    return long(r);
  }
}

}  // namespace

void CatchInterruptions(PreviousHandlers* previous) {
  InterruptSignal = 0;
  struct sigaction action = {};
  action.sa_handler = NoteInterruption;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read from a stalled pipe or a write to a player that
  // stopped reading must return, so that the run can end.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &previous->Int);
  sigaction(SIGTERM, &action, &previous->Term);
  sigaction(SIGHUP, &action, &previous->Hup);
}

void RestoreHandlers(const PreviousHandlers& previous) {
  sigaction(SIGINT, &previous.Int, nullptr);
  sigaction(SIGTERM, &previous.Term, nullptr);
  sigaction(SIGHUP, &previous.Hup, nullptr);
}

// The descriptor source of the core, with its reads replaced; its user
// pointer is the descriptor.
InputSource InterruptibleFdSource(int fd) {
  InputSource s = FdInputSource(fd);
  s.Read = ReadUnlessInterrupted;
  return s;
}

}  // namespace zorvex
