// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "decoder_state.h"
#include "recon/output_quantizer.h"
#include "core/kernel_table.h"
#include "recon/lee_dct.h"
#include "recon/recon_kernels.h"
#include "recon/synthesis.h"
#include "recon/synthesis_window.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

double MatrixCoef(int n, int k) { return std::cos((16 + n) * (2 * k + 1) * std::numbers::pi / 64); }

void RandomRow(std::mt19937& rng, float amplitude, float* row) {
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  for (int k = 0; k < 32; ++k) row[k] = dist(rng);
}

// Float rounding in the butterflies, amplified by the largest multiplier
// (about 10.2), stays within a few float epsilons of the row's magnitude
// (long random runs reach about 1e-6).
constexpr double kDctTolerance = 2e-6;

// The cosine transform every kernel runs: Lee's split gives the DCT-II
// X[i] = sum_k y[k] cos((2k + 1) i pi / 64) within float rounding.
TEST(LeeDct, MatchesTheDirectCosineSum) {
  const unsigned seed = 20240611;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 200; ++trial) {
    float row[32];
    RandomRow(rng, trial % 2 ? 32768.0f : 1.0f, row);
    if (trial % 7 == 0) std::fill(row, row + 32, 0.0f), row[trial % 32] = 1.0f;
    float out[32];
    LeeDct<32>(row, out);
    double magnitude = 0;
    for (float y : row) magnitude += std::fabs(y);
    for (int i = 0; i < 32; ++i) {
      double direct = 0;
      for (int k = 0; k < 32; ++k) direct += std::cos((2 * k + 1) * i * std::numbers::pi / 64) * row[k];
      // Within float precision of the largest possible entry.
      EXPECT_NEAR(out[i], direct, kDctTolerance * magnitude) << "trial " << trial << " i " << i;
    }
  }
}

// Output words equal the rounded windowed value X at 32 bits without dither.
void SetPlainQuantizer() { SetupOutputQuantizer(State.Quant, 32, 0, 0.0); }

int32_t RoundedWord(double x) {
  const double r = std::nearbyint(x);
  if (r > 2147483647.0) return INT32_MAX;
  if (r < -2147483648.0) return INT32_MIN;
  return int32_t(r);
}

// The definition written plainly: a 1024-float history shifted by one slice
// per slot, newest first, the window summed tap by tap in double.
struct PlainSynthesis {
  float history[1024] = {};

  void Slot(const float* row, int32_t* words) {
    std::memmove(history + 64, history, 960 * sizeof(float));
    // The slice: entry n is the matrixing sum_k cos((16 + n)(2k + 1) pi / 64)
    // y[k], which the symmetries of the cosine turn into transform outputs:
    // x[16 + n] for n < 16, 0 for n = 16, -x[48 - n] up to n = 48, and
    // -x[n - 48] above.
    float x[32];
    LeeDct<32>(row, x);
    float slice[64];
    for (int n = 0; n < 64; ++n) slice[n] = n < 16 ? x[16 + n] : n == 16 ? 0.0f : n <= 48 ? -x[48 - n] : -x[n - 48];
    std::memcpy(history, slice, sizeof slice);
    for (int j = 0; j < 32; ++j) {
      double sum = 0;
      for (int i = 0; i < 16; ++i) {
        // U[32i + j]: even taps from the first half of slice i/2, odd taps
        // from its second half.
        const int t = i / 2;
        const float u = i % 2 == 0 ? history[128 * t + j] : history[128 * t + 96 + j];
        sum += double(u) * (double(SynthesisWindowD[32 * i + j]) / 65536.0);
      }
      words[j] = RoundedWord(sum * 65536.0);
    }
  }
};

void StartStream() {
  State.Synth = SynthesisState{};
  State.Quant.QuantCount[0] = State.Quant.QuantCount[1] = 0;
}

void SetSlot(int channel, int slot, const float* row) {
  for (int k = 0; k < 32; ++k) State.Synth.Y[channel][k][slot] = row[k];
}

