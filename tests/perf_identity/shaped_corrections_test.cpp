// The vector noise-shaping quantizer guesses each dither value ahead and
// forms most words from a reordered error sum; only the checks make those
// exact. Real streams almost never take the correcting paths, so this test
// builds its own copy of the x86-64 baseline kernel with its test hooks on,
// makes guesses wrong and refuses reordered words on purpose, and compares
// the words, histories and clip marks with the plain quantizer frame by frame.
#if ZORVEX_X86_VARIANTS

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The copy of the kernels is used for its quantizer alone.
#pragma GCC diagnostic ignored "-Wunused-function"
#define ZORVEX_KERNEL_AVX2 0
#define ZORVEX_SHAPED_TEST_HOOKS 1
#include "recon/synthesis_vector.h"

namespace {

struct Case {
  const char* name;
  int wrongGuessEvery;
  bool trustNoWord;
  double level;  // peak of the windowed values, on the 32-bit scale
};

const Case kCases[] = {
    {"no hooks, moderate level", 0, false, 0x1p29},
    {"every 7th guess wrong", 7, false, 0x1p29},
    {"every guess wrong", 1, false, 0x1p29},
    {"every word formed exactly", 0, true, 0x1p29},
    {"wrong guesses and exact words, clipping", 5, true, 0x1p32},
    {"wrong guesses, clipping", 3, false, 0x1p32},
};

// A frame of windowed values: two tones per channel, the right one louder,
// with the frame index changing the phase.
void FillFrame(SynthesisState& y, int frame, double level) {
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < kSamplesPerFrame; ++n) {
      const double i = double(frame * kSamplesPerFrame + n);
      y.X[c][n] = level * (0.7 * std::sin(i * (0.013 + 0.004 * c)) + (0.25 + 0.1 * c) * std::sin(i * 0.71));
    }
}

TEST(ShapedCorrections, WrongGuessesAndRefusedWordsGiveThePlainWords) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    ShapedWrongGuessEvery = test.wrongGuessEvery;
    ShapedTrustNoWord = test.trustNoWord;
    auto fast = std::make_unique<QuantizerState>();
    auto plain = std::make_unique<QuantizerState>();
    SetupOutputQuantizer(*fast, 16, 1, -1.0);
    RestartOutputQuantizer(*fast);
    *plain = *fast;
    auto yFast = std::make_unique<SynthesisState>();
    auto yPlain = std::make_unique<SynthesisState>();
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
}

}  // namespace

#endif
