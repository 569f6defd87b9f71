// SPDX-License-Identifier: BSD-3-Clause
// SV7 frames written bit by bit from the code lists, fed to the parser.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "frame/frame_test_support.h"
#include "frame/parse_sv7.h"
#include "recon/dequant_tables.h"

using namespace zorvex;

namespace {

using frametest::CodeBits;
using frametest::FieldBits;
using frametest::Repeat;

using frametest::kStaleByte;
using frametest::kStaleSample;

std::string ClassDiff(int d) { return CodeBits(Sv7ClassDiffList, d); }
std::string Pattern(int p) { return CodeBits(Sv7ScfPatList, p); }
std::string ScfDiff(int d) { return CodeBits(Sv7ScfDiffList, d); }

using frametest::Parsed;

// Stream fields for the parser (SV7 headers carry no bitrate), and
// recognisable stale values in every array a frame may leave alone. The third
// scale-factor indices are the references of the frame and are left to the
// test.
void SetUpStream(int maxBand, bool intensity, int isBand, bool midSide) {
  frametest::SetUpStream(0, maxBand, intensity, isBand, midSide);
}

Parsed Parse(const std::string& bits, uint32_t word = frametest::kMidWord, uint32_t offset = 11) {
  return frametest::ParseWith(ParseFrameSV7, bits, word, offset, 5);
}

void ExpectSamples(const int32_t* got, const std::vector<int32_t>& want, const char* what) {
  for (int k = 0; k < 36; ++k) EXPECT_EQ(got[k], want[k]) << what << " slot " << k;
}

struct SilentCase {
  int maxBand;
  bool intensity;
  int isBand;
  bool midSide;
  std::string bits;
};

// Band 0 carries absolute 4-bit classes, every further band one difference
// code per channel (left only in intensity bands); nothing else follows.
TEST(ParseFrameSV7, AllSilentFrameIsClassCodesAlone) {
  const std::string zero = ClassDiff(0);
  const SilentCase cases[] = {
      {3, false, 0, true, "00000000" + Repeat(zero + zero, 3)},
      {3, true, 2, true, "00000000" + zero + zero + zero + zero},
      {2, true, 0, false, "0000" + zero + zero},
      {0, false, 0, false, "00000000"},
  };
  for (const SilentCase& c : cases) {
    SetUpStream(c.maxBand, c.intensity, c.isBand, c.midSide);
    const Parsed p = Parse(c.bits);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.bits, c.bits.size()) << c.bits;
    for (int b = 0; b <= c.maxBand; ++b) {
      const bool is = c.intensity && b >= c.isBand;
      EXPECT_EQ(State.Frame.QClass_L[b], 0) << b;
      EXPECT_EQ(State.Frame.QClass_R[b], 0) << b;
      EXPECT_EQ(State.Frame.MsBand[b], is ? 7 : 0) << b;
      EXPECT_EQ(State.Frame.ScfPat_L[b], kStaleByte) << b;
      EXPECT_EQ(State.Frame.QSmp_L[b][0], kStaleSample) << b;
    }
    EXPECT_EQ(State.Frame.QClass_L[c.maxBand + 1], kStaleByte);
  }
}

