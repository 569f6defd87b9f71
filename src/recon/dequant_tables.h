// Band limits and the tables that turn quantized frame data into subband
// samples.
#pragma once

#include <cstdint>

#include "decoder_state.h"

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
void SetBandLimits(StreamFields& s, int32_t headerMaxBand, uint8_t intensityStereo);
