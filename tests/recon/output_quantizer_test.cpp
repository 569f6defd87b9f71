// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "decoder_state.h"
#include "recon/output_quantizer.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

// The dither generator runs for the whole process; tests that depend on its
// values start it from its initial state and put the earlier state back.
class NoiseFromStart {
 public:
  NoiseFromStart() : reg0_(State.Quant.NoiseReg0), reg1_(State.Quant.NoiseReg1) { State.Quant.NoiseReg0 = State.Quant.NoiseReg1 = 1; }
  ~NoiseFromStart() {
    State.Quant.NoiseReg0 = reg0_;
    State.Quant.NoiseReg1 = reg1_;
  }

 private:
  uint32_t reg0_, reg1_;
};

std::vector<int32_t> NoiseValues(int count) {
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(DitherNoise(State.Quant));
  return values;
}

TEST(DitherNoise, StartsWithTheKnownSequence) {
  NoiseFromStart start;
  EXPECT_EQ(NoiseValues(6), (std::vector<int32_t>{-2147483646, 1073741828, 536870920, 268435472,
                                                  134217760, 67108928}));
}

// Past the feedback taps, worked out by hand from the registers' rules (s0
// shifts up taking in the parity of its bits 25, 26, 30 and 31; s1 shifts
// down taking in at bit 31 the parity of its bits 0, 2, 4, 5, 6 and 7). Both
// start as 1. Until step 25 each holds a single one, s0 at bit n and s1 at
// bit 32 - n. At step 26 s0's one has reached bit 25 and s1's bit 7, so both
// take in a one: s0 = {26, 0}, s1 = {31, 6}. Going on the same way, after
// step 32 s0 = {6, 5, 1, 0} and s1 = {30, 28, 27, 26, 25, 0}. Step 33: s0
// takes in 0 (none of its taps is set), {7, 6, 2, 1}; s1 takes in 1 (bit 0),
// {31, 29, 27, 26, 25, 24}; the value is their xor as a signed word:
//   33: s0 {7, 6, 2, 1}    s1 {31, 29, 27, 26, 25, 24}  -> 0xAF0000C6 = -1358954298
//   34: s0 {8, 7, 3, 2}    s1 {30, 28, 26, 25, 24, 23}  -> 0x5780018C =  1468006796
//   35: s0 {9, 8, 4, 3}    s1 {29, 27, 25, 24, 23, 22}  -> 0x2BC00318 =   734003992
//   36: s0 {10, 9, 5, 4}   s1 {28, 26, 24, 23, 22, 21}  -> 0x15E00630 =   367003184
// (s1's taps are clear again from step 34 to 39, so it only shifts.)
TEST(DitherNoise, GoesOnPastItsFeedbackTapsAsWorkedOutByHand) {
  NoiseFromStart start;
  const std::vector<int32_t> values = NoiseValues(36);
  EXPECT_EQ(std::vector<int32_t>(values.begin() + 32, values.end()),
            (std::vector<int32_t>{-1358954298, 1468006796, 734003992, 367003184}));
  // Step 26, the first where both take in a one: s0 {26, 0}, s1 {31, 6}.
  EXPECT_EQ(uint32_t(values[25]), 0x84000041u);
}

