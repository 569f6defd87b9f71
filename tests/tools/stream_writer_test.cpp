// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_writer.h"

namespace {

using zrq::EncodeError;
using zrq::FrameData;
using zrq::StreamParams;

// Checks the stream writer bit by bit against strings of '0' and '1' spelled out by hand. The
// small builders make parameters and frames, which a test then changes field by field.
// FrameBodyBits gives the bits of a single frame for a given scale factor history, while
// WriteStream gives whole streams as bytes, which StreamBits turns back into bits for comparison.
// This all-zero history stands for a frame with nothing before it, so first differences count from
// index 0.
const int16_t kNoHistory[32][2] = {};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The stream's bits in reading order: little-endian words, top bit first.
std::string StreamBits(const std::string& bytes) {
  // The lowest byte comes first in the file but the highest bit is read first: bytes 01 00 00 00
  // become 31 zeros and then a one. Bytes that do not fill a whole word at the end are dropped.
  std::string bits;
  for (size_t w = 0; w + 4 <= bytes.size(); w += 4) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(uint8_t(bytes[w + i])) << (8 * i);
    for (int i = 31; i >= 0; --i) bits.push_back(((word >> i) & 1) ? '1' : '0');
  }
  return bits;
}

// The lowest n bits of value, highest first: Field(5, 4) is "0101". Higher bits are lost without
// notice, so n must be wide enough for the value.
std::string Field(uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(((value >> i) & 1) ? '1' : '0');
  return s;
}

// Leaves the version at its default, which the header test below expects to be written as 7.
StreamParams Sv7(int maxBand) {
  StreamParams p;
  p.headerMaxBand = maxBand;
  return p;
}

// The bitrate matters beyond the header: it decides how class indices are coded, as the test with
// 128 and 129 shows.
StreamParams Sv46(int version, uint32_t bitrate, int maxBand) {
  StreamParams p;
  p.version = version;
  p.bitrate = bitrate;
  p.headerMaxBand = maxBand;
  return p;
}

// Class 0 in all bands, so a frame body holds class information and nothing else.
FrameData Silent() { return FrameData{}; }

TEST(StreamWriter, SilentSv7FrameIsBandZeroClassesAndZeroDifferences) {
  // Band 0: two 4-bit classes; bands 1..3: one difference 0 ("1") per channel.
  EXPECT_EQ(zrq::FrameBodyBits(Sv7(3), Silent(), kNoHistory), "0000" "0000" "11" "11" "11");
  // Intensity from band 3 on: band 3 has no right class.
  StreamParams is = Sv7(3);
  // With the bitrate left at its default, intensity starts at band min(4, max band), here 3, so
  // one "1" goes missing at the end.
  is.isStereo = true;
  EXPECT_EQ(zrq::FrameBodyBits(is, Silent(), kNoHistory), "0000" "0000" "11" "11" "1");
}

TEST(StreamWriter, Sv7ClassEscapeAndPlainSamples) {
  FrameData f;
  // The frame has 0 in band 0, so the difference is 8. After the escape code the class itself
  // follows in four bits, not the difference.
  f.classL[1] = 8;  // 8 above the band below: only the escape reaches it
  f.patL[1] = 3;
  // Pattern 3 sends one index for all three groups, so they must be equal; a single codeword then
  // covers them.
  for (int g = 0; g < 3; ++g) f.scfL[1][g] = 5;
  const std::string expected = "0000" "0000"           // band 0
                               "010111010" "1000"     // band 1 left: escape, class 8
                               "1"                    // band 1 right: difference 0
                               "00"                   // pattern 3
                               "11111"                // index 5 = 0 + 5
                               + Repeat("0111111", 36);  // 7-bit fields: sample 0 + level 63
  EXPECT_EQ(zrq::FrameBodyBits(Sv7(1), f, kNoHistory), expected);
}

