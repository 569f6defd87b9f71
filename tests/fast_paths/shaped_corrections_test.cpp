// SPDX-License-Identifier: BSD-3-Clause
// The vector noise-shaping quantizer guesses each dither value ahead and
// forms most words from a reordered error sum; without dither it runs the
// error recursion on unrounded errors. Only the checks make those exact. Real
// streams almost never take the correcting paths, so this test builds its own
// copy of the kernel with its test hooks on (the x86-64 baseline's on x86,
// NEON's on aarch64), makes guesses (or the recursion's words) wrong and
// refuses reordered words on purpose, and compares the words, histories and
// clip marks with the plain quantizer frame by frame, with dither and
// without. A build without vector kernels has no such quantizer to test.
#if ZORVEX_X86_VARIANTS || ZORVEX_NEON_VARIANTS

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The copy of the kernels is used for its quantizer alone.
#pragma GCC diagnostic ignored "-Wunused-function"
#define ZORVEX_KERNEL_AVX2 0
#if ZORVEX_NEON_VARIANTS
#define ZORVEX_KERNEL_NEON 1
#endif
#define ZORVEX_SHAPED_TEST_HOOKS 1
#include "recon/synthesis_vector.h"

using namespace zorvex;

namespace {

struct Case {
  const char* name;
  int wrongGuessEvery;
  bool trustNoWord;
  double level;   // peak of the windowed values, on the 32-bit scale
  double dither;  // the dither factor; automatic is none at 16 bits with shaping
  int bits = 16;
  bool nudge = false;  // the recursion's T one off
};

const Case kCases[] = {
    {"no hooks, moderate level", 0, false, 0x1p29, 1.0},
    {"every 7th guess wrong", 7, false, 0x1p29, 1.0},
    {"every guess wrong", 1, false, 0x1p29, 1.0},
    {"every word formed exactly", 0, true, 0x1p29, 1.0},
    {"wrong guesses and exact words, clipping", 5, true, 0x1p32, 1.0},
    {"wrong guesses, clipping", 3, false, 0x1p32, 1.0},
    {"no dither, no hooks", 0, false, 0x1p29, -1.0},
    {"no dither, every 7th recursion word doubted", 7, false, 0x1p29, -1.0},
    {"no dither, every recursion word doubted", 1, false, 0x1p29, -1.0},
    {"no dither, every word formed exactly", 0, true, 0x1p29, -1.0},
    {"no dither, doubted and exact words, clipping", 5, true, 0x1p32, -1.0},
    {"no dither, doubted words, clipping", 3, false, 0x1p32, -1.0},
    // Steps of 2^22: errors on both sides of the size up to which the
    // recursion may run on unrounded errors.
    {"no dither at 10 bits", 0, false, 0x1p29, 0.0, 10},
    // Runs of four integers: T is at the edge of its run half of the time.
    {"no dither at 30 bits", 0, false, 0x1p29, -1.0, 30},
    {"no dither at 30 bits, recursion one off", 0, false, 0x1p29, -1.0, 30, true},
    {"no dither at 30 bits, recursion one off, clipping", 0, false, 0x1p32, -1.0, 30, true},
};

// A frame of windowed values: two tones per channel, the right one louder,
// with the frame index changing the phase.
void FillFrame(FrameScratch& w, int frame, double level) {
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < kSamplesPerFrame; ++n) {
      const double i = double(frame * kSamplesPerFrame + n);
      w.X[c][n] = level * (0.7 * std::sin(i * (0.013 + 0.004 * c)) + (0.25 + 0.1 * c) * std::sin(i * 0.71));
    }
}

TEST(ShapedCorrections, WrongGuessesAndRefusedWordsGiveThePlainWords) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    ShapedWrongGuessEvery = test.wrongGuessEvery;
    ShapedTrustNoWord = test.trustNoWord;
    ShapedNudgeRecursion = test.nudge;
    auto fast = std::make_unique<QuantizerState>();
    auto plain = std::make_unique<QuantizerState>();
    SetupOutputQuantizer(*fast, test.bits, 1, test.dither);
    RestartOutputQuantizer(*fast);
    *plain = *fast;
    auto yFast = std::make_unique<FrameScratch>();
    auto yPlain = std::make_unique<FrameScratch>();
    std::vector<SampleFrame> wordsFast(kSamplesPerFrame), wordsPlain(kSamplesPerFrame);
    bool clipped = false;
    for (int frame = 0; frame < 12; ++frame) {
      SCOPED_TRACE(frame);
      FillFrame(*yFast, frame, test.level);
      FillFrame(*yPlain, frame, test.level);
      std::memset(fast->ClipMap, 0, sizeof fast->ClipMap);
      std::memset(plain->ClipMap, 0, sizeof plain->ClipMap);
      QuantizeVector(*fast, *yFast, wordsFast.data());
      QuantizePlain(*plain, *yPlain, wordsPlain.data());
      ASSERT_EQ(0, std::memcmp(wordsFast.data(), wordsPlain.data(), kSamplesPerFrame * sizeof(SampleFrame)));
      ASSERT_EQ(0, std::memcmp(fast->ErrorHistory, plain->ErrorHistory, sizeof plain->ErrorHistory));
      ASSERT_EQ(0, std::memcmp(fast->DitherHistory, plain->DitherHistory, sizeof plain->DitherHistory));
      ASSERT_EQ(0, std::memcmp(fast->ClipMap, plain->ClipMap, sizeof plain->ClipMap));
      ASSERT_EQ(fast->QuantCount[0], plain->QuantCount[0]);
      ASSERT_EQ(fast->NoiseReg0, plain->NoiseReg0);
      for (const uint64_t bits : plain->ClipMap[1]) clipped |= bits != 0;
    }
    // The loud cases must reach the saturating path.
    EXPECT_EQ(clipped, test.level > 0x1p31);
  }
  ShapedWrongGuessEvery = 0;
  ShapedTrustNoWord = false;
  ShapedNudgeRecursion = false;
}

}  // namespace

#endif
