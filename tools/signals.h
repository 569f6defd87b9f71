// SPDX-License-Identifier: BSD-3-Clause
// Test signals made in code, on the 16-bit scale (full scale +-32768), at
// 44100 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrq {

struct StereoSignal {
  std::vector<double> left, right;
};

// amplitude * sin(2 pi f n / 44100 + phase), n = 0..length-1.
std::vector<double> MakeSine(size_t length, double frequencyHz, double amplitude, double phase = 0.0);

// Two sines on each channel; the right channel's pair is the left's with the
// roles of the amplitudes swapped.
StereoSignal MakeTwoTone(size_t length, double f1Hz, double f2Hz, double amplitude);

// A few notes with harmonics and decaying envelopes, different in the two
// channels, a low drone and a little noise; the same seed gives the same
// signal. Peaks stay around a third of full scale.
StereoSignal MakeMusicLike(size_t length, uint32_t seed = 1);

}  // namespace zrq
