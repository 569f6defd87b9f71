// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "decoder_state.h"
#include "recon/dequant_tables.h"
#include "support/core_internals.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

// Drives RequantizeBands and RequantizeIntensityBands on the shared State and checks the subband
// values they leave in State.Synth.Y, indexed by channel, band and slot. The fixture first puts
// the frame fields into a known state, then a test sets classes and samples with SetBand, adjusts
// scale indices or mid/side flags, and makes the call. The 36 slots of a band form three groups of
// 12, each with its own scale index, so k / 12 is the group of slot k.
DecoderState& State = TestState();

constexpr float kSentinel = 7.25f;

// Unity gain, every band left/right, Y filled with a value no requantization
// produces from the data below, so untouched entries show.
class Requantize : public testing::Test {
 protected:
  void SetUp() override {
    State.Stream.Bitrate = 0;
    BuildDequantTables(State.Stream, 31, 0, 1.0);
    std::memset(State.Frame.MsBand, 0, sizeof State.Frame.MsBand);
    std::memset(State.Frame.QClass_L, 0, sizeof State.Frame.QClass_L);
    std::memset(State.Frame.QClass_R, 0, sizeof State.Frame.QClass_R);
    // Index 1 means a scale of one here, which lets Plain leave the scale factor out.
    for (auto& band : State.Frame.ScfIdx_L) band[0] = band[1] = band[2] = 1;
    for (auto& band : State.Frame.ScfIdx_R) band[0] = band[1] = band[2] = 1;
    for (auto& band : State.Frame.QSmp_L) std::fill(std::begin(band), std::end(band), 0);
    for (auto& band : State.Frame.QSmp_R) std::fill(std::begin(band), std::end(band), 0);
    // Every row counts as coded before, so that a silent band must clear it.
    for (auto& channel : State.Synth.Y)
      for (auto& band : channel) std::fill(band, band + 36, kSentinel);
    std::memset(State.Synth.Coded, 1, sizeof State.Synth.Coded);
  }

  // Gives all samples of a band one value per channel. Scale indices and the mid/side flag stay as
  // they were, so a test that needs others sets them itself.
  static void SetBand(int band, int8_t classL, int32_t smpL, int8_t classR, int32_t smpR) {
    State.Frame.QClass_L[band] = classL;
    State.Frame.QClass_R[band] = classR;
    std::fill(std::begin(State.Frame.QSmp_L[band]), std::end(State.Frame.QSmp_L[band]), smpL);
    std::fill(std::begin(State.Frame.QSmp_R[band]), std::end(State.Frame.QSmp_R[band]), smpR);
  }

  // What one channel of a left/right band holds at unity scale (index 1).
  static double Plain(int8_t qclass, int32_t smp) { return double(smp) * double(ClassCoef[qclass]); }
};

TEST_F(Requantize, SingleSamplesGiveTheCheckValues) {
  SetBand(3, 17, 1, 1, -1);
  RequantizeBands(State, 31);
  for (int k = 0; k < 36; ++k) {
    // Sample 1 in class 17 yields the bare coefficient, 32768 / 32767.5. On the right, sample -1
    // in class 1 yields -32768 / 1.5, which is -21845.334 as a float.
    EXPECT_EQ(State.Synth.Y[0][3][k], float(32768.0 / 32767.5));
    EXPECT_EQ(State.Synth.Y[0][3][k], 1.0000153f);
    EXPECT_EQ(State.Synth.Y[1][3][k], -21845.334f);
  }
}

