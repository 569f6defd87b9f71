// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "recon/output_quantizer.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

constexpr int kBlock = 512;
constexpr int kBlocks = 160;

// Quantizes silence at 16 bits with a dither factor of 2: the noise in the
// words is then the dither plus the rounding error, white unless shaped.
std::vector<double> QuantizedSilence(bool shaping) {
  SetupOutputQuantizer(State.Quant, 16, shaping, 2.0);
  std::vector<double> words(kBlock * kBlocks);
  for (double& w : words) w = QuantizeSample(State.Quant, 0.0, 0) / 65536.0;
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
  return words;
}

// Mean power over the DFT bins between lowHz and highHz, averaged over
// Hann-windowed blocks.
double BandPower(const std::vector<double>& x, double lowHz, double highHz) {
  const int lowBin = int(std::ceil(lowHz * kBlock / 44100.0));
  const int highBin = int(std::floor(highHz * kBlock / 44100.0));
  double total = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int bin = lowBin; bin <= highBin; ++bin) {
      double re = 0, im = 0;
      for (int n = 0; n < kBlock; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock);
        const double phase = 2 * std::numbers::pi * bin * n / kBlock;
        const double v = x[b * kBlock + n] * hann;
        re += v * std::cos(phase);
        im -= v * std::sin(phase);
      }
      total += re * re + im * im;
    }
  }
  return total / (kBlocks * (highBin - lowBin + 1));
}

TEST(NoiseShaping, MovesTheNoiseFromMidrangeToTheTopOfTheBand) {
  const std::vector<double> flat = QuantizedSilence(false);
  const std::vector<double> shaped = QuantizedSilence(true);
  auto gainDb = [&](double low, double high) {
    return 10 * std::log10(BandPower(shaped, low, high) / BandPower(flat, low, high));
  };
  const double midrange = gainDb(3000, 4000);
  const double top = gainDb(19500, 20500);
  EXPECT_LT(midrange, -15.0);
  EXPECT_GT(midrange, -30.0);
  EXPECT_GT(top, 25.0);
  EXPECT_LT(top, 45.0);
}

}  // namespace
