// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoder_state.h"
#include "recon/dequant_tables.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

TEST(ClassCoef, MatchesTheCheckValues) {
  // The values follow 65536 / (2 * level + 1): class 1 has level 1, so 65536 / 3 = 21845.33, and
  // class 7 has level 31, so 65536 / 63 = 1040.254.
  BuildDequantTables(State.Stream, 31, 0, 1.0);
  EXPECT_EQ(ClassCoef[0], 65536.0f);
  EXPECT_EQ(ClassCoef[1], 21845.334f);
  EXPECT_EQ(ClassCoef[2], 13107.2f);
  EXPECT_EQ(ClassCoef[4], 7281.778f);
  EXPECT_EQ(ClassCoef[7], 1040.254f);
  EXPECT_EQ(ClassCoef[17], 1.0000153f);
  // The largest level of every class lands below full scale, by half a
  // level: two thirds of it for class 1, ever closer to it above.
  double previous = 0;
  // Class 0 is left out because its level is 0. Class 17 gives 32767 * 65536 / 65535, about
  // 32767.5, which meets both the limit in the loop and the one after it.
  for (int c = 1; c < 18; ++c) {
    const double top = double(ClassLevel[c]) * ClassCoef[c];
    EXPECT_LT(top, 32768.0) << "class " << c;
    EXPECT_GT(top, previous) << "class " << c;
    previous = top;
  }
  EXPECT_GT(previous, 32767.0);
}

// The power rule cannot be stretched below class 5: there it gives 2^3 - 1 = 7, but for class 4 it
// would give 3 where the level is 4.
TEST(ClassLevel, IsTwoToTheClassMinusTwoLessOneFromClassFive) {
  for (uint32_t c = 0; c <= 4; ++c) EXPECT_EQ(ClassLevel[c], c);
  for (uint32_t c = 5; c < 18; ++c) EXPECT_EQ(ClassLevel[c], (1u << (c - 2)) - 1) << "class " << c;
}

TEST(ScfTable, MatchesTheCheckValuesAtUnityGain) {
  // An entry sits at its index plus 4, and each index step multiplies by 10^(-5/63), about 0.833,
  // with index 1 as unity.
  BuildDequantTables(State.Stream, 31, 0, 1.0);
  EXPECT_EQ(State.Stream.ScfTable[0], 2.4935920f);   // index -4
  EXPECT_EQ(State.Stream.ScfTable[4], 1.2005080f);   // index 0
  EXPECT_EQ(State.Stream.ScfTable[5], 1.0f);         // index 1
  EXPECT_EQ(State.Stream.ScfTable[6], 0.83298069f);  // index 2
  EXPECT_EQ(State.Stream.ScfTable[68], 1.0e-5f);     // index 64, -100 dB
  EXPECT_EQ(State.Stream.ScfTable[131], 1.0e-10f);   // index 127, -200 dB
}

TEST(ScfTable, EqualsTheClosedFormEntryByEntry) {
  for (double gain : {1.0, 0.5, 0.7312}) {
    BuildDequantTables(State.Stream, 31, 0, gain);
    for (int n = -4; n <= 127; ++n) {
      // The gain multiplies in double, before the single rounding to float. With 0.7312, scaling
      // an entry already rounded to float could miss this exact comparison by the last bit.
      const float direct = float(gain * std::pow(10.0, -5.0 * (n - 1) / 63.0));
      EXPECT_EQ(State.Stream.ScfTable[n + 4], direct) << "gain " << gain << " index " << n;
    }
  }
}

TEST(ScfTable, HalfGainHalvesEveryEntry) {
  BuildDequantTables(State.Stream, 31, 0, 1.0);
  float unity[132];
  std::copy(std::begin(State.Stream.ScfTable), std::end(State.Stream.ScfTable), unity);
  BuildDequantTables(State.Stream, 31, 0, 0.5);
  // Halving only lowers the binary exponent, so the comparison can be exact; even the smallest
  // entry, 1e-10, is far above the range where floats lose bits.
  for (int e = 0; e < 132; ++e) EXPECT_EQ(State.Stream.ScfTable[e], unity[e] * 0.5f) << "entry " << e;
}

