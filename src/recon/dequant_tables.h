// SPDX-License-Identifier: BSD-3-Clause
// Band limits and the tables that turn quantized frame data into subband
// samples.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "format/class_tables.h"

namespace zorvex {

// 32768 / (level + 0.5) per class, formed in double and stored as float: the
// largest level of each class maps to just below 32768 (times the scale
// value), so a full-scale sample stays inside the 16-bit range.
inline constexpr auto ClassCoef = [] {
  struct Coefs {
    float c[18];
    constexpr float operator[](int cls) const { return c[cls]; }
  } t{};
  for (int c = 0; c < 18; ++c) t.c[c] = float(32768.0 / (double(ClassLevel[c]) + 0.5));
  return t;
}();

// Fixes MaxBand and IsBand and fills ScfTable with the gain folded in.
void BuildDequantTables(StreamFields& s, int32_t headerMaxBand, uint8_t intensityStereo, double gain);

}  // namespace zorvex
