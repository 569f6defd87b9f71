#include "recon/dequant_tables.h"

#include <cstring>

#include "decoder_state.h"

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

// Each band range allows a fixed set of classes; class 17 (16-bit samples)
// is open to every band.
void BuildAllowedClasses() {
  static constexpr int8_t kLowBands[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
  static constexpr int8_t kMiddleBands[8] = {0, 1, 2, 3, 4, 5, 6, 17};
  static constexpr int8_t kHighBands[4] = {0, 1, 2, 17};
  std::memset(State.ClassMap, 0, sizeof State.ClassMap);
  for (int band = 0; band < 32; ++band) {
    if (band <= 10) {
      State.ClassBits[band] = 4;
      std::memcpy(State.ClassMap[band], kLowBands, sizeof kLowBands);
    } else if (band <= 22) {
      State.ClassBits[band] = 3;
      std::memcpy(State.ClassMap[band], kMiddleBands, sizeof kMiddleBands);
    } else {
      State.ClassBits[band] = 2;
      std::memcpy(State.ClassMap[band], kHighBands, sizeof kHighBands);
    }
  }
}

// The largest level of each class maps to just below 32768 (times the scale
// value), so a full-scale sample stays inside the 16-bit range.
void BuildClassCoefs() {
  for (int c = 0; c < 18; ++c) State.ClassCoef[c] = float(32768.0 / (double(ClassLevel[c]) + 0.5));
}

// A running product from index -4 upwards, carried in double and stored as
// float at every step.
void BuildScfTable(double gain) {
  double value = gain * kScfStartFactorA * kScfStartFactorB;
  for (int entry = 0; entry < 132; ++entry) {
    State.ScfTable[entry] = float(value);
    value *= kScfStepFactor;
  }
}

}  // namespace

void SetBandLimits(int32_t headerMaxBand, uint8_t intensityStereo) {
  int32_t maxBand = headerMaxBand > 0 ? headerMaxBand : MaxBandForBitrate(State.Bitrate);
  // The stream setup rejects larger header values; the frame arrays hold 32
  // bands whatever reaches this point.
  if (maxBand > kTopBand) maxBand = kTopBand;
  State.MaxBand = maxBand;
  if (!intensityStereo) {
    State.IsBand = maxBand + 1;
    return;
  }
  // Intensity stereo always covers at least the top coded band.
  const int32_t isBand = IsBandForBitrate(State.Bitrate);
  State.IsBand = isBand >= maxBand ? maxBand : isBand;
}

void BuildDequantTables(int32_t headerMaxBand, uint8_t intensityStereo, double gain) {
  SetBandLimits(headerMaxBand, intensityStereo);
  BuildAllowedClasses();
  BuildClassCoefs();
  BuildScfTable(gain);
}
