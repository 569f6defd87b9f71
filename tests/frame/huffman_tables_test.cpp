// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_bits.h"
#include "frame/frame_test_support.h"
#include "frame/huffman_tables.h"

using namespace zorvex;

namespace {

using frametest::CodeBits;
using frametest::PlaceBits;

// How the parsers decode a table: by the linear search, from a direct table
// that holds every code (k bits wide), through the direct entries of a k-bit
// index, with the search for the codes longer than k, or as the first
// codeword of a multi-codeword entry (k = 10).
enum class Method { Linear, Direct, Indexed, IndexedScan, Multi };

// The catalogue of all 29 tables: how the parsers decode each one, the width
// of its fast index and its longest codeword.
struct TableCase {
  std::string name;
  HuffCodeList list;
  const HuffEntry* table;
  Method method;
  const uint8_t* index;
  const uint16_t* direct;
  int k;
  int longest;
  int cls = 0, set = 0;  // of a multi-codeword table
};

std::vector<TableCase> AllTables() {
  const HuffTables& h = kHuffTables;
  std::vector<TableCase> t = {
      {"Sv7ClassDiff", Sv7ClassDiffList, h.Sv7ClassDiff, Method::Direct, nullptr, h.Sv7ClassDiffDirect, 9, 9},
      {"Sv7ScfPat", Sv7ScfPatList, h.Sv7ScfPat, Method::Direct, nullptr, h.Sv7ScfPatDirect, 3, 3},
      {"Sv7ScfDiff", Sv7ScfDiffList, h.Sv7ScfDiff, Method::Direct, h.Sv7ScfDiffIndex(), h.Sv7ScfDiffDirect(), 6, 6},
      {"Sv46ClassIdx16", Sv46ClassIdx16List, h.Sv46ClassIdx16, Method::Linear, nullptr, nullptr, 0, 14},
      {"Sv46ClassIdx8", Sv46ClassIdx8List, h.Sv46ClassIdx8, Method::Linear, nullptr, nullptr, 0, 7},
      {"Sv46ClassIdx4", Sv46ClassIdx4List, h.Sv46ClassIdx4, Method::Linear, nullptr, nullptr, 0, 3},
      {"Sv46ScfPat", Sv46ScfPatList, h.Sv46ScfPat, Method::Linear, nullptr, nullptr, 0, 6},
      {"Sv46ScfDiff", Sv46ScfDiffList, h.Sv46ScfDiff, Method::Linear, nullptr, nullptr, 0, 6},
  };
  // Sample tables: {k, longest} per class and set; classes 1 to 5 decode
  // through their multi-codeword tables.
  const int sv7[8][2][2] = {{},       {{10, 6}, {10, 9}}, {{10, 7}, {10, 10}}, {{10, 4}, {10, 5}},
                            {{10, 4}, {10, 5}}, {{10, 6}, {10, 8}}, {{7, 7}, {7, 13}}, {{8, 8}, {8, 14}}};
  const int sv46Longest[8] = {0, 2, 3, 5, 4, 6, 7, 8};
  for (int c = 1; c <= 7; ++c) {
    for (int set = 0; set < 2; ++set) {
      const std::string name = "Sv7Smp[" + std::to_string(c) + "][" + std::to_string(set) + "]";
      if (c < kFirstIndexedSmpClass) {
        t.push_back({name, Sv7SmpList[c][set], h.Sv7Smp[c][set], Method::Multi, nullptr, nullptr, sv7[c][set][0],
                     sv7[c][set][1], c, set});
        continue;
      }
      const bool scan = sv7[c][set][1] > sv7[c][set][0];
      t.push_back({name, Sv7SmpList[c][set], h.Sv7Smp[c][set], scan ? Method::IndexedScan : Method::Indexed,
                   h.Sv7SmpIndex(c, set), h.Sv7SmpDirect(c, set), sv7[c][set][0], sv7[c][set][1]});
    }
    t.push_back({"Sv46Smp[" + std::to_string(c) + "]", Sv46SmpList[c], h.Sv46Smp[c], Method::Linear, nullptr,
                 nullptr, 0, sv46Longest[c]});
  }
  return t;
}

// The parsers' decoders take their index width as a template argument.
template <uint32_t K>
int32_t DecodeWithWidth(FrameBits& b, const TableCase& t) {
  switch (t.method) {
    case Method::Direct: return ReadDirectCode<K>(b, t.direct);
    case Method::Indexed: return ReadIndexedCode<K, false>(b, t.direct, t.table, t.index);
    default: return ReadIndexedCode<K, true>(b, t.direct, t.table, t.index);
  }
}

// The first codeword of the multi-codeword entry of the next 10 bits: its
// samples (5 bits from bit 9 on, see Sv7SmpMulti) made its value again, its
// length the prefix table's for its samples.
int32_t DecodeFirstOfEntry(FrameBits& b, const TableCase& t) {
  const int perCode = t.cls == 1 ? 3 : t.cls == 2 ? 2 : 1;
  const uint32_t key = uint32_t(b.Buf >> (64 - kSmpMultiBits));
  const uint32_t e = kHuffTables.Sv7SmpMulti[t.cls - 1][t.set][key];
  const uint32_t length = kHuffTables.Sv7SmpPrefixLength[t.cls - 1][t.set][key] >> (4 * (perCode - 1)) & 15u;
  int samples[3];
  for (int i = 0; i < perCode; ++i) samples[i] = int32_t(e << (19 - 4 * i)) >> 28;
  ShiftOut(b, length);
  if (perCode == 3) return (samples[0] + 1) + 3 * (samples[1] + 1) + 9 * (samples[2] + 1);
  if (perCode == 2) return (samples[0] + 2) + 5 * (samples[1] + 2);
  return samples[0];
}

// One codeword at the reader's position, the way the parser of its table
// decodes it; the reader moves on behind it.
int32_t Decode(const TableCase& t) {
  FrameBits b = LoadFrameBits(State.Reader);
  int32_t v = 0;
  if (t.method == Method::Multi) {
    v = DecodeFirstOfEntry(b, t);
    StoreFrameBits(State.Reader, b);
    return v;
  }
  switch (t.method == Method::Linear ? 0 : t.k) {
    case 0: v = ReadLinearCode(b, t.table); break;
    case 3: v = DecodeWithWidth<3>(b, t); break;
    case 4: v = DecodeWithWidth<4>(b, t); break;
    case 5: v = DecodeWithWidth<5>(b, t); break;
    case 6: v = DecodeWithWidth<6>(b, t); break;
    case 7: v = DecodeWithWidth<7>(b, t); break;
    case 8: v = DecodeWithWidth<8>(b, t); break;
    case 9: v = DecodeWithWidth<9>(b, t); break;
    case 10: v = DecodeWithWidth<10>(b, t); break;
    default: ADD_FAILURE() << t.name << ": no decoder of width " << t.k;
  }
  StoreFrameBits(State.Reader, b);
  return v;
}

TEST(HuffmanTables, CodeListsAreCompletePrefixCodesWithTheCatalogueLengths) {
  for (const TableCase& t : AllTables()) {
    uint32_t kraft = 0;  // in units of 2^-14
    int longest = 0;
    for (int i = 0; i < t.list.Count; ++i) {
      const HuffSource a = t.list.Codes[i];
      kraft += 1u << (14 - a.Length);
      longest = std::max(longest, int(a.Length));
      for (int j = 0; j < t.list.Count; ++j) {
        const HuffSource b = t.list.Codes[j];
        if (i == j || b.Length < a.Length) continue;
        EXPECT_NE(b.Code >> (b.Length - a.Length), a.Code) << t.name << ": code " << i << " prefixes code " << j;
      }
    }
    EXPECT_EQ(kraft, 1u << 14) << t.name;
    EXPECT_EQ(longest, t.longest) << t.name;
  }
}

TEST(HuffmanTables, PreparedTablesHoldEveryCodeLeftJustifiedInDescendingOrder) {
  for (const TableCase& t : AllTables()) {
    for (int j = 0; j < t.list.Count; ++j) {
      const HuffEntry& e = t.table[j];
      if (j > 0) {
        EXPECT_GT(t.table[j - 1].Code, e.Code) << t.name << " entry " << j;
      }
      const int i = e.Value - t.list.First;
      ASSERT_GE(i, 0) << t.name;
      ASSERT_LT(i, t.list.Count) << t.name;
      EXPECT_EQ(e.Length, t.list.Codes[i].Length) << t.name << " value " << int(e.Value);
      EXPECT_EQ(e.Code, uint32_t(t.list.Codes[i].Code) << (32 - e.Length)) << t.name << " value " << int(e.Value);
    }
  }
}

TEST(HuffmanTables, ScfPatExampleDecodesValueZeroFromBits0101) {
  const HuffEntry expected[4] = {{0x80000000u, 1, 1}, {0x60000000u, 2, 3}, {0x40000000u, 0, 3}, {0, 3, 2}};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(kHuffTables.Sv7ScfPat[j].Code, expected[j].Code) << j;
    EXPECT_EQ(kHuffTables.Sv7ScfPat[j].Value, expected[j].Value) << j;
    EXPECT_EQ(kHuffTables.Sv7ScfPat[j].Length, expected[j].Length) << j;
  }
  std::mt19937 rng(1);
  const uint32_t start = PlaceBits("0101", frametest::kMidWord, 5, rng);
  FrameBits b = LoadFrameBits(State.Reader);
  EXPECT_EQ(ReadLinearCode(b, kHuffTables.Sv7ScfPat), 0);
  StoreFrameBits(State.Reader, b);
  EXPECT_EQ(BitPosition(State.Reader) - start, 3u);
}

