// SPDX-License-Identifier: BSD-3-Clause
// The start and duration of a decode as sample counts: percentages of the
// stream's length, rounding to the nearest sample, the filterbank's delay,
// and the edges of what a 32-bit count holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/stream_range.h"

using namespace zorvex;

namespace {

TEST(StreamRange, StartAndDurationConversions) {
  // Percentages of a 1000-frame stream (1152000 samples, 26.1224... s). The
  // conversion is the product frames x c x value with c the double nearest
  // -1152 / 4410000, in that order; the exact half length, 13.061224489795919,
  // is one unit in the last place above that product. Pinning its last bit
  // shows that the defined constant and order are used (another order could
  // move a start that lies at a rounding edge by a sample); the sample counts
  // below are what the user sees.
  EXPECT_EQ(PercentToSeconds(-50.0, 1000), 13.061224489795917);
  EXPECT_EQ(StartToSkipCount(PercentToSeconds(-50.0, 1000)), 576481u);
  EXPECT_EQ(DurationToSampleLimit(PercentToSeconds(-5.0, 1000)), 57600u);
  EXPECT_EQ(PercentToSeconds(12.5, 1000), 12.5);
  EXPECT_EQ(PercentToSeconds(0.0, 1000), 0.0);

  const struct {
    double start;
    uint32_t skip;
  } starts[] = {{0.0, 481}, {10.0, 441481}, {1.0 / 44100, 482}, {0.4 / 44100, 481},
                {0.6 / 44100, 482}, {97391.54863945578, 481 + 4294967295u},
                {HUGE_VAL, 0xFFFFFFFFu}};
  for (const auto& s : starts) EXPECT_EQ(StartToSkipCount(s.start), s.skip) << s.start;
  // Starts far beyond 2^32 samples, also beyond 2^64, wrap as the count
  // does: the sample number modulo 2^32.
  for (double start : {1e9, 4.2e14, 4.2e14 + 0.5, 1e15 / 3, 1e20, 4.1e23, 7e25, 1e30, 1e300}) {
    const double samples = std::trunc(start * 44100 + 0.5);
    const uint32_t wrapped = uint32_t(std::fmod(samples, 4294967296.0));
    EXPECT_EQ(StartToSkipCount(start), wrapped + 481u) << start;
  }

  const struct {
    double duration;
    uint32_t limit;
  } durations[] = {{0.0, 0xFFFFFFFFu},     {1.0, 44100},
                   {0.5 / 44100, 1},       {97391.54863945578, 4294967295u},
                   {97391.6, 0xFFFFFFFFu}, {1e300, 0xFFFFFFFFu}};
  for (const auto& d : durations)
    EXPECT_EQ(DurationToSampleLimit(d.duration), d.limit) << d.duration;
}

}  // namespace
