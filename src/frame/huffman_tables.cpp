// SPDX-License-Identifier: BSD-3-Clause
#include "frame/huffman_tables.h"

namespace zorvex {

namespace {

constexpr void LoadHuffTable(HuffEntry* table, const HuffSource* source, int n) {
  for (int i = 0; i < n; ++i) {
    table[i].Code = source[i].Code;
    table[i].Length = source[i].Length;
  }
}

constexpr void PrepareHuffTable(HuffEntry* table, int n, int first) {
  for (int i = 0; i < n; ++i) {
    table[i].Value = int8_t(first + i);
    table[i].Code <<= 32 - table[i].Length;
  }
  // Insertion sort, largest code first; at most 63 entries.
  for (int i = 1; i < n; ++i) {
    const HuffEntry e = table[i];
    int j = i;
    for (; j > 0 && table[j - 1].Code < e.Code; --j) table[j] = table[j - 1];
    table[j] = e;
  }
}

constexpr void BuildHuffIndex(uint8_t* index, int size, const HuffEntry* table, int n) {
  const uint64_t step = (uint64_t{1} << 32) / uint64_t(size);
  // Slots ascend while the entries' codes descend, so one walk up from the
  // all-zeros entry finds, for each slot, the first entry whose code does not
  // exceed the slot's largest window.
  int j = n;
  for (int i = 0; i < size; ++i) {
    const uint32_t t = uint32_t((uint64_t(i) + 1) * step - 1);
    while (j > 0 && t >= table[j - 1].Code) --j;
    index[i] = uint8_t(j);
  }
}

// The slot's starting entry is the codeword of every window in the slot when
// its code is at most k bits long: that code is then no larger than the
// slot's smallest window, and every entry before it is larger than the
// slot's largest window.
constexpr void BuildHuffDirect(uint16_t* direct, const uint8_t* index, int k, const HuffEntry* table) {
  for (int slot = 0; slot < 1 << k; ++slot) {
    const HuffEntry& e = table[index[slot]];
    direct[slot] = e.Length <= k ? uint16_t(uint8_t(e.Value) << 8 | e.Length) : 0;
  }
}

// Every code of classes 1 to 5 has at most 10 bits, fewer than a key has, so
// the first codeword of a key is always complete; the next ones are taken
// while they also end inside the key (a code that fits in the bits known is
// determined by them, see BuildHuffDirect) and their samples still fit.
//
// The first codeword of every key comes from one walk over the keys: keys
// ascend while the sorted codes descend. A later codeword of a key is the
// first codeword of the key's remaining bits followed by zeros.
//
// The lengths of each entry's first codewords go to prefix.
constexpr void BuildHuffMulti(uint32_t* multi, uint16_t* prefix, const HuffEntry* table, int samplesPerCode) {
  constexpr uint32_t kBits = kSmpMultiBits;
  static_assert(kBits >= 10, "a key must hold the longest code of classes 1 to 5 whole");
  constexpr uint32_t kKeys = 1u << kBits;
  uint16_t first[kKeys] = {};  // value byte << 8 | length of each key's first code
  const HuffEntry* e = table;
  while (e->Code != 0) ++e;  // the all-zeros code, which the smallest key begins with
  for (uint32_t key = 0; key < kKeys; ++key) {
    const uint32_t w = key << (32 - kBits);
    while (e != table && w >= (e - 1)->Code) --e;
    first[key] = uint16_t(uint8_t(e->Value) << 8 | e->Length);
  }
  for (uint32_t key = 0; key < kKeys; ++key) {
    uint32_t used = 0;
    int samples = 0;
    uint32_t packed = 0;
    uint32_t lengthAfter[kSmpMultiSamples + 1] = {};  // of the first c codewords
    int codes = 0;
    while (used < kBits && samples + samplesPerCode <= kSmpMultiSamples) {
      const uint32_t code = first[(key << used) & (kKeys - 1)];
      const uint32_t length = code & 0xFFu;
      if (used + length > kBits) break;
      int8_t values[3] = {};
      UnpackSmpValue(samplesPerCode, int8_t(code >> 8), values);
      // The sixth sample has three bits.
      if (samples + samplesPerCode == kSmpMultiSamples && (values[samplesPerCode - 1] < -4 || values[samplesPerCode - 1] > 3))
        break;
      used += length;
      lengthAfter[++codes] = used;
      for (int i = 0; i < samplesPerCode; ++i, ++samples)
        packed |= samples < 5 ? (uint32_t(values[i]) & 15u) << (kSmpMultiSampleShift + 4 * samples)
                              : (uint32_t(values[i]) & 7u) << kSmpMultiSixthShift;
    }
    multi[key] = packed | uint32_t(samples) << kSmpMultiCountShift | used;
    // A band that ends inside an entry needs a whole number of its codewords
    // and fewer samples than it holds: at most four, as an entry of one
    // sample per codeword holds at most five (no code of classes 3 to 5 is
    // shorter than two bits) and the others at most six. Field r - 1 holds
    // the length of the codewords among the first r samples.
    if (samplesPerCode == 1 && samples > 5) throw "an entry of six codewords";
    uint32_t lengths = 0;
    for (int r = 1; r <= 4; ++r) {
      const int whole = r / samplesPerCode < codes ? r / samplesPerCode : codes;
      lengths |= lengthAfter[whole] << (4 * (r - 1));
    }
    prefix[key] = uint16_t(lengths);
  }
}

constexpr void MakeTable(HuffEntry* table, const HuffCodeList& list) {
  LoadHuffTable(table, list.Codes, list.Count);
  PrepareHuffTable(table, list.Count, list.First);
}

constexpr void BuildHuffTablesSV4(HuffTables& t) {
  MakeTable(t.Sv46ClassIdx16, Sv46ClassIdx16List);
  MakeTable(t.Sv46ClassIdx8, Sv46ClassIdx8List);
  MakeTable(t.Sv46ClassIdx4, Sv46ClassIdx4List);
  MakeTable(t.Sv46ScfPat, Sv46ScfPatList);
  MakeTable(t.Sv46ScfDiff, Sv46ScfDiffList);
  for (int c = 1; c <= 7; ++c) MakeTable(t.Sv46Smp[c], Sv46SmpList[c]);
}

// The SV7 set: all tables loaded and prepared, then the five indexes with
// their direct entries, carved out of one pool, then the tables that decode
// the short codes of the first sections and several sample codes at once.
constexpr void BuildHuffTablesSV7(HuffTables& t) {
  MakeTable(t.Sv7ClassDiff, Sv7ClassDiffList);
  MakeTable(t.Sv7ScfPat, Sv7ScfPatList);
  MakeTable(t.Sv7ScfDiff, Sv7ScfDiffList);
  for (int c = 1; c <= 7; ++c)
    for (int set = 0; set < 2; ++set) MakeTable(t.Sv7Smp[c][set], Sv7SmpList[c][set]);

  uint16_t at = 0;
  BuildHuffIndex(t.IndexPool + at, 1 << kSv7ScfDiffIndexWidth, t.Sv7ScfDiff, Sv7ScfDiffList.Count);
  BuildHuffDirect(t.DirectPool + at, t.IndexPool + at, kSv7ScfDiffIndexWidth, t.Sv7ScfDiff);
  t.Sv7ScfDiffIndexAt = at;
  at += 1 << kSv7ScfDiffIndexWidth;
  for (int c = kFirstIndexedSmpClass; c <= 7; ++c) {
    for (int set = 0; set < 2; ++set) {
      const int k = kSv7SmpIndexWidth[c][set];
      BuildHuffIndex(t.IndexPool + at, 1 << k, t.Sv7Smp[c][set], Sv7SmpList[c][set].Count);
      BuildHuffDirect(t.DirectPool + at, t.IndexPool + at, k, t.Sv7Smp[c][set]);
      t.Sv7SmpIndexAt[c][set] = at;
      at += uint16_t(1 << k);
    }
  }
  // Complete codes of at most k bits leave no slot for the search.
  uint8_t index[1 << 9] = {};
  BuildHuffIndex(index, 1 << 9, t.Sv7ClassDiff, Sv7ClassDiffList.Count);
  BuildHuffDirect(t.Sv7ClassDiffDirect, index, 9, t.Sv7ClassDiff);
  BuildHuffIndex(index, 1 << 3, t.Sv7ScfPat, Sv7ScfPatList.Count);
  BuildHuffDirect(t.Sv7ScfPatDirect, index, 3, t.Sv7ScfPat);
  for (int c = 1; c <= 5; ++c)
    for (int set = 0; set < 2; ++set)
      BuildHuffMulti(t.Sv7SmpMulti[c - 1][set], t.Sv7SmpPrefixLength[c - 1][set], t.Sv7Smp[c][set],
                     c == 1 ? 3 : c == 2 ? 2 : 1);
}

constexpr HuffTables MakeHuffTables() {
  HuffTables t{};
  BuildHuffTablesSV4(t);
  BuildHuffTablesSV7(t);
  return t;
}

static_assert(kHuffIndexBytes == 64 + 128 + 128 + 256 + 256, "the pool holds exactly the five indexes");

}  // namespace

extern constexpr HuffTables kHuffTables = MakeHuffTables();

}  // namespace zorvex