// Every codeword at every bit offset of a word, once inside the ring and once
// starting in its last word so that long codes run across the wrap to word 0,
// followed by random bits.
TEST(HuffmanTables, EveryCodewordDecodesAtEveryOffsetWithItsParserMethod) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (const TableCase& t : AllTables()) {
    for (int i = 0; i < t.list.Count; ++i) {
      const std::string bits = CodeBits(t.list, t.list.First + i);
      for (uint32_t word : {frametest::kMidWord, frametest::kLastWord}) {
        for (uint32_t offset = 0; offset < 32; ++offset) {
          const uint32_t start = PlaceBits(bits, word, offset, rng);
          const int32_t v = Decode(t);
          const uint32_t used = BitPosition(State.Reader) - start;
          if (v != t.list.First + i || used != bits.size()) {
            ADD_FAILURE() << t.name << " value " << t.list.First + i << " (" << bits << ") at word " << word
                          << " offset " << offset << ": got " << v << " after " << used << " bits";
            return;
          }
          ASSERT_EQ(State.Reader.CurWord, State.Reader.Ring[State.Reader.WordIdx]);
        }
      }
    }
  }
}

TEST(HuffmanTables, AllZerosWindowDecodesToTheLastEntry) {
  std::mt19937 rng(7);
  for (const TableCase& t : AllTables()) {
    const HuffEntry& last = t.table[t.list.Count - 1];
    EXPECT_EQ(last.Code, 0u) << t.name;
    for (uint32_t offset : {0u, 13u, 31u}) {
      const uint32_t start = PlaceBits(std::string(32, '0'), frametest::kMidWord, offset, rng);
      EXPECT_EQ(Decode(t), last.Value) << t.name;
      EXPECT_EQ(BitPosition(State.Reader) - start, last.Length) << t.name;
    }
  }
}