// Both channels of one frame through the given kernels.
std::vector<SampleFrame> Synthesize(const DecoderKernels& kernels) {
  State.Kernels = &kernels;
  std::vector<SampleFrame> block(kSamplesPerFrame);
  SynthesizeFrame(State, block.data());
  State.Kernels = &BestKernels();
  return block;
}

// Each kernel set that runs here, the plain one first.
std::vector<const DecoderKernels*> RunningKernels() {
  std::vector<const DecoderKernels*> sets;
  for (KernelSet set : kKernelSets)
    if (KernelSetRuns(set)) sets.push_back(&KernelsOf(set));
  return sets;
}

// Three frames of random subband samples in both channels, the right one
// louder, against the definition per channel.
TEST(SynthesizeFrame, GivesTheWordsOfThePlainDefinition) {
  for (const DecoderKernels* kernels : RunningKernels()) {
    SCOPED_TRACE(kernels->Name);
    const unsigned seed = 99173;
    std::mt19937 rng(seed);
    SetPlainQuantizer();
    StartStream();
    PlainSynthesis plain[2];
    for (int frame = 0; frame < 3; ++frame) {
      float rows[2][36][32];
      for (int channel = 0; channel < 2; ++channel) {
        for (int s = 0; s < 36; ++s) {
          RandomRow(rng, channel ? 3000.0f : 300.0f, rows[channel][s]);
          SetSlot(channel, s, rows[channel][s]);
        }
      }
      const std::vector<SampleFrame> block = Synthesize(*kernels);
      for (int s = 0; s < 36; ++s) {
        int32_t expected[2][32];
        plain[0].Slot(rows[0][s], expected[0]);
        plain[1].Slot(rows[1][s], expected[1]);
        for (int j = 0; j < 32; ++j) {
          ASSERT_EQ(block[32 * s + j].L, expected[0][j]) << "frame " << frame << " slot " << s << " j " << j;
          ASSERT_EQ(block[32 * s + j].R, expected[1][j]) << "frame " << frame << " slot " << s << " j " << j;
        }
      }
    }
  }
}

TEST(SynthesizeFrame, AllZeroInputGivesZeroWords) {
  for (const DecoderKernels* kernels : RunningKernels()) {
    SetPlainQuantizer();
    StartStream();
    for (int frame = 0; frame < 2; ++frame)
      for (const SampleFrame& f : Synthesize(*kernels)) ASSERT_TRUE(f.L == 0 && f.R == 0) << kernels->Name;
  }
}

// A unit sample in subband k at stream start reaches output sample j of slot
// s through tap s of window row j, for 16 slots.
TEST(SynthesizeFrame, ImpulseTracesTheWindow) {
  for (int k : {0, 7, 31}) {
    SCOPED_TRACE(testing::Message() << "subband " << k);
    SetPlainQuantizer();
    StartStream();
    State.Synth.Y[0][k][0] = 1.0f;
    const std::vector<SampleFrame> block = Synthesize(BestKernels());
    for (int s = 0; s < 36; ++s) {
      for (int j = 0; j < 32; ++j) {
        const int32_t word = block[32 * s + j].L;
        ASSERT_EQ(block[32 * s + j].R, 0);
        if (s >= 16) {
          ASSERT_EQ(word, 0) << "slot " << s;
          continue;
        }
        const int n = (s % 2 ? 32 : 0) + j;
        const double traced = MatrixCoef(n, k) * SynthesisWindowD[32 * s + j];
        EXPECT_NEAR(word, traced, 0.51) << "slot " << s << " j " << j;
      }
    }
  }
}