// Through the quantizer: at 32 bits without shaping a factor of 2^32 makes
// the dither the generator's value itself, and silence gives it as the word.
TEST(QuantizeSample, DitherOfFactorTwoToThe32IsTheNoiseValueItself) {
  SetupOutputQuantizer(State.Quant, 32, 0, 4294967296.0);
  NoiseFromStart start;
  std::vector<int32_t> words;
  for (int i = 0; i < 36; ++i) words.push_back(QuantizeSample(State.Quant, 0.0, i % 2));
  EXPECT_EQ(words[0], -2147483646);
  EXPECT_EQ(words[35], 367003184);
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

// Rounding to the output step of every word length, without dither: an
// exact half step goes up, a unit less goes down, on both sides of zero (the
// quantizer rounds (K + bias) + U to an integer, the bias acting as half a
// step, and masks it; values are rounded to whole units first). At 31 bits
// the bias of 0.5 rounds away and the mask cuts toward minus infinity; 32
// bits round to the nearest, ties to even.
TEST(QuantizeSample, RoundsToTheOutputStepWithTheHalfStepUp) {
  for (int bits = 1; bits <= 30; ++bits) {
    SetupOutputQuantizer(State.Quant, bits, 0, 0.0);
    const double step = std::ldexp(1.0, 32 - bits);
    for (int k : {-3, -1, 0, 1, 2}) {
      const double at = k * step;
      if (at + step >= 2147483648.0 || at - step < -2147483648.0) continue;
      SCOPED_TRACE(testing::Message() << bits << " bits, " << k << " steps");
      EXPECT_EQ(QuantizeSample(State.Quant, at + step / 2, 0), int32_t(at + step));
      EXPECT_EQ(QuantizeSample(State.Quant, at + step / 2 - 1.0, 0), int32_t(at));
      EXPECT_EQ(QuantizeSample(State.Quant, at - step / 2, 0), int32_t(at));
      EXPECT_EQ(QuantizeSample(State.Quant, at - step / 2 - 1.0, 0), int32_t(at - step));
    }
  }
  SetupOutputQuantizer(State.Quant, 31, 0, 0.0);
  struct Case {
    double x;
    int32_t word;
  };
  for (const Case& c : {Case{1.0, 0}, Case{1.4, 0}, Case{1.5, 2}, Case{-0.4, 0}, Case{-1.0, -2}, Case{3.0, 2}})
    EXPECT_EQ(QuantizeSample(State.Quant, c.x, 0), c.word) << "31 bits, X = " << c.x;
  SetupOutputQuantizer(State.Quant, 32, 0, 0.0);
  for (const Case& c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4, 2}})
    EXPECT_EQ(QuantizeSample(State.Quant, c.x, 0), c.word) << "32 bits, X = " << c.x;
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(SetupOutputQuantizer, DerivesMaskAndBias) {
  struct Case {
    int bits;
    uint64_t mask;
    double bias;
  };
  for (const Case& c : {Case{16, 0xFFFFFFFFFFFF0000ull, 32767.5}, Case{24, 0xFFFFFFFFFFFFFF00ull, 127.5},
                        Case{32, ~0ull, 0.0}, Case{31, ~1ull, 0.5}, Case{1, 0xFFFFFFFF80000000ull, 1073741823.5}}) {
    SetupOutputQuantizer(State.Quant, c.bits, 0, -1.0);
    EXPECT_EQ(State.Quant.QuantMask, c.mask) << c.bits << " bits";
    EXPECT_EQ(State.Quant.RoundingBias, c.bias) << c.bits << " bits";
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(SetupOutputQuantizer, BoundsBitsToOneThroughThirtyTwo) {
  struct Case {
    int given, used;
  };
  for (const Case& c : {Case{0, 1}, Case{-7, 1}, Case{33, 32}, Case{64, 32}, Case{1000, 32}}) {
    SetupOutputQuantizer(State.Quant, c.given, 0, 1.0);
    const uint64_t mask = State.Quant.QuantMask;
    const double bias = State.Quant.RoundingBias;
    const float amplitude = State.Quant.DitherAmplitude;
    SetupOutputQuantizer(State.Quant, c.used, 0, 1.0);
    EXPECT_EQ(mask, State.Quant.QuantMask) << c.given;
    EXPECT_EQ(bias, State.Quant.RoundingBias) << c.given;
    EXPECT_EQ(amplitude, State.Quant.DitherAmplitude) << c.given;
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

// The automatic factor per word length, as the table of hundredths gives it:
// restated here, so this checks that the table does not change.
double AutoFactor(int bits, bool shaping) {
  const int shift = shaping ? 3 : 0;  // shaping reaches each factor 3 bits earlier
  const int b = bits + shift;
  if (b <= 12) return 1.30;
  if (b >= 19) return 0.0;
  const double byBits[] = {1.25, 1.20, 1.15, 1.10, 1.05, 0.95};
  return byBits[b - 13];
}

TEST(SetupOutputQuantizer, ChoosesTheAutomaticDitherFactor) {
  for (bool shaping : {false, true}) {
    for (int bits = 1; bits <= 32; ++bits) {
      SetupOutputQuantizer(State.Quant, bits, shaping, -1.0);
      const float expected = float(AutoFactor(bits, shaping) / std::ldexp(1.0, bits));
      EXPECT_FLOAT_EQ(State.Quant.DitherAmplitude, expected) << bits << " bits, shaping " << shaping;
    }
  }
  SetupOutputQuantizer(State.Quant, 16, 0, -1.0);
  EXPECT_EQ(State.Quant.DitherAmplitude, float(1.1 / 65536));
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
  EXPECT_EQ(State.Quant.DitherAmplitude, 0.0f);
  SetupOutputQuantizer(State.Quant, 16, 1, -1.0);
  EXPECT_EQ(State.Quant.DitherAmplitude, 0.0f);
  SetupOutputQuantizer(State.Quant, 16, 1, 1.7);
  EXPECT_EQ(State.Quant.DitherAmplitude, float(1.7 / 65536));
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(SetupOutputQuantizer, SelectsTheCoefficientSetAndClearsHistories) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ShapingCoefs[i], ShapingCoefs[i + 16]);
    EXPECT_EQ(ShapingCoefs[i], ShapingCoefs[i + 32]);
  }
  EXPECT_EQ(ShapingCoefs[0], 2.89072132f);
  EXPECT_EQ(ShapingCoefs[15], 0.0172294602f);
  SetupOutputQuantizer(State.Quant, 16, 1, 2.0);
  EXPECT_EQ(State.Quant.ActiveCoefs, ShapingCoefs);
  for (int i = 0; i < 100; ++i) QuantizeSample(State.Quant, i * 1000.0, i % 2);
  SetupOutputQuantizer(State.Quant, 16, 0, 2.0);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(State.Quant.ActiveCoefs[i], 0.0f);
  for (int ch = 0; ch < 2; ++ch) {
    for (int m = 0; m < 16; ++m) {
      EXPECT_EQ(State.Quant.ErrorHistory[ch][m], 0.0f);
      EXPECT_EQ(State.Quant.DitherHistory[ch][m], 0.0f);
    }
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(QuantizeSample, DefaultsRoundToTwentyFourBitsWithHalfStepsUp) {
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
  struct Case {
    double x;
    int32_t word;
  };
  for (const Case& c : {Case{1000.0, 1024}, Case{127.0, 0}, Case{128.0, 256}, Case{-128.0, 0},
                        Case{-129.0, -256}, Case{383.4, 256}, Case{383.5, 512}, Case{-383.5, -256}, Case{0.0, 0}}) {
    EXPECT_EQ(QuantizeSample(State.Quant, c.x, 0), c.word) << "X = " << c.x;
  }
}

TEST(QuantizeSample, SixteenBitWordsAreWholeSteps) {
  SetupOutputQuantizer(State.Quant, 16, 0, -1.0);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-2.2e9, 2.2e9);
  int distinctLow = 0;
  for (int i = 0; i < 4000; ++i) {
    const int32_t word = QuantizeSample(State.Quant, dist(rng), i % 2);
    if (word == INT32_MAX || word == INT32_MIN) continue;
    ASSERT_EQ(word % 65536, 0) << word;
    distinctLow += word != 0;
  }
  EXPECT_GT(distinctLow, 3000);
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(QuantizeSample, ThirtyTwoBitsRoundXPlusDitherToNearestEven) {
  for (double factor : {0.0, 1.0, 3.0}) {
    SetupOutputQuantizer(State.Quant, 32, 0, factor);
    const double amplitude = State.Quant.DitherAmplitude;
    std::vector<double> xs = {2.5, 3.5, -2.5, -3.5, 0.5, -0.5, 1e6 + 0.5, -123456.25};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-2e9, 2e9);
    for (int i = 0; i < 200; ++i) xs.push_back(dist(rng));
    std::vector<int32_t> noise;
    {
      NoiseFromStart start;
      noise = NoiseValues(int(xs.size()));
    }
    NoiseFromStart start;
    for (size_t i = 0; i < xs.size(); ++i) {
      const double expected = std::nearbyint(xs[i] + noise[i] * amplitude);
      EXPECT_EQ(QuantizeSample(State.Quant, xs[i], 1), int32_t(expected)) << "factor " << factor << " X = " << xs[i];
    }
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

TEST(QuantizeSample, DrawsOneNoiseValuePerSampleEvenWithoutDither) {
  SetupOutputQuantizer(State.Quant, 24, 0, 0.0);
  NoiseFromStart start;
  QuantizeSample(State.Quant, 5.0, 0);
  QuantizeSample(State.Quant, 5.0, 1);
  QuantizeSample(State.Quant, 5.0, 0);
  EXPECT_EQ(DitherNoise(State.Quant), 268435472);  // the fourth value of the sequence
}

TEST(QuantizeSample, SaturatesAndClearsThatChannelsErrorHistory) {
  struct Case {
    double x;
    int32_t word;
  };
  for (const Case& c : {Case{3.0e9, INT32_MAX}, Case{-3.0e9, INT32_MIN}, Case{1e300, INT32_MAX},
                        Case{-1e300, INT32_MIN}}) {
    SetupOutputQuantizer(State.Quant, 16, 1, 2.0);
    for (int i = 0; i < 40; ++i) {
      QuantizeSample(State.Quant, 12345.0 * i, 0);
      QuantizeSample(State.Quant, -5432.0 * i, 1);
    }
    float other[16];
    std::copy(std::begin(State.Quant.ErrorHistory[1]), std::end(State.Quant.ErrorHistory[1]), other);
    bool anyError = false;
    for (float e : State.Quant.ErrorHistory[0]) anyError |= e != 0.0f;
    ASSERT_TRUE(anyError);
    EXPECT_EQ(QuantizeSample(State.Quant, c.x, 0), c.word) << "X = " << c.x;
    for (int m = 0; m < 16; ++m) {
      EXPECT_EQ(State.Quant.ErrorHistory[0][m], 0.0f);
      EXPECT_EQ(State.Quant.ErrorHistory[1][m], other[m]);
    }
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

// Just inside and just outside the 32-bit range at 32 bits.
TEST(QuantizeSample, ClipsAtTheEdgesOfTheWord) {
  SetupOutputQuantizer(State.Quant, 32, 0, 0.0);
  struct Case {
    double x;
    int32_t word;
  };
  for (const Case& c : {Case{2147483647.0, INT32_MAX}, Case{2147483647.4, INT32_MAX},
                        Case{2147483648.0, INT32_MAX}, Case{-2147483648.0, INT32_MIN},
                        Case{-2147483649.0, INT32_MIN}, Case{-2147483647.0, -2147483647}}) {
    EXPECT_EQ(QuantizeSample(State.Quant, c.x, 0), c.word) << "X = " << c.x;
  }
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

}  // namespace