// One mid/side band: the left fields carry mid, the right fields side. A false coded flag means
// that channel has class 0 and must add nothing, although its samples are nonzero.
struct MidSideCase {
  int8_t classL, classR;
  int32_t smpL, smpR;
  bool leftCoded, rightCoded;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failing case.
void PrintTo(const MidSideCase& c, std::ostream* os) {
  *os << "classes " << int(c.classL) << "/" << int(c.classR) << ", samples " << c.smpL << "/" << c.smpR;
}

class RequantizeMidSide : public Requantize, public testing::WithParamInterface<MidSideCase> {};

TEST_P(RequantizeMidSide, FormsLeftAsMidPlusSideAndRightAsMidMinusSide) {
  const MidSideCase& c = GetParam();
  SetBand(9, c.classL, c.smpL, c.classR, c.smpR);
  State.Frame.MsBand[9] = 1;
  RequantizeBands(State, 9);
  // For the first row, m is 6 * ClassCoef[5] and s is -2 * ClassCoef[3], so subtracting s makes
  // the right channel larger than mid. The sum is formed in double and rounded to float once,
  // which the exact comparison relies on.
  const double m = c.leftCoded ? Plain(c.classL, c.smpL) : 0.0;
  const double s = c.rightCoded ? Plain(c.classR, c.smpR) : 0.0;
  for (int k = 0; k < 36; ++k) {
    EXPECT_EQ(State.Synth.Y[0][9][k], float(m + s)) << "slot " << k;
    EXPECT_EQ(State.Synth.Y[1][9][k], float(m - s)) << "slot " << k;
  }
}

// Samples of a class-0 channel are stale values from earlier frames.
INSTANTIATE_TEST_SUITE_P(Rows, RequantizeMidSide,
                         testing::Values(MidSideCase{5, 3, 6, -2, true, true},
                                         MidSideCase{5, 0, 6, 900, true, false},
                                         MidSideCase{0, 3, 900, -2, false, true},
                                         MidSideCase{0, 0, 900, -900, false, false},
                                         MidSideCase{17, 17, 32767, 32767, true, true}));

TEST_F(Requantize, MidSideSingleChannelCopiesOrNegates) {
  // Band 2 has only mid, so both channels receive it unchanged; band 4 has only side, so the right
  // channel is the left one negated.
  SetBand(2, 5, 6, 0, 1234);
  SetBand(4, 0, 1234, 3, -2);
  State.Frame.MsBand[2] = State.Frame.MsBand[4] = 1;
  RequantizeBands(State, 4);
  EXPECT_EQ(State.Synth.Y[0][2][0], State.Synth.Y[1][2][0]);
  EXPECT_EQ(State.Synth.Y[0][2][0], float(6 * double(ClassCoef[5])));
  EXPECT_EQ(State.Synth.Y[1][4][0], -State.Synth.Y[0][4][0]);
  EXPECT_EQ(State.Synth.Y[0][4][0], float(-2 * double(ClassCoef[3])));
}

// Class 0 and the negative classes (whose samples are all zero and not in
// the frame), as left/right and as mid/side bands: the parser leaves their
// rows of samples stale, and the rows of Y that a frame before filled become
// zero.
TEST_F(Requantize, SilentBandsAreZeroDespiteStaleSamples) {
  SetBand(0, 0, 31000, 0, -31000);
  SetBand(1, -1, 31000, -4, -31000);
  SetBand(2, -2, 31000, 0, 31000);
  State.Frame.MsBand[2] = 1;
  RequantizeBands(State, 2);
  for (int band = 0; band < 3; ++band) {
    for (int k = 0; k < 36; ++k) {
      EXPECT_EQ(State.Synth.Y[0][band][k], 0.0f) << "band " << band;
      EXPECT_EQ(State.Synth.Y[1][band][k], 0.0f) << "band " << band;
    }
  }
}

TEST_F(Requantize, EachGroupUsesItsOwnScaleFactor) {
  SetBand(6, 10, 100, 10, -100);
  // The table is read at index + 4: -4 is its entry 0, and 127, the largest int8_t, is entry 131.
  // Slot 12 is in group 1 and so uses entry 68 on the left and 131 on the right.
  const int8_t left[3] = {1, 64, -4};
  const int8_t right[3] = {2, 127, 0};
  for (int g = 0; g < 3; ++g) {
    State.Frame.ScfIdx_L[6][g] = left[g];
    State.Frame.ScfIdx_R[6][g] = right[g];
  }
  RequantizeBands(State, 6);
  for (int k = 0; k < 36; ++k) {
    const int g = k / 12;
    const double coef = ClassCoef[10];
    // Coefficient and scale are multiplied before the sample; another order could round
    // differently and fail the exact comparison.
    EXPECT_EQ(State.Synth.Y[0][6][k], float(100 * (coef * State.Stream.ScfTable[left[g] + 4]))) << "slot " << k;
    EXPECT_EQ(State.Synth.Y[1][6][k], float(-100 * (coef * State.Stream.ScfTable[right[g] + 4]))) << "slot " << k;
  }
}

TEST_F(Requantize, WritesExactlyTheBandsOfItsRange) {
  for (int band = 0; band < 32; ++band) SetBand(band, 3, 1, 3, 1);
  // The argument is the last band, inclusive, so -1 is an empty range and must leave every
  // sentinel in place. The later call with 5 writes bands 0 to 5.
  RequantizeBands(State, -1);
  for (int k = 0; k < 36; ++k) {
    for (int band = 0; band < 32; ++band) {
      ASSERT_EQ(State.Synth.Y[0][band][k], kSentinel);
      ASSERT_EQ(State.Synth.Y[1][band][k], kSentinel);
    }
  }
  RequantizeBands(State, 5);
  for (int k = 0; k < 36; ++k) {
    for (int band = 0; band < 32; ++band) {
      const bool written = band <= 5;
      EXPECT_EQ(State.Synth.Y[0][band][k] != kSentinel, written) << "band " << band;
      EXPECT_EQ(State.Synth.Y[1][band][k] != kSentinel, written) << "band " << band;
    }
  }
}

TEST_F(Requantize, IntensityRatioFollowsTheScaleValues) {
  // Only the left channel carries samples; both outputs are made from them, each with the scale of
  // its own channel.
  SetBand(20, 5, -3, 0, 0);
  const int8_t left[3] = {1, 5, 20};
  const int8_t right[3] = {1, 9, 3};
  for (int g = 0; g < 3; ++g) {
    State.Frame.ScfIdx_L[20][g] = left[g];
    State.Frame.ScfIdx_R[20][g] = right[g];
  }
  State.Frame.QSmp_R[20][0] = 77;  // the right samples play no part
  RequantizeIntensityBands(State, 20, 20);
  for (int k = 0; k < 36; ++k) {
    const int g = k / 12;
    // Group 0 has equal indices and ratio 1, while group 1 divides entry 13 by entry 9. Both
    // outputs are already rounded to float, hence a relative tolerance instead of equality.
    const double ratio = double(State.Stream.ScfTable[right[g] + 4]) / State.Stream.ScfTable[left[g] + 4];
    EXPECT_NEAR(double(State.Synth.Y[1][20][k]) / State.Synth.Y[0][20][k], ratio, 1e-6 * ratio) << "slot " << k;
  }
  // Equal indices: both channels the same, 2^(-1/4) of a left/right band.
  const float leftRight = float(Plain(5, -3));
  // Only the first 12 slots, group 0, have equal indices in both channels.
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(State.Synth.Y[0][20][k], State.Synth.Y[1][20][k]);
    EXPECT_NEAR(State.Synth.Y[0][20][k], leftRight * std::pow(2.0, -0.25), 1e-6 * std::fabs(leftRight));
  }
}

