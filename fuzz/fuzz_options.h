// SPDX-License-Identifier: BSD-3-Clause
// Decoding settings taken from the first bytes of a fuzz input, so that one
// input exercises the stream together with the word length, dither, shaping,
// gain and the start/duration conversion the user could have asked for.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zfuzz {

constexpr size_t kOptionBytes = 8;

struct DecodeOptions {
  int bits = 24;
  uint8_t shaping = 0;
  uint8_t clip = 0;
  uint8_t swap = 0;
  double dither = -1.0;  // negative: automatic
  float scale = 1.0f;
  double start = 0.0;     // seconds; negative: percent of the stream
  double duration = 0.0;  // 0: to the end
};

// Values a user can type (strtod accepts "inf", "nan" and any exponent), with
// the edges of the sample-count conversions among them.
inline constexpr double kSpecialPositions[16] = {
    0.0,    0.5,     10.0,   -50.0,   -0.001, -100.0, -1000.0, 97391.54863945578,
    97392., 1.0e9,   -1.0e9, 1.0e300, -1.0e300, std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};

inline constexpr float kSpecialScales[16] = {
    1.0f,   0.5f,    2.0f,     0.0f,   -1.0f,  1.0e-30f,
    1.0e30f, 65536.0f, 3.4e38f, 1.0e-45f, 0.999f, 100.0f,
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(), 1.18f};

// Byte 0: word length (any signed byte, as "--bits" accepts any integer).
// Byte 1: flags (bit 0 shaping, 1 clip prevention, 2 explicit dither,
//         3 byte-reversed output words).
// Byte 2: explicit dither factor in 1/50 steps.
// Byte 3: gain, an entry of kSpecialScales.
// Bytes 4-5 and 6-7: start and duration; a first byte below 32 picks an entry
//         of kSpecialPositions, otherwise the signed second byte in quarters.
inline DecodeOptions ParseDecodeOptions(const uint8_t* p) {
  DecodeOptions o;
  o.bits = int8_t(p[0]);
  o.shaping = p[1] & 1;
  o.clip = (p[1] >> 1) & 1;
  o.swap = (p[1] >> 3) & 1;
  o.dither = (p[1] & 4) ? int8_t(p[2]) / 50.0 : -1.0;
  o.scale = kSpecialScales[p[3] & 15];
  auto position = [](uint8_t sel, uint8_t value) {
    return sel < 32 ? kSpecialPositions[sel & 15] : int8_t(value) * 0.25;
  };
  o.start = position(p[4], p[5]);
  o.duration = position(p[6], p[7]);
  return o;
}

}  // namespace zfuzz
