#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "decoder_state.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"
#include "recon/synthesis_window.h"
#include "support/test_decoder.h"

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

TEST(Dct32, MatchesTheDirectCosineSum) {
  const unsigned seed = 20240611;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 200; ++trial) {
    float row[32];
    RandomRow(rng, trial % 2 ? 32768.0f : 1.0f, row);
    if (trial % 7 == 0) std::fill(row, row + 32, 0.0f), row[trial % 32] = 1.0f;
    float slice[64];
    std::fill(slice, slice + 64, 0.0f);
    Dct32(row, slice);
    double magnitude = 0;
    for (float y : row) magnitude += std::fabs(y);
    for (int n = 0; n < 64; ++n) {
      double direct = 0;
      for (int k = 0; k < 32; ++k) direct += MatrixCoef(n, k) * row[k];
      // Within float precision of the largest possible entry.
      EXPECT_NEAR(slice[n], direct, kDctTolerance * magnitude) << "trial " << trial << " n " << n;
    }
  }
}

TEST(Dct32, LeavesEntry16AndKeepsTheSymmetryExactly) {
  std::mt19937 rng(7);
  float row[32];
  RandomRow(rng, 1000.0f, row);
  float slice[64];
  std::fill(slice, slice + 64, -3.5f);
  Dct32(row, slice);
  EXPECT_EQ(slice[16], -3.5f);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(slice[32 - n], -slice[n]) << "n " << n;
  for (int n = 33; n < 48; ++n) EXPECT_EQ(slice[96 - n], slice[n]) << "n " << n;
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
    float slice[64] = {};
    Dct32(row, slice);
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
  std::memset(State.Synth.V_L, 0, sizeof State.Synth.V_L);
  std::memset(State.Synth.V_R, 0, sizeof State.Synth.V_R);
  State.Synth.VOffset_L = State.Synth.VOffset_R = 0;
}

TEST(SynthesizeChannel, GivesTheWordsOfThePlainDefinition) {
  const unsigned seed = 99173;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  SetPlainQuantizer();
  StartStream();
  PlainSynthesis plain;
  for (int frame = 0; frame < 3; ++frame) {
    for (int s = 0; s < 36; ++s) RandomRow(rng, 3000.0f, State.Synth.Y_R[s]);
    SampleFrame block[kSamplesPerFrame];
    std::memset(block, 0x55, sizeof block);
    SynthesizeChannel(State, &block[0].R, &State.Synth.VOffset_R, State.Synth.V_R, State.Synth.Y_R, 1);
    EXPECT_EQ(State.Synth.VOffset_R, 0);
    for (int s = 0; s < 36; ++s) {
      int32_t expected[32];
      plain.Slot(State.Synth.Y_R[s], expected);
      for (int j = 0; j < 32; ++j) {
        ASSERT_EQ(block[32 * s + j].R, expected[j]) << "frame " << frame << " slot " << s << " j " << j;
        ASSERT_EQ(block[32 * s + j].L, 0x55555555) << "the other channel's words stay";
      }
    }
  }
}

// After one call from stream start: slots 18..35 at offsets 1088 down to 0,
// and slots 3..17 copied above them when slot 18 wrapped around.
TEST(SynthesizeChannel, PlacesSlicesByTheOffsetCycle) {
  std::mt19937 rng(5);
  SetPlainQuantizer();
  StartStream();
  for (int s = 0; s < 36; ++s) RandomRow(rng, 100.0f, State.Synth.Y_L[s]);
  SampleFrame block[kSamplesPerFrame];
  SynthesizeChannel(State, &block[0].L, &State.Synth.VOffset_L, State.Synth.V_L, State.Synth.Y_L, 0);
  ASSERT_EQ(State.Synth.VOffset_L, 0);
  auto expectSlice = [](int offset, int slot) {
    float slice[64] = {};
    Dct32(State.Synth.Y_L[slot], slice);
    for (int n = 0; n < 64; ++n) ASSERT_EQ(State.Synth.V_L[offset + n], slice[n]) << "offset " << offset << " n " << n;
  };
  for (int m = 0; m <= 17; ++m) expectSlice(64 * m, 35 - m);
  for (int m = 0; m < 15; ++m) expectSlice(1152 + 64 * m, 17 - m);
}

TEST(SynthesizeChannel, AllZeroInputGivesZeroWords) {
  SetPlainQuantizer();
  StartStream();
  for (auto& slot : State.Synth.Y_L) std::fill(std::begin(slot), std::end(slot), 0.0f);
  SampleFrame block[kSamplesPerFrame];
  std::memset(block, 0x55, sizeof block);
  for (int frame = 0; frame < 2; ++frame) {
    SynthesizeChannel(State, &block[0].L, &State.Synth.VOffset_L, State.Synth.V_L, State.Synth.Y_L, 0);
    for (const SampleFrame& f : block) ASSERT_EQ(f.L, 0);
  }
}

// A unit sample in subband k at stream start reaches output sample j of slot
// s through tap s of window row j, for 16 slots.
TEST(SynthesizeChannel, ImpulseTracesTheWindow) {
  for (int k : {0, 7, 31}) {
    SCOPED_TRACE(testing::Message() << "subband " << k);
    SetPlainQuantizer();
    StartStream();
    for (auto& slot : State.Synth.Y_L) std::fill(std::begin(slot), std::end(slot), 0.0f);
    State.Synth.Y_L[0][k] = 1.0f;
    SampleFrame block[kSamplesPerFrame];
    SynthesizeChannel(State, &block[0].L, &State.Synth.VOffset_L, State.Synth.V_L, State.Synth.Y_L, 0);
    for (int s = 0; s < 36; ++s) {
      for (int j = 0; j < 32; ++j) {
        const int32_t word = block[32 * s + j].L;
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

}  // namespace
