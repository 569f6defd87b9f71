// SPDX-License-Identifier: BSD-3-Clause
#include "recon/dequant_tables.h"

namespace zorvex {

namespace {

constexpr int32_t kTopBand = 31;

// The intensity band a bitrate above 384 kbit/s gets: such rates have no row
// of their own, so they take the one of the highest row below them rather than
// whatever value a previous stream left behind.
constexpr int32_t kIsBandAbove384 = 16;

// 10^(25/63) as two factors, 10^(5/63) and 10^(20/63): the scale value of
// index -4, where the table starts.
constexpr double kScfStartFactorA = 1.2005080577484075;
constexpr double kScfStartFactorB = 2.0771139259664553;
// 10^(-5/63): one index step, about -1.5873 dB.
constexpr double kScfStepFactor = 0.8329806647658268;

int32_t MaxBandForBitrate(uint32_t bitrate) {
  if (bitrate > 384) return 31;
  if (bitrate > 160) return 29;
  if (bitrate > 64) return 26;
  if (bitrate > 0) return 20;
  return 31;  // SV7: no bitrate field, all bands available
}

int32_t IsBandForBitrate(uint32_t bitrate) {
  if (bitrate > 384) return kIsBandAbove384;
  if (bitrate > 160) return 16;
  if (bitrate > 112) return 12;
  if (bitrate > 64) return 8;
  return 4;
}

// A running product from index -4 upwards, carried in double and stored as
// float at every step.
void BuildScfTable(StreamFields& s, double gain) {
  double value = gain * kScfStartFactorA * kScfStartFactorB;
  for (int entry = 0; entry < 132; ++entry) {
    s.ScfTable[entry] = float(value);
    value *= kScfStepFactor;
  }
}

// MaxBand and IsBand of the stream.
void SetBandLimits(StreamFields& s, int32_t headerMaxBand, uint8_t intensityStereo) {
  int32_t maxBand = headerMaxBand > 0 ? headerMaxBand : MaxBandForBitrate(s.Bitrate);
  // The stream setup rejects larger header values; the frame arrays hold 32
  // bands whatever reaches this point.
  if (maxBand > kTopBand) maxBand = kTopBand;
  s.MaxBand = maxBand;
  if (!intensityStereo) {
    s.IsBand = maxBand + 1;
    return;
  }
  // Intensity stereo always covers at least the top coded band.
  const int32_t isBand = IsBandForBitrate(s.Bitrate);
  s.IsBand = isBand >= maxBand ? maxBand : isBand;
}

}  // namespace

void BuildDequantTables(StreamFields& s, int32_t headerMaxBand, uint8_t intensityStereo, double gain) {
  SetBandLimits(s, headerMaxBand, intensityStereo);
  BuildScfTable(s, gain);
}

}  // namespace zorvex
