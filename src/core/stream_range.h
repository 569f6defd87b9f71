// SPDX-License-Identifier: BSD-3-Clause
// The part of a stream a decode hands out: a start and a duration, in
// seconds or in percent of the stream's length, as sample counts.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// A negative value -p stands for p percent of the stream's length; other
// values are seconds already.
double PercentToSeconds(double value, uint32_t frameCount);

// Decoded samples to pass over for a start position (seconds, not negative),
// the filterbank delay included.
uint32_t StartToSkipCount(double startSeconds);

// Sample frames to write for a duration in seconds; kNoSampleLimit for
// 0 and for durations beyond what 32 bits can count.
uint32_t DurationToSampleLimit(double durationSeconds);

}  // namespace zorvex