TEST(StreamWriter, Sv7ScaleFactorEscapeAndPackedClassOneSamples) {
  FrameData f;
  f.classL[0] = 1;
  f.patL[0] = 0;
  // An escaped index is sent as its own value in six bits, "101000" for 40, while an index in
  // reach is sent as a difference from the one before.
  f.scfL[0][0] = 40;  // 40 from 0: escape
  f.scfL[0][1] = 41;  // +1
  f.scfL[0][2] = 30;  // -11: escape
  // Class 1 packs three samples into one codeword as base-3 digits, first sample lowest, each
  // raised by 1. Samples 3 to 5 give 0 * 1 + 1 * 3 + 2 * 9 = 21, and 36 samples take 12 codewords.
  f.smpL[0][3] = -1;  // second codeword: samples -1, 0, 1 -> 0 + 3 + 18 = 21
  f.smpL[0][5] = 1;
  const std::string expected = "0001" "0000"  // band 0 classes
                               "00" "1"       // band 1: differences -1 and 0
                               "010"          // pattern 0
                               "1100" "101000" "101" "1100" "011110"
                               "0"            // table set 0
                               "111" "00110" + Repeat("111", 10);  // 13 = three zeros
  EXPECT_EQ(zrq::FrameBodyBits(Sv7(1), f, kNoHistory), expected);

  // The first index is relative to the band's previous third index; a forced
  // escape spends the 6-bit field although the difference would fit.
  int16_t history[32][2] = {};
  // Now 40 is only 2 above the reference, so "010" replaces the escape. The second index would be
  // +1, but the flag set below sends 41 in full as "101001".
  history[0][0] = 38;
  f.scfEscapeL[0][1] = 1;
  const std::string relative = "0001" "0000" "00" "1" "010" "010" "1100" "101001" "1100" "011110";
  // Only the start is compared, since the samples have not changed.
  EXPECT_EQ(zrq::FrameBodyBits(Sv7(1), f, history).substr(0, relative.size()), relative);
}

TEST(StreamWriter, Sv7NegativeClassHasOnlyItsMidSideBit) {
  StreamParams p = Sv7(1);
  p.msStereo = true;
  FrameData f;
  f.classL[1] = -1;
  // A class of -1 is not 0, so the mid/side bit is sent although no pattern, index or sample
  // follows.
  f.ms[1] = 1;
  // Band 0 silent, so no mid/side bit; band 1 left -1 ("00"), right 0, ms bit.
  EXPECT_EQ(zrq::FrameBodyBits(p, f, kNoHistory), "0000" "0000" "00" "1" "1");
}

TEST(StreamWriter, Sv4PlainAndHuffmanClassIndices) {
  FrameData f;
  f.classL[0] = 17;  // coded index 15 in bands 0-10
  // An absolute index does not depend on the history: 7 goes out as the six bits "000111".
  f.patL[0] = 6;     // one absolute index for all three groups
  for (int g = 0; g < 3; ++g) f.scfL[0][g] = 7;
  f.smpL[0][0] = 1;
  f.smpL[0][35] = -32767;
  // Class 17 samples are 16-bit fields with 32767 added: 1 becomes 32768, 0 becomes 32767 and
  // -32767 becomes 0. Both expectations share this tail because the bitrate changes only how the
  // six class indices before it are coded.
  const std::string tail = "001010" "000111" + Field(32768, 16) + Repeat(Field(32767, 16), 34) + Field(0, 16);
  // Above 128 kbit/s class indices are plain 4-bit fields.
  EXPECT_EQ(zrq::FrameBodyBits(Sv46(4, 129, 2), f, kNoHistory),
            "1111" "0000" "0000" "0000" "0000" "0000" + tail);
  // At 128 kbit/s they are Huffman codes.
  EXPECT_EQ(zrq::FrameBodyBits(Sv46(4, 128, 2), f, kNoHistory),
            "01110000000000" "010" "010" "010" "010" "010" + tail);
}

