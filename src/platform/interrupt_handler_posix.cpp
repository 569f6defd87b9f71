// SPDX-License-Identifier: BSD-3-Clause
#include "platform/interrupt_handler.h"

#include <signal.h>

namespace zorvex {

namespace {

struct sigaction PreviousInt, PreviousTerm, PreviousHup, PreviousPipe;

}  // namespace

void CatchInterruptions(void (*note)(int signal)) {
  struct sigaction action = {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read from a stalled pipe or a write to a player that
  // stopped reading must return, so that the run can end.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &PreviousInt);
  sigaction(SIGTERM, &action, &PreviousTerm);
  sigaction(SIGHUP, &action, &PreviousHup);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &PreviousPipe);
}

void RestoreInterruptions() {
  sigaction(SIGINT, &PreviousInt, nullptr);
  sigaction(SIGTERM, &PreviousTerm, nullptr);
  sigaction(SIGHUP, &PreviousHup, nullptr);
  sigaction(SIGPIPE, &PreviousPipe, nullptr);
}

}  // namespace zorvex
