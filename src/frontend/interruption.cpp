// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/interruption.h"

#include <cerrno>
#include <cstdint>

#include "platform/file_io.h"
#include "platform/interrupt_handler.h"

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
    const long r = ReadFd(DescriptorOf(user), buffer, n);
    if (r < 0 && errno == EINTR && !InterruptSignal) continue;
    return r;
  }
}

long long SeekDescriptor(void* user, long long offset, int whence) {
  return SeekFd(DescriptorOf(user), offset, whence);
}

}  // namespace

void WatchForInterruptions() {
  InterruptSignal = 0;
  CatchInterruptions(NoteInterruption);
}

void StopWatchingInterruptions() { RestoreInterruptions(); }

const zrq_io kInterruptibleFdIo = {ReadUnlessInterrupted, SeekDescriptor};

}  // namespace zorvex
