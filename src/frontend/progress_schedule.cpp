// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/progress_schedule.h"

namespace zorvex {

bool ProgressSchedule::Due(uint32_t frame, uint64_t now) {
  const bool due = now >= due_;
  if (due) due_ += 1000;
  // Frames since the last reading, and the time they took.
  const uint64_t frames = frame > lastFrame_ ? frame - lastFrame_ : 1;
  const uint64_t took = now > lastTime_ ? now - lastTime_ : 0;
  uint64_t next = 1;
  if (now < due_) {
    // Half the frames that fit before the line is due at the recent pace,
    // at most twice as many as last time (the pace may slow down: a start
    // far into a stream passes its frames faster than it decodes them).
    // Frames quicker than the clock's tick: twice as many before the next
    // reading.
    next = took == 0 ? 2 * frames : (due_ - now) * frames / took / 2;
    if (next > 2 * frames) next = 2 * frames;
    if (next < 1) next = 1;
  }
  lastFrame_ = frame;
  lastTime_ = now;
  checkAt_ = frame + uint32_t(next);
  return due;
}

}  // namespace zorvex
