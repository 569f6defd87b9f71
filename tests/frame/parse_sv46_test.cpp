// SPDX-License-Identifier: BSD-3-Clause
// SV4-SV6 frames written bit by bit from the code lists, fed to the parser.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_test_support.h"
#include "frame/parse_sv46.h"

using namespace zorvex;

namespace {

using frametest::CodeBits;
using frametest::FieldBits;
using frametest::Repeat;

using frametest::kStaleByte;
using frametest::kStaleSample;

using frametest::Parsed;
using frametest::SetUpStream;

Parsed Parse(const std::string& bits, uint32_t word = frametest::kMidWord, uint32_t offset = 3) {
  return frametest::ParseWith(ParseFrameSV4, bits, word, offset, 9);
}

struct SilentCase {
  uint32_t bitrate;
  std::string zeroIndex;  // class index 0 of bands 0-10
};

// Every band costs a left index, its mid/side bit and a right index; nothing
// follows section 1, even with mid/side bits set.
TEST(ParseFrameSV4, SilentFrameIsSectionOneAloneAtEveryBitrateRule) {
  const SilentCase cases[] = {{129, "0000"}, {128, CodeBits(Sv46ClassIdx16List, 0)}, {0, CodeBits(Sv46ClassIdx16List, 0)}};
  for (const SilentCase& c : cases) {
    SetUpStream(c.bitrate, 2, false, 0, true);
    const std::string bits = Repeat(c.zeroIndex + "1" + c.zeroIndex, 3);
    const Parsed p = Parse(bits);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.bits, bits.size()) << c.bitrate;
    for (int b = 0; b <= 2; ++b) {
      EXPECT_EQ(State.Frame.QClass_L[b], 0);
      EXPECT_EQ(State.Frame.QClass_R[b], 0);
      EXPECT_EQ(State.Frame.MsBand[b], 1);
      EXPECT_EQ(State.Frame.ScfPat_L[b], kStaleByte);
      EXPECT_EQ(State.Frame.QSmp_L[b][0], kStaleSample);
    }
  }
}

// Plain class fields are as wide as the band group's index: 4, 3 and 2 bits,
// and the top index of every group stands for class 17.
TEST(ParseFrameSV4, PlainClassFieldsFollowTheBandGroups) {
  SetUpStream(129, 23, true, 11, false);
  std::string bits;
  for (int b = 0; b <= 10; ++b) bits += "0000" "0000";
  for (int b = 11; b <= 22; ++b) bits += "000";  // intensity: left only
  bits += "11";                                  // band 23: class 17
  bits += CodeBits(Sv46ScfPatList, 6) + CodeBits(Sv46ScfPatList, 7);
  bits += "000111" + CodeBits(Sv46ScfDiffList, 0);
  for (int k = 0; k < 36; ++k) bits += FieldBits(uint32_t(k), 16);
  State.Frame.ScfIdx_R[23][2] = 30;
  const Parsed p = Parse(bits);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  EXPECT_EQ(State.Frame.QClass_L[23], 17);
  EXPECT_EQ(State.Frame.QClass_R[23], 0);
  EXPECT_EQ(State.Frame.MsBand[23], 7);
  EXPECT_EQ(State.Frame.ScfIdx_L[23][1], 7);
  EXPECT_EQ(State.Frame.ScfIdx_R[23][0], 30);
  EXPECT_EQ(State.Frame.ScfPat_R[23], 7);
  for (int k = 0; k < 36; ++k) EXPECT_EQ(State.Frame.QSmp_L[23][k], k - 32767);
  EXPECT_EQ(State.Frame.QSmp_R[23][0], kStaleSample);
}

// Classes 17 | 8 in band 0: no Huffman samples, then the plain fields of the
// two channels alternate slot by slot.
TEST(ParseFrameSV4, PlainSamplesAlternateAndSpanTheirClassRange) {
  SetUpStream(200, 0, false, 0, false);
  std::string bits = "1111" "1000";
  bits += CodeBits(Sv46ScfPatList, 6) + CodeBits(Sv46ScfPatList, 0);
  bits += "000101" "000001" "000010" "000011";
  for (int k = 0; k < 36; ++k) bits += FieldBits(k % 2 ? 65535u : 0u, 16) + FieldBits(k % 2 ? 0u : 127u, 7);
  const Parsed p = Parse(bits, frametest::kLastWord, 17);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  EXPECT_EQ(State.Frame.QClass_L[0], 17);
  EXPECT_EQ(State.Frame.QClass_R[0], 8);
  const int8_t wantL[3] = {5, 5, 5}, wantR[3] = {1, 2, 3};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(State.Frame.ScfIdx_L[0][g], wantL[g]);
    EXPECT_EQ(State.Frame.ScfIdx_R[0][g], wantR[g]);
  }
  for (int k = 0; k < 36; ++k) {
    EXPECT_EQ(State.Frame.QSmp_L[0][k], k % 2 ? 32768 : -32767) << k;
    EXPECT_EQ(State.Frame.QSmp_R[0][k], k % 2 ? -63 : 64) << k;
  }
}

