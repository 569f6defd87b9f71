// SPDX-License-Identifier: BSD-3-Clause
// The quantizer classes: their largest quantized magnitudes, the classes an
// SV4-SV6 band may code and how wide its class index is, and the width of a
// plainly coded sample.
#pragma once

#include <cstdint>

namespace zorvex {

// Largest quantized magnitude per class: classes 0..4 their own number, class
// c from 5 to 17 2^(c-2) - 1.
inline constexpr uint32_t ClassLevel[18] = {0,   1,   2,    3,    4,    7,    15,    31,    63,
                                            127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

// The classes an SV4-SV6 band may use: the width of a plain class index per
// band and the class each coded index stands for. The low bands (0-10) choose
// from classes 0..14 and 17, the middle ones (11-22) from 0..6 and 17, the high
// ones (23-31) from 0..2 and 17; class 17 (16-bit samples) is open to every
// band. The rest of a row is 0, which no coded index reaches.
inline constexpr auto ClassBits = [] {
  struct Widths {
    int8_t w[32];
    constexpr int8_t operator[](int band) const { return w[band]; }
  } t{};
  for (int band = 0; band < 32; ++band) t.w[band] = band <= 10 ? 4 : band <= 22 ? 3 : 2;
  return t;
}();

inline constexpr auto ClassMap = [] {
  struct Rows {
    int8_t m[32][16];
    constexpr const int8_t* operator[](int band) const { return m[band]; }
  } t{};
  constexpr int8_t kLow[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
  constexpr int8_t kMiddle[8] = {0, 1, 2, 3, 4, 5, 6, 17};
  constexpr int8_t kHigh[4] = {0, 1, 2, 17};
  for (int band = 0; band < 32; ++band) {
    const int8_t* row = band <= 10 ? kLow : band <= 22 ? kMiddle : kHigh;
    const int n = band <= 10 ? 16 : band <= 22 ? 8 : 4;
    for (int i = 0; i < n; ++i) t.m[band][i] = row[i];
  }
  return t;
}();

// Width in bits of a plainly coded sample per class: classes 8 to 17 use
// class - 1 bits, the Huffman-coded classes none.
inline constexpr uint8_t RawBits[18] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace zorvex