// The classes an SV4-SV6 band may take, by coded index, as the format lists
// them for its three groups of bands; the entries a coded index never
// reaches are 0.
TEST(AllowedClasses, EqualTheFormatsTable) {
  const struct {
    int first, last;  // bands
    int bits;
    std::vector<int> classes;  // by coded index
  } rows[] = {
      {0, 10, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}},
      {11, 22, 3, {0, 1, 2, 3, 4, 5, 6, 17}},
      {23, 31, 2, {0, 1, 2, 17}},
  };
  BuildDequantTables(State.Stream, 31, 0, 1.0);
  for (const auto& row : rows) {
    for (int band = row.first; band <= row.last; ++band) {
      SCOPED_TRACE("band " + std::to_string(band));
      EXPECT_EQ(ClassBits[band], row.bits);
      std::vector<int> classes(16, 0);
      std::copy(row.classes.begin(), row.classes.end(), classes.begin());
      for (int i = 0; i < 16; ++i) EXPECT_EQ(ClassMap[band][i], classes[size_t(i)]) << "coded index " << i;
    }
  }
}

// The first three fields are the inputs, the last two the limits expected from them.
struct BandLimitCase {
  int32_t headerMaxBand;
  uint8_t intensity;
  uint32_t bitrate;
  int32_t maxBand;
  int32_t isBand;
};
void PrintTo(const BandLimitCase& c, std::ostream* os) {
  *os << "header band " << c.headerMaxBand << (c.intensity ? ", intensity" : "") << ", " << c.bitrate << " kbit/s";
}

class BandLimits : public testing::TestWithParam<BandLimitCase> {};

TEST_P(BandLimits, FollowTheBitrateRules) {
  const BandLimitCase& c = GetParam();
  // Has to come before the build, which takes the bitrate from the stream state.
  State.Stream.Bitrate = c.bitrate;
  // Whatever an earlier stream left must not show through.
  for (int32_t stale : {0, 3, 31}) {
    State.Stream.IsBand = stale;
    State.Stream.MaxBand = stale;
    BuildDequantTables(State.Stream, c.headerMaxBand, c.intensity, 1.0);
    EXPECT_EQ(State.Stream.MaxBand, c.maxBand);
    EXPECT_EQ(State.Stream.IsBand, c.isBand);
  }
  State.Stream.Bitrate = 0;
}

// Bitrate 0 is a case of its own, giving MaxBand 31 where 1 gives 20, and a header band of -3
// falls back to the bitrate just as 0 does. With intensity, {10, 1, 128} keeps MaxBand 10 from the
// header; the bitrate puts IsBand at 12, and the bound brings it down to 10.
INSTANTIATE_TEST_SUITE_P(
    Rules, BandLimits,
    testing::Values(
        // MaxBand from the bitrate, no intensity stereo: IsBand = MaxBand + 1.
        BandLimitCase{0, 0, 0, 31, 32}, BandLimitCase{0, 0, 1, 20, 21},
        BandLimitCase{0, 0, 64, 20, 21}, BandLimitCase{0, 0, 65, 26, 27},
        BandLimitCase{0, 0, 160, 26, 27}, BandLimitCase{0, 0, 161, 29, 30},
        BandLimitCase{0, 0, 384, 29, 30}, BandLimitCase{0, 0, 385, 31, 32},
        BandLimitCase{0, 0, 0xFFFFFFFF, 31, 32},
        // A non-zero header value wins whatever the bitrate.
        BandLimitCase{5, 0, 500, 5, 6}, BandLimitCase{5, 0, 32, 5, 6},
        BandLimitCase{-3, 0, 100, 26, 27},
        // Out-of-range header values are held to the 32 bands.
        BandLimitCase{40, 0, 0, 31, 32}, BandLimitCase{40, 1, 0, 31, 4},
        // Intensity stereo: its own thresholds, then bounded by MaxBand.
        BandLimitCase{26, 1, 112, 26, 8}, BandLimitCase{26, 1, 113, 26, 12},
        BandLimitCase{0, 1, 64, 20, 4}, BandLimitCase{0, 1, 65, 26, 8},
        BandLimitCase{0, 1, 160, 26, 12}, BandLimitCase{0, 1, 161, 29, 16},
        BandLimitCase{0, 1, 384, 29, 16}, BandLimitCase{10, 1, 128, 10, 10},
        BandLimitCase{0, 1, 0, 31, 4}, BandLimitCase{3, 1, 0, 3, 3},
        BandLimitCase{4, 1, 0, 4, 4},
        // Above 384 kbit/s the intensity band is 16, bounded like the others.
        BandLimitCase{0, 1, 385, 31, 16}, BandLimitCase{12, 1, 500, 12, 12}));

}  // namespace
