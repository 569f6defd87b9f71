// The parser's direct and two-codeword tables against the code lists they
// stand for, and the skipping dither generator against the stepping one.
#include <gtest/gtest.h>

#include <vector>

#include "decoder_state.h"
#include "frame/huffman_codes.h"
#include "frame/huffman_tables.h"
#include "recon/output_quantizer.h"

namespace {

void BuildTables() {
  static const bool built = [] {
    BuildHuffTablesSV7();
    return true;
  }();
  (void)built;
}

// Every slot of a k-bit index whose bits begin with a code of at most k bits
// decodes to that code; slots that begin a longer code say 0.
void ExpectDirectEntries(const HuffCodeList& list, const uint8_t* index, int k, const char* name) {
  const uint16_t* direct = State.HuffDirectPool + (index - State.HuffIndexPool);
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
  BuildTables();
  ExpectDirectEntries(Sv7ScfDiffList, State.Sv7ScfDiffIndex, Sv7ScfDiffIndexWidth, "scale-factor difference");
  for (int c = 1; c <= 7; ++c)
    for (int set = 0; set < 2; ++set)
      ExpectDirectEntries(Sv7SmpList[c][set], State.Sv7SmpIndex[c][set], Sv7SmpIndexWidth[c][set], "sample table");
}

// Two codes in a row: both in one entry when they end within the key, else
// the first alone; the key's bits after the codes do not matter.
TEST(FastHuffTables, PairEntriesHoldOneOrTwoWholeCodes) {
  BuildTables();
  constexpr int kBits = kSmpPairBits;
  int pairs = 0, singles = 0;
  for (int c = 2; c <= 5; ++c) {
    for (int set = 0; set < 2; ++set) {
      const HuffCodeList& list = Sv7SmpList[c][set];
      const uint32_t* table = State.Sv7SmpPairs[c - 2][set];
      for (int a = 0; a < list.Count; ++a) {
        for (int b = 0; b < list.Count; ++b) {
          const HuffSource& ca = list.Codes[a];
          const HuffSource& cb = list.Codes[b];
          const int total = ca.Length + cb.Length;
          const uint32_t bits = uint32_t(ca.Code) << cb.Length | cb.Code;
          uint32_t expected;
          uint32_t key;
          if (total <= kBits) {
            expected = uint32_t(uint8_t(list.First + b)) << 24 | uint32_t(uint8_t(list.First + a)) << 16 |
                       2u << 8 | uint32_t(total);
            key = bits << (kBits - total);
            ++pairs;
          } else {
            expected = uint32_t(uint8_t(list.First + a)) << 16 | 1u << 8 | ca.Length;
            key = bits >> (total - kBits);
            ++singles;
          }
          for (uint32_t filler : {0u, (1u << kBits) - 1}) {
            const uint32_t tail = total < kBits ? filler & ((1u << (kBits - total)) - 1) : 0;
            ASSERT_EQ(table[key | tail], expected) << "class " << c << " set " << set << " values "
                                                   << list.First + a << ", " << list.First + b;
          }
        }
      }
    }
  }
  EXPECT_GT(pairs, 0);
  EXPECT_GT(singles, 0);
}

TEST(SkipDitherNoise, LeavesTheGeneratorWhereSteppingDoes) {
  for (int n : {0, 1, 15, 16, 32, 33, 1152}) {
    State.NoiseReg0 = 0x12345678u;
    State.NoiseReg1 = 0x9abcdef1u;
    for (int i = 0; i < n; ++i) DitherNoise();
    const uint32_t s0 = State.NoiseReg0, s1 = State.NoiseReg1;
    State.NoiseReg0 = 0x12345678u;
    State.NoiseReg1 = 0x9abcdef1u;
    SkipDitherNoise(n);
    EXPECT_EQ(State.NoiseReg0, s0) << n;
    EXPECT_EQ(State.NoiseReg1, s1) << n;
  }
  State.NoiseReg0 = State.NoiseReg1 = 1;
}

}  // namespace