TEST(StreamWriter, Sv4DifferentialPatternsAndAlternatingSamples) {
  FrameData f;
  f.classL[0] = 1;
  f.classR[0] = 9;
  // P is the reference index from the history. Pattern 3 sends the first index and one more that
  // groups 1 and 2 share; pattern 5 sends one index for groups 0 and 1, then the last.
  f.patL[0] = 3;  // P = 10, d0 = -2, d1 = 3: 8, 11, 11
  f.scfL[0][0] = 8, f.scfL[0][1] = 11, f.scfL[0][2] = 11;
  f.patR[0] = 5;  // P = 20, d0 = 1, d1 = -6: 21, 21, 15
  f.scfR[0][0] = 21, f.scfR[0][1] = 21, f.scfR[0][2] = 15;
  f.smpL[0][0] = 1;
  int16_t history[32][2] = {};
  // The second subscript is the channel, 0 for left and 1 for right, so each side counts from its
  // own reference.
  history[0][0] = 10;
  history[0][1] = 20;
  const std::string expected = "0001" "1001" "0000" "0000"  // plain class indices at 160 kbit/s
                               "01" "000"                   // patterns 3 and 5
                               "1011" "1101"                // left differences -2, +3
                               "111" "010100"               // right differences +1, -6
                               "00" + Repeat("1", 35)       // class 1 codewords: 1, then zeros
                               + Repeat(Field(127, 8), 36);  // then the plain class-9 fields
  // The order matters here: both patterns, then the left and the right differences, then all 36
  // left samples before the first right one. Class 9 fields are 8 bits wide with 127 added.
  EXPECT_EQ(zrq::FrameBodyBits(Sv46(5, 160, 1), f, history), expected);
}

TEST(StreamWriter, RefusesWhatTheSyntaxCannotExpress) {
  struct Case {
    const char* what;
    StreamParams params;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*setup)(FrameData&);
  };
  // Each entry starts from a silent frame and sets just enough to break one rule, mostly by going
  // one step past what a field holds. In class 8, for example, 65 + 63 = 128 no longer fits in
  // seven bits. A class is set first where the rule concerns patterns, indices or samples, because
  // those are not sent for class 0.
  const Case cases[] = {
      {"SV7 band 0 class above 15", Sv7(0), [](FrameData& f) { f.classL[0] = 16; }},
      {"SV7 class jump beyond escape", Sv7(1), [](FrameData& f) { f.classL[1] = 17; }},
      {"SV7 class below -4", Sv7(1), [](FrameData& f) { f.classL[1] = -5; }},
      {"SV7 pattern 4", Sv7(1), [](FrameData& f) { f.classL[0] = 3, f.patL[0] = 4; }},
      {"SV7 index out of escape range", Sv7(0),
       [](FrameData& f) { f.classL[0] = 3, f.patL[0] = 3, f.scfL[0][0] = f.scfL[0][1] = f.scfL[0][2] = 70; }},
      {"SV7 pattern 1 with groups 1 and 2 differing", Sv7(0),
       [](FrameData& f) { f.classL[0] = 3, f.patL[0] = 1, f.scfL[0][2] = 1; }},
      {"SV7 sample beyond class 3", Sv7(0), [](FrameData& f) { f.classL[0] = 3, f.smpL[0][7] = 4; }},
      {"SV7 plain sample beyond class 8", Sv7(0), [](FrameData& f) { f.classL[0] = 8, f.smpL[0][0] = 65; }},
      {"SV7 table set 2", Sv7(0), [](FrameData& f) { f.classL[0] = 3, f.setL[0] = 2; }},
      {"SV4 class not in the high bands' row", Sv46(4, 0, 31), [](FrameData& f) { f.classL[23] = 3; }},
      {"SV4 absolute index 64", Sv46(4, 0, 0),
       [](FrameData& f) { f.classL[0] = 1, f.patL[0] = 6, f.scfL[0][0] = f.scfL[0][1] = f.scfL[0][2] = 64; }},
      {"SV4 difference 7", Sv46(4, 0, 0),
       [](FrameData& f) { f.classL[0] = 1, f.patL[0] = 7, f.scfL[0][0] = f.scfL[0][1] = f.scfL[0][2] = 7; }},
      {"SV4 pattern 8", Sv46(4, 0, 0), [](FrameData& f) { f.classL[0] = 1, f.patL[0] = 8; }},
  };
  for (const Case& c : cases) {
    FrameData f;
    c.setup(f);
    EXPECT_THROW(zrq::FrameBodyBits(c.params, f, kNoHistory), EncodeError) << c.what;
  }
  StreamParams intensity = Sv7(2);
  intensity.isStereo = true;  // bitrate 0: IsBand = min(4, MaxBand) = 2
  FrameData f;
  // Band 2 is an intensity band, where the stream has no place for a right class, so the writer
  // must refuse it rather than drop it.
  f.classR[2] = 1;
  EXPECT_THROW(zrq::FrameBodyBits(intensity, f, kNoHistory), EncodeError) << "right class in an intensity band";
}