TEST_F(Requantize, IntensityWithSilentLeftIsZeroInBoth) {
  // The right class and samples look coded, but must not be heard, because an intensity band takes
  // its samples from the left. Bands 26 to 31 keep class 0 from SetUp.
  SetBand(25, 0, 500, 3, 2);
  RequantizeIntensityBands(State, 25, 31);
  for (int k = 0; k < 36; ++k) {
    for (int band = 25; band < 32; ++band) {
      EXPECT_EQ(State.Synth.Y[0][band][k], 0.0f);
      EXPECT_EQ(State.Synth.Y[1][band][k], 0.0f);
    }
  }
}

TEST_F(Requantize, IntensityWithFirstAboveLastWritesNothing) {
  // Band 10 is coded, so treating the reversed range 11 to 10 as containing it would overwrite the
  // sentinel.
  SetBand(10, 3, 1, 0, 0);
  RequantizeIntensityBands(State, 11, 10);
  EXPECT_EQ(State.Synth.Y[0][10][0], kSentinel);
  EXPECT_EQ(State.Synth.Y[1][10][0], kSentinel);
}

// Damaged frames: classes without a coefficient and indices below the table.
struct DamageCase {
  int8_t qclass;
  int8_t scfIdx;
};
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << "class " << int(c.qclass) << ", index " << int(c.scfIdx);
}

