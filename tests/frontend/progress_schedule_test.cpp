// SPDX-License-Identifier: BSD-3-Clause
// When the progress line is due, on a simulated clock: the first frame, then
// once a second, within a millisecond of the second (the clock's tick) and at
// most one frame late when frames take longer; after a stall a line for
// every second missed, on consecutive frames; and the clock read a few dozen
// times a second however fast the frames come.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/progress_schedule.h"

namespace {

using zorvex::ProgressSchedule;

struct Schedule {
  std::vector<uint32_t> lines;  // the frames after which a line was due
  std::vector<double> times;    // their times (ms after the start)
  uint64_t readings = 0;
};

// Frames of `msPerFrame` each from time 1000000 on, with a stall of
// stallMs after frame `stallAfter` (none for UINT32_MAX); the clock gives
// whole milliseconds.
Schedule Simulate(uint32_t frames, double msPerFrame, uint32_t stallAfter = UINT32_MAX, double stallMs = 0) {
  const uint64_t start = 1000000;
  ProgressSchedule schedule(start);
  Schedule run;
  double now = double(start);
  for (uint32_t f = 0; f < frames; ++f) {
    now += msPerFrame;
    if (f == stallAfter) now += stallMs;
    if (!schedule.WantsClock(f)) continue;
    ++run.readings;
    if (schedule.Due(f, uint64_t(now))) {
      run.lines.push_back(f);
      run.times.push_back(now - double(start));
    }
  }
  return run;
}

TEST(ProgressSchedule, ALineEverySecondFromTheFirstFrame) {
  const struct {
    double msPerFrame;  // 0.05: 500 times real time; 26: real time (a player's pipe)
    double lateMs;      // how late a line may come after its second
  } paces[] = {{0.05, 1.0}, {0.5, 1.5}, {26.0, 26.0}, {400.0, 400.0}};
  for (const auto& pace : paces) {
    SCOPED_TRACE(pace.msPerFrame);
    const uint32_t frames = uint32_t(10500 / pace.msPerFrame);
    const Schedule run = Simulate(frames, pace.msPerFrame);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], 0u);
    // One line per second of the run: seconds 0 to 10, frames taking up to
    // 0.4 s each.
    EXPECT_EQ(run.lines.size(), 11u);
    for (size_t i = 1; i < run.lines.size(); ++i) {
      const double second = 1000.0 * double(i);
      EXPECT_GE(run.times[i], second - 1.0) << i;  // the clock's whole milliseconds
      EXPECT_LE(run.times[i], second + pace.lateMs) << i;
    }
    // The clock a few dozen times a second, not at every frame.
    EXPECT_LE(double(run.readings) / 10.5, 60.0) << run.readings << " readings for " << frames << " frames";
  }
}

TEST(ProgressSchedule, AfterAStallALineForEverySecondMissedOnConsecutiveFrames) {
  for (const double stall : {3400.0, 3700.0}) {
    SCOPED_TRACE(stall);
    // 0.2 ms frames; the stall after frame 12345, 2.469 s into the run.
    const Schedule run = Simulate(40000, 0.2, 12345, stall);
    // The lines of seconds 0 to 2 before it.
    size_t first = 0;
    while (first < run.lines.size() && run.lines[first] <= 12345) ++first;
    ASSERT_EQ(first, 3u);
    // Then, when the clock shows the stall, one for every second since the
    // last line, on consecutive frames (those of seconds 3, 4, 5, and 6 once
    // it is past), and the next a second later.
    const size_t burst = size_t(run.times[first] / 1000) - 2;
    EXPECT_GE(burst, 3u);
    ASSERT_GE(run.lines.size(), first + burst + 1);
    for (size_t i = 1; i < burst; ++i) EXPECT_EQ(run.lines[first + i], run.lines[first + i - 1] + 1) << i;
    EXPECT_GT(run.times[first + burst], 1000.0 * double(burst + 2) + 999.0);
  }
}

}  // namespace