TEST(StreamWriter, Sv7HeaderBytes) {
  StreamParams p = Sv7(3);
  p.msStereo = true;
  p.profileFlag = true;
  p.profileIndex = 2;
  p.peakLevel = 0x1234;
  const std::string bytes = zrq::WriteStream(p, {Silent(), Silent()});
  // The explicit length keeps the zero bytes, at which a plain C string would end. The third word
  // is 0x43A01234, stored lowest byte first; its upper half 0100 0011 1010 0000 splits into the
  // fields named beside it.
  const std::string header("\x5A\x52\x51\x07"   // "ZRQ", version byte 7
                           "\x02\x00\x00\x00"   // frame count 2
                           "\x34\x12\xA0\x43"   // flags 0 1, max band 3, profile 1 010, 4 bits, peak 0x1234
                           "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 24);
  EXPECT_EQ(bytes.substr(0, 24), header);

  StreamParams odd = Sv7(0);
  // These two fields override what the header would otherwise say, so it can disagree with the
  // stream: version byte 6 on SV7 parameters, and a large frame count with no frames at all.
  odd.headerVersion = 6;
  odd.frameCount = 0x01020304;
  EXPECT_EQ(zrq::WriteStream(odd, {}).substr(0, 8), std::string("\x5A\x52\x51\x06\x04\x03\x02\x01", 8));
}

TEST(StreamWriter, Sv4ToSv6HeaderBytes) {
  StreamParams p = Sv46(5, 200, 31);
  p.isStereo = true;
  p.blockSize = 3;
  p.frameCount = 0x01020304;
  // 9-bit bitrate, flags 1 0, 10-bit version, 5-bit max band, 6-bit block size.
  EXPECT_EQ(zrq::WriteStream(p, {}).substr(0, 8), std::string("\xC3\x2F\x40\x64\x04\x03\x02\x01", 8));
  StreamParams sv4 = Sv46(4, 200, 31);
  sv4.isStereo = true;
  sv4.blockSize = 3;
  sv4.frameCount = 0x0102;
  // Version field 4; the 16-bit frame count fills the second word's top half.
  EXPECT_EQ(zrq::WriteStream(sv4, {}), std::string("\xC3\x27\x40\x64\x00\x00\x02\x01", 8));
  // One more than the 16-bit frame count of SV4 can hold.
  sv4.frameCount = 65536;
  EXPECT_THROW(zrq::WriteStream(sv4, {}), EncodeError);
}

TEST(StreamWriter, Sv7FrameSequenceWithLengthFieldsAndLastFrameSamples) {
  StreamParams p = Sv7(3);
  p.lastFrameSamples = 1000;
  const std::string bits = StreamBits(zrq::WriteStream(p, {Silent(), Silent()}));
  const std::string frame = "00000000111111";  // 14 bits
  // Each frame is preceded by its own size in a 20-bit field, and the sample count of the last
  // frame closes the stream in 11 bits.
  const std::string expected = Field(14, 20) + frame + Field(14, 20) + frame + Field(1000, 11);
  ASSERT_EQ(bits.size(), 288u);  // 200 + 79 bits, padded to nine words
  EXPECT_EQ(bits.substr(200, expected.size()), expected);
  EXPECT_EQ(bits.substr(200 + expected.size()), std::string(288 - 200 - expected.size(), '0'));

  // Adds 3 to the length field of frame 1, counted from 0, so it says 17 instead of 14. That field
  // starts at bit 200 + 20 + 14 = 234.
  p.lengthFieldDelta = {{1, 3}};
  EXPECT_EQ(StreamBits(zrq::WriteStream(p, {Silent(), Silent()})).substr(234, 20), Field(17, 20));
  // The stream has only frames 0 and 1, so a change for frame 2 has nothing to apply to and is
  // refused.
  p.lengthFieldDelta = {{2, 3}};
  EXPECT_THROW(zrq::WriteStream(p, {Silent(), Silent()}), EncodeError);
}

TEST(StreamWriter, BlockLengthFieldHoldsTheSizeOfTheBlocksLastFrame) {
  StreamParams p = Sv46(6, 0, 1);
  p.blockSize = 3;
  p.lastFrameSamples = 7;
  FrameData coded;
  coded.classL[0] = 1;
  // Being absolute, the index makes both coded frames come out the same, so one body worked out
  // without history serves for both.
  coded.patL[0] = 6;  // one absolute index (value 0)
  // Blocks of three split these into silent, silent, coded and a short block with the last frame
  // alone. The first length field therefore gives the size of the third frame, not of the frame
  // that follows it. The frames start at bit 64, after two header words.
  std::vector<FrameData> frames = {Silent(), Silent(), coded, coded};
  const std::string codedBits = zrq::FrameBodyBits(p, coded, kNoHistory);
  const std::string silentBits = zrq::FrameBodyBits(p, Silent(), kNoHistory);
  const std::string expected = Field(uint32_t(codedBits.size()), 20) + silentBits + silentBits + codedBits +
                               Field(uint32_t(codedBits.size()), 20) + codedBits + Field(7, 11);
  EXPECT_EQ(StreamBits(zrq::WriteStream(p, frames)).substr(64, expected.size()), expected);
}

TEST(StreamWriter, SecondFrameIsRelativeToTheFirstFramesThirdIndex) {
  FrameData a;
  a.classL[0] = 3;
  a.patL[0] = 0;
  a.scfL[0][0] = 10, a.scfL[0][1] = 12, a.scfL[0][2] = 14;
  FrameData b = a;
  b.patL[0] = 3;
  // Two above the 14 that ends frame a, so the short code for +2 shows which reference was used.
  b.scfL[0][0] = b.scfL[0][1] = b.scfL[0][2] = 16;
  // A silent frame in between keeps the reference.
  const StreamParams p = Sv7(1);
  const std::string bits = StreamBits(zrq::WriteStream(p, {a, Silent(), b}));
  int16_t history[32][2] = {};
  history[0][0] = 14;
  const std::string bodyB = zrq::FrameBodyBits(p, b, history);
  // Skips 200 bits, then the 20-bit length field of each of the three frames and the bodies of the
  // first two.
  const size_t at = 200 + 20 + zrq::FrameBodyBits(p, a, kNoHistory).size() + 20 +
                    zrq::FrameBodyBits(p, Silent(), kNoHistory).size() + 20;
  EXPECT_EQ(bits.substr(at, bodyB.size()), bodyB);
  // Classes "0011" "0000", band 1 "01010" "1", then pattern 3 and difference +2.
  EXPECT_EQ(bodyB.substr(14, 5), "00" "010");
}

TEST(StreamWriter, TagTruncationAndPadding) {
  StreamParams p = Sv7(0);
  zrq::TagData tag;
  tag.title = "Title";
  tag.year = "1999";
  tag.comment = "c";
  tag.track = 3;
  tag.genre = 17;
  p.tag = tag;
  const std::string bytes = zrq::WriteStream(p, {Silent()});
  ASSERT_EQ(bytes.size() % 4, 0u);
  // The tag is the last 128 bytes: title from 3, year from 93, comment from 97. A zero at 125
  // marks byte 126 as the track number, and the genre comes last.
  const std::string t = bytes.substr(bytes.size() - 128);
  EXPECT_EQ(t.substr(0, 8), "TAGTitle");
  EXPECT_EQ(t.substr(93, 5), std::string("1999c", 5));
  EXPECT_EQ(t[125], '\0');
  EXPECT_EQ(t[126], '\x03');
  EXPECT_EQ(t[127], '\x11');
  // The cut applies to the finished bytes, so the result is a plain prefix of the full stream and
  // the tag is gone.
  p.truncateTo = 30;
  EXPECT_EQ(zrq::WriteStream(p, {Silent()}), bytes.substr(0, 30));
  // One character more than the 30 bytes a title has in the tag; it is refused, not shortened.
  tag.title = std::string(31, 'x');
  p.tag = tag;
  EXPECT_THROW(zrq::WriteStream(p, {Silent()}), EncodeError);
}

}  // namespace