class RequantizeDamaged : public Requantize, public testing::WithParamInterface<DamageCase> {};

TEST_P(RequantizeDamaged, SilencesTheChannelOrGroupOnly) {
  const DamageCase& c = GetParam();
  // Index -4 still reads entry 0 of the table, so -5 is the first one below it.
  const bool scfDamaged = c.scfIdx < -4;
  for (bool midSide : {false, true}) {
    // Starts the mid/side pass from fresh sentinels, so values left by the left/right pass cannot
    // satisfy it.
    SetUp();
    SetBand(1, c.qclass, 4, 7, 3);
    State.Frame.ScfIdx_L[1][1] = c.scfIdx;
    State.Frame.MsBand[1] = midSide;
    RequantizeBands(State, 1);
    const double s = Plain(7, 3);
    for (int k = 0; k < 36; ++k) {
      // A bad class silences the left channel in all 36 slots, a bad index only in group 1, slots
      // 12 to 23. Under mid/side, a silent mid leaves s on the left and -s on the right.
      const bool silent = !scfDamaged || k / 12 == 1;
      // Plain is called only for a class that has a coefficient; 127 or -128 would index outside
      // ClassCoef.
      const double m = silent ? 0.0 : Plain(c.qclass, 4);
      EXPECT_EQ(State.Synth.Y[0][1][k], float(midSide ? m + s : m)) << "slot " << k;
      EXPECT_EQ(State.Synth.Y[1][1][k], float(midSide ? m - s : s)) << "slot " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequantizeDamaged,
                         testing::Values(DamageCase{-1, 1}, DamageCase{-4, 1}, DamageCase{-5, 1},
                                         DamageCase{18, 1}, DamageCase{127, 1},
                                         DamageCase{-128, 1}, DamageCase{3, -5},
                                         DamageCase{3, -128}));

TEST_F(Requantize, IntensityWithDamagedIndexSilencesThatGroup) {
  SetBand(30, 4, 2, 0, 0);
  // Each bad index silences just its own channel and group: the right in slots 24 to 35, the left
  // in slots 0 to 11. Group 1 stays nonzero in both.
  State.Frame.ScfIdx_R[30][2] = -20;
  State.Frame.ScfIdx_L[30][0] = -5;
  RequantizeIntensityBands(State, 30, 30);
  for (int k = 0; k < 36; ++k) {
    const int g = k / 12;
    EXPECT_EQ(State.Synth.Y[0][30][k] == 0.0f, g == 0) << "slot " << k;
    EXPECT_EQ(State.Synth.Y[1][30][k] == 0.0f, g == 2) << "slot " << k;
  }
  // A class without a coefficient silences both channels, since the right is also built from the
  // left samples.
  SetBand(30, 19, 2, 0, 0);
  RequantizeIntensityBands(State, 30, 30);
  for (int k = 0; k < 36; ++k) {
    EXPECT_EQ(State.Synth.Y[0][30][k], 0.0f);
    EXPECT_EQ(State.Synth.Y[1][30][k], 0.0f);
  }
}

}  // namespace
