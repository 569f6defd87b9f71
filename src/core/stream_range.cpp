// SPDX-License-Identifier: BSD-3-Clause
#include "core/stream_range.h"

#include <bit>
#include <cmath>

namespace zorvex {

namespace {

// 2^32 - 1 samples at 44100 Hz, the longest duration a 32-bit count holds.
constexpr double kLongestDuration = 97391.54863945578;

// x mod 2^32 for a whole number x >= 0, exactly: what a 32-bit count of x
// samples holds. Up to 2^64 the conversion is exact; a larger double is
// m * 2^k with a 53-bit m and k >= 12, whose low 32 bits the shifted m has.
uint32_t WrapTo32Bits(double x) {
  if (x < 18446744073709551616.0) return uint32_t(uint64_t(x));
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int k = int(bits >> 52) - 1023 - 52;
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  return k >= 32 ? 0u : uint32_t(m << k);
}

}  // namespace

double PercentToSeconds(double value, uint32_t frameCount) {
  if (!(value < 0.0)) return value;
  // -1152 / 4410000: one percent of a frame's duration, negated with the value.
  return double(frameCount) * -0.00026122448979591835 * value;
}

uint32_t StartToSkipCount(double startSeconds) {
  double samples = std::trunc(startSeconds * kSampleRate + 0.5);
  if (!(samples >= 0.0)) samples = 0.0;  // NaN or negative starts at the beginning
  // An infinite start lies beyond the end of any stream.
  if (std::isinf(samples)) return 0xFFFFFFFFu;
  // Starts beyond 2^32 samples wrap, as a 32-bit count does.
  return WrapTo32Bits(samples) + DecoderDelay;
}

uint32_t DurationToSampleLimit(double durationSeconds) {
  if (durationSeconds > 0.0 && durationSeconds <= kLongestDuration)
    return uint32_t(durationSeconds * kSampleRate + 0.5);
  return kNoSampleLimit;
}

}  // namespace zorvex