// Slot i of an index holds the first entry whose code does not exceed the
// slot's largest window. Where no code is longer than k, that entry's code is
// a prefix of the slot's k bits, so it is the codeword of every window in it.
TEST(HuffmanTables, EveryIndexSlotPointsAtTheEntryOfItsWindows) {
  int indexes = 0;
  for (const TableCase& t : AllTables()) {
    if (!t.index) continue;
    ++indexes;
    EXPECT_EQ(t.method == Method::IndexedScan, t.longest > t.k) << t.name;
    ASSERT_EQ(t.direct - kHuffTables.DirectPool, t.index - kHuffTables.IndexPool) << t.name;
    const uint64_t step = uint64_t{1} << (32 - t.k);
    for (uint32_t slot = 0; slot < (1u << t.k); ++slot) {
      const uint32_t top = uint32_t((slot + 1) * step - 1);
      int right = 0;
      while (top < t.table[right].Code) ++right;
      ASSERT_EQ(t.index[slot], right) << t.name << " slot " << slot;
      if (t.longest <= t.k) {
        const HuffEntry& e = t.table[right];
        const uint32_t windowBits = uint32_t(slot * step);
        EXPECT_EQ(windowBits >> (32 - e.Length), e.Code >> (32 - e.Length)) << t.name << " slot " << slot;
      }
    }
  }
  EXPECT_EQ(indexes, 5);
}

TEST(HuffmanTables, FastIndexesTileThePoolWithTheirWidths) {
  const int widths[8][2] = {{}, {}, {}, {}, {}, {}, {7, 7}, {8, 8}};
  const HuffTables& h = kHuffTables;
  std::vector<std::pair<const uint8_t*, size_t>> parts = {{h.Sv7ScfDiffIndex(), 64}};
  for (int c = 1; c <= 7; ++c) {
    for (int set = 0; set < 2; ++set) {
      EXPECT_EQ(kSv7SmpIndexWidth[c][set], widths[c][set]) << c << "/" << set;
      if (c >= kFirstIndexedSmpClass) parts.push_back({h.Sv7SmpIndex(c, set), size_t{1} << widths[c][set]});
    }
  }
  std::sort(parts.begin(), parts.end());
  const uint8_t* next = h.IndexPool;
  for (const auto& [p, n] : parts) {
    EXPECT_EQ(p, next);
    next = p + n;
  }
  EXPECT_EQ(next, h.IndexPool + kHuffIndexBytes);
}

}  // namespace
