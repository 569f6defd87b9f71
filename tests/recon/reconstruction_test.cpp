// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "analysis_filterbank.h"
#include "decoder_state.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

// Sends eight frames of a sine with seeded noise through the analysis filterbank, stores the
// subbands in State.Synth.Y and compares what SynthesizeFrame returns with the input. Only channel
// 0 is filled and only the left words are read. State is shared through TestState(), so the test
// sets its own quantizer, clears the synthesis history first and sets the quantizer again
// afterwards.
DecoderState& State = TestState();

// The encoder's analysis filterbank feeding the decoder's synthesis directly:
// the input comes back DecoderDelay samples late, on the 32-bit word scale.
TEST(Reconstruction, AnalysisThenSynthesisGivesTheInputBackLate) {
  const unsigned seed = 4711;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 3000.0);
  constexpr int kFrames = 8;
  std::vector<double> input(kFrames * kSamplesPerFrame);
  for (size_t n = 0; n < input.size(); ++n) {
    input[n] = 12000.0 * std::sin(2 * std::numbers::pi * 997.0 * n / kSampleRate) + noise(rng);
  }

  SetupOutputQuantizer(State.Quant, 32, 0, 0.0);
  State.Synth = SynthesisState{};
  zrq::AnalysisFilterbank analysis;
  std::vector<double> output;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int s = 0; s < 36; ++s) {
      double subbands[32];
      analysis.Process(&input[frame * kSamplesPerFrame + 32 * s], subbands);
      for (int k = 0; k < 32; ++k) State.Synth.Y[0][k][s] = float(subbands[k]);
    }
    SampleFrame block[kSamplesPerFrame];
    SynthesizeFrame(State, block);
    // Words are on the 32-bit scale, so a word of 65536 is an input value of 1.0.
    for (const SampleFrame& f : block) output.push_back(f.L / 65536.0);
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);

  double signal = 0, error = 0;
  // Earlier outputs have no input sample to match, since n - DecoderDelay would be negative.
  for (size_t n = DecoderDelay; n < output.size(); ++n) {
    const double expected = input[n - DecoderDelay];
    signal += expected * expected;
    error += (output[n] - expected) * (output[n] - expected);
  }
  EXPECT_GT(10 * std::log10(signal / error), 80.0);
}

}  // namespace