// Classes 3 | 0, escape to 11 | 0, 10 | -1: escapes, a negative class, three
// patterns, a scale-factor escape, and Huffman and plain samples.
TEST(ParseFrameSV7, EscapedClassesAndIndicesAndNegativeClass) {
  SetUpStream(2, false, 0, false);
  State.Frame.ScfIdx_L[0][2] = 40;
  State.Frame.ScfIdx_L[1][2] = 5;
  State.Frame.ScfIdx_L[2][2] = 0;
  State.Frame.ScfIdx_R[2][2] = 17;
  std::string bits = "0011" "0000";
  bits += ClassDiff(4) + "1011" + ClassDiff(0);
  bits += ClassDiff(-1) + ClassDiff(-1);
  bits += Pattern(3) + Pattern(1) + Pattern(0);
  bits += ScfDiff(-2);
  bits += ScfDiff(8) + "111111" + ScfDiff(1);
  bits += ScfDiff(7) + ScfDiff(0) + ScfDiff(-7);
  std::vector<int32_t> band0(36), band1(36), band2(36);
  bits += "1";
  for (int k = 0; k < 36; ++k) {
    band0[k] = k % 7 - 3;
    bits += CodeBits(Sv7SmpList[3][1], band0[k]);
  }
  for (int k = 0; k < 36; ++k) {
    bits += FieldBits(uint32_t(k * 29), 10);
    band1[k] = k * 29 - 511;
  }
  for (int k = 0; k < 36; ++k) {
    bits += FieldBits(uint32_t(511 - k * 14), 9);
    band2[k] = 511 - k * 14 - 255;
  }

  const Parsed p = Parse(bits);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  const int8_t classL[3] = {3, 11, 10}, classR[3] = {0, 0, -1};
  const int8_t scf[3][3] = {{38, 38, 38}, {63, 64, 64}, {7, 7, 0}};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(State.Frame.QClass_L[b], classL[b]) << b;
    EXPECT_EQ(State.Frame.QClass_R[b], classR[b]) << b;
    EXPECT_EQ(State.Frame.MsBand[b], 0) << b;
    for (int g = 0; g < 3; ++g) EXPECT_EQ(State.Frame.ScfIdx_L[b][g], scf[b][g]) << b << "/" << g;
  }
  EXPECT_EQ(State.Frame.ScfPat_L[2], 0);
  EXPECT_EQ(State.Frame.ScfIdx_R[2][2], 17);  // a negative class has no scale factors
  ExpectSamples(State.Frame.QSmp_L[0], band0, "band 0");
  ExpectSamples(State.Frame.QSmp_L[1], band1, "band 1");
  ExpectSamples(State.Frame.QSmp_L[2], band2, "band 2");
  // Classes of zero and below read no samples (their rows are never used).
  EXPECT_EQ(State.Frame.QSmp_R[2][0], kStaleSample);
  EXPECT_EQ(State.Frame.QSmp_R[0][0], kStaleSample);
}

// Class 1 packs three samples per codeword, class 2 two, the first in the
// lowest digit; an intensity band's right channel has a pattern and indices
// but no set bit and no samples.
TEST(ParseFrameSV7, PackedSamplesAndIntensityScaleFactors) {
  SetUpStream(1, true, 1, true);
  State.Frame.ScfIdx_L[0][2] = State.Frame.ScfIdx_R[0][2] = 10;
  State.Frame.ScfIdx_L[1][2] = State.Frame.ScfIdx_R[1][2] = 20;
  std::string bits = "0001" "0010" "1";       // band 0: classes 1 | 2, mid/side bit 1
  bits += ClassDiff(0);                       // band 1 (intensity): left class 1
  bits += Pattern(3) + Pattern(3) + Pattern(3) + Pattern(2);
  bits += ScfDiff(0) + ScfDiff(1) + ScfDiff(2) + ScfDiff(-3) + ScfDiff(4);
  const int triples[3] = {13, 0, 26};
  const int pairs[2] = {12, 24};
  std::vector<int32_t> left(36), right(36), band1(36);
  bits += "0";
  for (int k = 0; k < 12; ++k) {
    bits += CodeBits(Sv7SmpList[1][0], triples[k % 3]);
    for (int j = 0; j < 3; ++j) left[3 * k + j] = k % 3 == 0 ? 0 : k % 3 == 1 ? -1 : 1;
  }
  bits += "1";
  for (int k = 0; k < 18; ++k) {
    bits += CodeBits(Sv7SmpList[2][1], pairs[k % 2]);
    right[2 * k] = right[2 * k + 1] = k % 2 == 0 ? 0 : 2;
  }
  bits += "1";
  for (int k = 0; k < 12; ++k) bits += CodeBits(Sv7SmpList[1][1], 26);
  band1.assign(36, 1);

  const Parsed p = Parse(bits, frametest::kLastWord, 29);  // runs across the ring wrap
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  EXPECT_EQ(State.Frame.MsBand[0], 1);
  EXPECT_EQ(State.Frame.MsBand[1], 7);
  EXPECT_EQ(State.Frame.QClass_R[1], 0);
  const int8_t want[4][3] = {{10, 10, 10}, {11, 11, 11}, {22, 22, 22}, {17, 17, 21}};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(State.Frame.ScfIdx_L[0][g], want[0][g]);
    EXPECT_EQ(State.Frame.ScfIdx_R[0][g], want[1][g]);
    EXPECT_EQ(State.Frame.ScfIdx_L[1][g], want[2][g]);
    EXPECT_EQ(State.Frame.ScfIdx_R[1][g], want[3][g]);
  }
  EXPECT_EQ(State.Frame.ScfPat_R[1], 2);
  ExpectSamples(State.Frame.QSmp_L[0], left, "left");
  ExpectSamples(State.Frame.QSmp_R[0], right, "right");
  ExpectSamples(State.Frame.QSmp_L[1], band1, "band 1");
  EXPECT_EQ(State.Frame.QSmp_R[1][0], kStaleSample);
}

