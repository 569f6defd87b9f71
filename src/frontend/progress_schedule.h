// SPDX-License-Identifier: BSD-3-Clause
// When the console's progress line is due: about once a second of real
// time, the first frame always, and after a stall of k seconds the next k
// frames each. The clock is read only when a line may be due, not at every
// frame: the frames a check is away follow from the decoding's recent pace,
// halving the distance to the next second at each check, so that a second
// takes a dozen or so readings and a line comes at most a frame late.
#pragma once

#include <cstdint>

namespace zorvex {

class ProgressSchedule {
 public:
  // start: the clock's reading (milliseconds) when the decoding starts.
  explicit ProgressSchedule(uint64_t start) : due_(start), lastTime_(start) {}

  // Whether the clock is to be read after the given frame (frames are
  // counted from 0, one call each).
  bool WantsClock(uint32_t frame) const { return frame >= checkAt_; }

  // With the clock's reading after that frame: whether the line is due (it
  // is then printed, and the next one is due a second later).
  bool Due(uint32_t frame, uint64_t now);

 private:
  uint64_t due_;        // when the next line is due
  uint64_t lastTime_;   // the last reading
  uint32_t lastFrame_ = 0;
  uint32_t checkAt_ = 0;  // the frame after which the clock is read next
};

}  // namespace zorvex