// The plain set's output quantizer forms the words of a frame side by side
// where the shaping sums vanish; against the definition, QuantizeSample on
// every sample in turn, left channel first: the same words and the same
// state after (histories bit for bit, sample counts, clip marks and the
// dither generator), for each word length, dither and shaping choice, values
// that saturate, and sample counts out of step with the frame.
TEST(QuantizePlain, GivesTheWordsAndStateOfQuantizeSampleInTurn) {
  struct Case {
    const char* name;
    int bits;
    uint8_t shaping;
    double dither;
    double level;      // largest windowed value, on the 32-bit scale
    uint32_t counts[2];  // samples quantized per channel before the frame
  };
  const Case cases[] = {
      {"defaults", 24, 0, -1.0, 0x1p30, {0, 0}},
      {"16 bits, automatic dither", 16, 0, -1.0, 0x1p30, {0, 0}},
      {"dither 1.0, clipping", 24, 0, 1.0, 0x1p33, {0, 0}},
      {"32 bits, clipping", 32, 0, 0.0, 0x1p32, {0, 0}},
      {"8 bits, dither 2", 8, 0, 2.0, 0x1p30, {0, 0}},
      {"16 bits shaped", 16, 1, -1.0, 0x1p30, {0, 0}},
      {"counts out of step, clipping", 20, 0, 1.0, 0x1p32, {7, 3}},
      {"shaped, counts out of step", 12, 1, 1.5, 0x1p31, {5, 0}},
  };
  std::mt19937 rng(2718);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_real_distribution<double> value(-c.level, c.level);
    FrameScratch& w = State.Scratch;
    for (int ch = 0; ch < 2; ++ch)
      for (int n = 0; n < kSamplesPerFrame; ++n) w.X[ch][n] = value(rng);
    // Zeros of both signs, whose dithered values round like any other.
    w.X[0][3] = -0.0;
    w.X[1][kSamplesPerFrame - 2] = -0.0;

    QuantizerState reference{};
    SetupOutputQuantizer(reference, c.bits, c.shaping, c.dither);
    reference.NoiseReg0 = 0x2468ACE1u;
    reference.NoiseReg1 = 0x13579BDFu;
    for (int ch = 0; ch < 2; ++ch)
      for (uint32_t n = 0; n < c.counts[ch]; ++n) QuantizeSample(reference, value(rng) * 0.25, ch);
    std::memset(reference.ClipMap, 0, sizeof reference.ClipMap);
    QuantizerState plain = reference;

    std::vector<SampleFrame> expected(kSamplesPerFrame), words(kSamplesPerFrame);
    for (int n = 0; n < kSamplesPerFrame; ++n) expected[n].L = QuantizeSample(reference, w.X[0][n], 0);
    for (int n = 0; n < kSamplesPerFrame; ++n) expected[n].R = QuantizeSample(reference, w.X[1][n], 1);
    QuantizePlain(plain, w, words.data());

    for (int n = 0; n < kSamplesPerFrame; ++n) {
      ASSERT_EQ(words[n].L, expected[n].L) << "left sample " << n;
      ASSERT_EQ(words[n].R, expected[n].R) << "right sample " << n;
    }
    EXPECT_EQ(0, std::memcmp(plain.ErrorHistory, reference.ErrorHistory, sizeof plain.ErrorHistory));
    EXPECT_EQ(0, std::memcmp(plain.DitherHistory, reference.DitherHistory, sizeof plain.DitherHistory));
    EXPECT_EQ(0, std::memcmp(plain.ClipMap, reference.ClipMap, sizeof plain.ClipMap));
    EXPECT_EQ(plain.QuantCount[0], reference.QuantCount[0]);
    EXPECT_EQ(plain.QuantCount[1], reference.QuantCount[1]);
    EXPECT_EQ(plain.NoiseReg0, reference.NoiseReg0);
    EXPECT_EQ(plain.NoiseReg1, reference.NoiseReg1);
    if (c.level > 0x1p31) {
      size_t clipped = 0;
      for (const uint64_t bits : reference.ClipMap[0]) clipped += size_t(std::popcount(bits));
      EXPECT_GT(clipped, 0u) << "the case is to clip";
    }
  }
}

}  // namespace