struct DamageCase {
  const char* what;
  std::string bits;  // everything up to and including the offending code
  int leftReference;
};

// A class outside -4..17 or an index outside -4..127 ends the frame at once.
TEST(ParseFrameSV7, OutOfRangeValueStopsTheFrame) {
  // Band 0 coded with class 1 on the left, bands 1 and 2 silent.
  const std::string band0Only = "0001" "0000" + ClassDiff(-1) + ClassDiff(0) + ClassDiff(0) + ClassDiff(0);
  const DamageCase cases[] = {
      {"class 18", "1111" "0000" + ClassDiff(3), 0},
      {"class -5", "0000" "0000" + ClassDiff(-5), 0},
      {"class -9", "0000" "0000" + ClassDiff(-4) + ClassDiff(0) + ClassDiff(-5), 0},
      {"index 128", band0Only + Pattern(3) + ScfDiff(1), 127},
      {"index -5", band0Only + Pattern(3) + ScfDiff(-1), -4},
      {"second index 128", band0Only + Pattern(0) + ScfDiff(7) + ScfDiff(1), 120},
  };
  for (const DamageCase& c : cases) {
    SetUpStream(2, false, 0, false);
    State.Frame.ScfIdx_L[0][2] = int8_t(c.leftReference);
    const Parsed p = Parse(c.bits + Repeat("0110", 40));
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_EQ(p.bits, c.bits.size()) << c.what;
    for (int b = 0; b < 32; ++b) {
      EXPECT_TRUE(State.Frame.QClass_L[b] == kStaleByte || (State.Frame.QClass_L[b] >= -4 && State.Frame.QClass_L[b] <= 17));
      EXPECT_TRUE(State.Frame.QClass_R[b] == kStaleByte || (State.Frame.QClass_R[b] >= -4 && State.Frame.QClass_R[b] <= 17));
    }
    EXPECT_EQ(State.Frame.ScfIdx_L[0][2], c.leftReference) << c.what;
    EXPECT_EQ(State.Frame.QSmp_L[0][0], kStaleSample) << c.what;
  }
}

// The extremes of the ranges are still valid.
TEST(ParseFrameSV7, IndicesAtTheEndsOfTheScaleTableAreAccepted) {
  SetUpStream(0, false, 0, false);
  State.Frame.ScfIdx_L[0][2] = 120;
  const std::string samples = "0" + Repeat(CodeBits(Sv7SmpList[1][0], 13), 12);
  const std::string bits = "0001" "0000" + Pattern(0) + ScfDiff(7) + ScfDiff(-7) + ScfDiff(-7) + samples;
  Parsed p = Parse(bits);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  EXPECT_EQ(State.Frame.ScfIdx_L[0][0], 127);
  EXPECT_EQ(State.Frame.ScfIdx_L[0][2], 113);
  State.Frame.ScfIdx_L[0][2] = 3;
  const std::string low = "0001" "0000" + Pattern(3) + ScfDiff(-7) + samples;
  p = Parse(low);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.bits, low.size());
  EXPECT_EQ(State.Frame.ScfIdx_L[0][1], -4);
}

}  // namespace