// Huffman-coded samples of both channels alternate slot by slot and come
// before the plain samples of the band.
TEST(ParseFrameSV4, HuffmanSamplesAlternateAndPrecedePlainOnes) {
  SetUpStream(100, 1, false, 0, true);
  // Band 0: classes 3 | 9 (index 9), mid/side 1. Band 1: classes 2 | 7.
  std::string bits = CodeBits(Sv46ClassIdx16List, 3) + "1" + CodeBits(Sv46ClassIdx16List, 9);
  bits += CodeBits(Sv46ClassIdx16List, 2) + "0" + CodeBits(Sv46ClassIdx16List, 7);
  // All four channels: pattern 6 (one absolute index), then the indices 10..13.
  for (int i = 0; i < 4; ++i) bits += CodeBits(Sv46ScfPatList, 6);
  for (int i = 0; i < 4; ++i) bits += FieldBits(uint32_t(10 + i), 6);
  std::vector<int32_t> l0(36), r0(36), l1(36), r1(36);
  for (int k = 0; k < 36; ++k) {
    l0[k] = k % 7 - 3;
    bits += CodeBits(Sv46SmpList[3], l0[k]);
  }
  for (int k = 0; k < 36; ++k) {
    r0[k] = k * 7 - 127;
    bits += FieldBits(uint32_t(k * 7), 8);
  }
  for (int k = 0; k < 36; ++k) {
    l1[k] = k % 5 - 2;
    r1[k] = 31 - (k * 5) % 63;
    bits += CodeBits(Sv46SmpList[2], l1[k]) + CodeBits(Sv46SmpList[7], r1[k]);
  }
  const Parsed p = Parse(bits);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.bits, bits.size());
  EXPECT_EQ(State.Frame.MsBand[0], 1);
  EXPECT_EQ(State.Frame.MsBand[1], 0);
  EXPECT_EQ(State.Frame.ScfIdx_R[1][2], 13);
  for (int k = 0; k < 36; ++k) {
    EXPECT_EQ(State.Frame.QSmp_L[0][k], l0[k]) << k;
    EXPECT_EQ(State.Frame.QSmp_R[0][k], r0[k]) << k;
    EXPECT_EQ(State.Frame.QSmp_L[1][k], l1[k]) << k;
    EXPECT_EQ(State.Frame.QSmp_R[1][k], r1[k]) << k;
  }
}

struct PatternCase {
  int pattern;
  int previousThird;
  std::vector<int> diffs;
  int8_t want[3];
};

// Differential patterns: the first index continues from the band's third
// index of the last frame that coded it.
TEST(ParseFrameSV4, DifferentialPatternsContinueFromThePreviousThirdIndex) {
  const PatternCase cases[] = {
      {3, 10, {-2, 3}, {8, 11, 11}},
      {5, 20, {1, -6}, {21, 21, 15}},
      {1, 0, {-4, 6, 5}, {-4, 2, 7}},
      {7, 127, {0}, {127, 127, 127}},
  };
  for (const PatternCase& c : cases) {
    SetUpStream(129, 0, false, 0, false);
    State.Frame.ScfIdx_L[0][2] = int8_t(c.previousThird);
    std::string bits = "0001" "0000" + CodeBits(Sv46ScfPatList, c.pattern);
    for (int d : c.diffs) bits += CodeBits(Sv46ScfDiffList, d);
    bits += Repeat(CodeBits(Sv46SmpList[1], 0), 36);
    const Parsed p = Parse(bits);
    ASSERT_TRUE(p.ok) << c.pattern;
    EXPECT_EQ(p.bits, bits.size()) << c.pattern;
    for (int g = 0; g < 3; ++g) EXPECT_EQ(State.Frame.ScfIdx_L[0][g], c.want[g]) << c.pattern << "/" << g;
    EXPECT_EQ(State.Frame.QSmp_L[0][35], 0);
  }
}

TEST(ParseFrameSV4, IndexOutsideTheScaleTableStopsTheFrame) {
  const PatternCase cases[] = {
      {7, 127, {1}, {}},
      {7, -4, {-1}, {}},
      {1, 124, {3, 1}, {}},
      {5, 0, {-4, -1}, {}},
  };
  for (const PatternCase& c : cases) {
    SetUpStream(129, 0, false, 0, false);
    State.Frame.ScfIdx_L[0][2] = int8_t(c.previousThird);
    std::string bits = "0001" "0000" + CodeBits(Sv46ScfPatList, c.pattern);
    for (int d : c.diffs) bits += CodeBits(Sv46ScfDiffList, d);
    const Parsed p = Parse(bits + Repeat("1", 36));
    EXPECT_FALSE(p.ok) << c.pattern;
    EXPECT_EQ(p.bits, bits.size()) << c.pattern;
    EXPECT_EQ(State.Frame.ScfIdx_L[0][2], c.previousThird) << c.pattern;
    EXPECT_EQ(State.Frame.QSmp_L[0][0], kStaleSample) << c.pattern;
  }
}

}  // namespace
