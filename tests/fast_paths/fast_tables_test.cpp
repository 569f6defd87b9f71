// SPDX-License-Identifier: BSD-3-Clause
// The parser's direct and multi-codeword tables against the code lists they
// stand for, and the skipping dither generator against the stepping one.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decoder_state.h"
#include "format/huffman_codes.h"
#include "frame/huffman_tables.h"
#include "recon/output_quantizer.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

// Every slot of a k-bit index whose bits begin with a code of at most k bits
// decodes to that code; slots that begin a longer code say 0.
void ExpectDirectEntries(const HuffCodeList& list, const uint8_t* index, int k, const char* name) {
  const uint16_t* direct = kHuffTables.DirectPool + (index - kHuffTables.IndexPool);
  for (int i = 0; i < list.Count; ++i) {
    const HuffSource& code = list.Codes[i];
    const uint16_t expected =
        code.Length <= k ? uint16_t(uint8_t(list.First + i) << 8 | code.Length) : uint16_t(0);
    const int len = code.Length <= k ? code.Length : k;
    const uint32_t prefix = code.Length <= k ? code.Code : uint32_t(code.Code) >> (code.Length - k);
    for (uint32_t filler = 0; filler < 1u << (k - len); ++filler)
      ASSERT_EQ(direct[prefix << (k - len) | filler], expected) << name << " value " << list.First + i;
  }
}

TEST(FastHuffTables, DirectEntriesDecodeEveryCode) {
  ExpectDirectEntries(Sv7ScfDiffList, kHuffTables.Sv7ScfDiffIndex(), kSv7ScfDiffIndexWidth, "scale-factor difference");
  for (int c = kFirstIndexedSmpClass; c <= 7; ++c)
    for (int set = 0; set < 2; ++set)
      ExpectDirectEntries(Sv7SmpList[c][set], kHuffTables.Sv7SmpIndex(c, set), kSv7SmpIndexWidth[c][set],
                          "sample table");
}

// Every key against a decoding straight from the code list: the samples of
// the codes that end within the key, as long as they fit in six, in order,
// with the codes' total length and the lengths of the codes that hold the
// first one to four samples.
TEST(FastHuffTables, MultiEntriesHoldTheSamplesOfTheWholeCodesOfTheirKey) {
  constexpr int kBits = kSmpMultiBits;
  int bySamples[7] = {};
  for (int c = 1; c <= 5; ++c) {
    const int perCode = c == 1 ? 3 : c == 2 ? 2 : 1;
    for (int set = 0; set < 2; ++set) {
      const HuffCodeList& list = Sv7SmpList[c][set];
      const uint32_t* table = kHuffTables.Sv7SmpMulti[c - 1][set];
      for (uint32_t key = 0; key < 1u << kBits; ++key) {
        std::vector<int> samples, prefixLengths;
        int used = 0;
        while (samples.size() + perCode <= 6) {
          int match = -1;
          for (int i = 0; i < list.Count; ++i) {
            const int len = list.Codes[i].Length;
            if (used + len <= kBits && (key >> (kBits - used - len) & ((1u << len) - 1)) == list.Codes[i].Code)
              match = i;
          }
          if (match < 0) break;
          const int v = list.First + match;
          std::vector<int> values;
          if (c == 1) {
            values = {v % 3 - 1, v / 3 % 3 - 1, v / 9 - 1};
          } else if (c == 2) {
            values = {v % 5 - 2, v / 5 - 2};
          } else {
            values = {v};
          }
          // The sixth sample has three bits: an entry ends before a code
          // whose sample there needs four.
          if (samples.size() + perCode == 6 && (values.back() < -4 || values.back() > 3)) break;
          used += list.Codes[match].Length;
          prefixLengths.push_back(used);
          samples.insert(samples.end(), values.begin(), values.end());
        }
        ASSERT_FALSE(samples.empty()) << "class " << c << " set " << set << " key " << key << ": no whole code";
        // Length in bits 0..3 (4 and 5 clear), count in 29..31, samples from
        // 9 in four bits each, the sixth in three at 6.
        uint32_t expected = uint32_t(samples.size()) << 29 | uint32_t(used);
        for (size_t i = 0; i < samples.size(); ++i) {
          ASSERT_TRUE(samples[i] >= -8 && samples[i] <= 7) << "a sample that 4 bits cannot hold";
          expected |= i < 5 ? (uint32_t(samples[i]) & 15u) << (9 + 4 * i) : (uint32_t(samples[i]) & 7u) << 6;
        }
        ASSERT_EQ(table[key], expected) << "class " << c << " set " << set << " key " << key;
        // The codewords that hold the first r samples, r = 1..4: a band that
        // ends inside the entry needs them, and no more than four samples.
        const uint16_t prefix = kHuffTables.Sv7SmpPrefixLength[c - 1][set][key];
        for (size_t r = 1; r <= 4; ++r) {
          const size_t whole = std::min(r / perCode, prefixLengths.size());
          ASSERT_EQ(prefix >> (4 * (r - 1)) & 15, whole ? prefixLengths[whole - 1] : 0)
              << "class " << c << " set " << set << " key " << key << ", first " << r << " samples";
        }
        for (size_t r = 5; r < samples.size(); ++r) ASSERT_NE(r % perCode, 0u) << "a band ending " << r << " samples in";
        ++bySamples[samples.size()];
      }
    }
  }
  for (int n : {1, 2, 3, 4, 6}) EXPECT_GT(bySamples[n], 0) << n << " samples";
}

TEST(SkipDitherNoise, LeavesTheGeneratorWhereSteppingDoes) {
  for (int n : {0, 1, 15, 16, 32, 33, 1119, 1120, 1152, 2 * 1120 + 17, 5000}) {
    State.Quant.NoiseReg0 = 0x12345678u;
    State.Quant.NoiseReg1 = 0x9abcdef1u;
    for (int i = 0; i < n; ++i) DitherNoise(State.Quant);
    const uint32_t s0 = State.Quant.NoiseReg0, s1 = State.Quant.NoiseReg1;
    State.Quant.NoiseReg0 = 0x12345678u;
    State.Quant.NoiseReg1 = 0x9abcdef1u;
    SkipDitherNoise(State.Quant, n);
    EXPECT_EQ(State.Quant.NoiseReg0, s0) << n;
    EXPECT_EQ(State.Quant.NoiseReg1, s1) << n;
  }
  State.Quant.NoiseReg0 = State.Quant.NoiseReg1 = 1;
}

}  // namespace
