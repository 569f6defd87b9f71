#include "frame/huffman_tables.h"

void LoadHuffTable(HuffEntry* table, const HuffSource* source, int n) {
  for (int i = 0; i < n; ++i) {
    table[i].Code = source[i].Code;
    table[i].Length = source[i].Length;
  }
}

void PrepareHuffTable(HuffEntry* table, int n, int first) {
  for (int i = 0; i < n; ++i) {
    table[i].Value = int8_t(first + i);
    table[i].Code <<= 32 - table[i].Length;
  }
  // Insertion sort, largest code first; at most 63 entries, once per run.
  for (int i = 1; i < n; ++i) {
    const HuffEntry e = table[i];
    int j = i;
    for (; j > 0 && table[j - 1].Code < e.Code; --j) table[j] = table[j - 1];
    table[j] = e;
  }
}

void BuildHuffIndex(uint8_t* index, int size, const HuffEntry* table, int n) {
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

namespace {

void MakeTable(HuffEntry* table, const HuffCodeList& list) {
  LoadHuffTable(table, list.Codes, list.Count);
  PrepareHuffTable(table, list.Count, list.First);
}



}  // namespace

void BuildHuffTablesSV4() {
  DecoderState& s = State;
  MakeTable(s.Sv46ClassIdx16, Sv46ClassIdx16List);
  MakeTable(s.Sv46ClassIdx8, Sv46ClassIdx8List);
  MakeTable(s.Sv46ClassIdx4, Sv46ClassIdx4List);
  MakeTable(s.Sv46ScfPat, Sv46ScfPatList);
  MakeTable(s.Sv46ScfDiff, Sv46ScfDiffList);
  for (int c = 1; c <= 7; ++c) MakeTable(s.Sv46Smp[c], Sv46SmpList[c]);
}

// The slot's starting entry is the codeword of every window in the slot when
// its code is at most k bits long: that code is then no larger than the
// slot's smallest window, and every entry before it is larger than the
// slot's largest window.
void BuildHuffDirect(uint16_t* direct, const uint8_t* index, int k, const HuffEntry* table) {
  for (int slot = 0; slot < 1 << k; ++slot) {
    const HuffEntry& e = table[index[slot]];
    direct[slot] = e.Length <= k ? uint16_t(uint8_t(e.Value) << 8 | e.Length) : 0;
  }
}

void UnpackSmpValue(int samplesPerCode, int value, int8_t* samples) {
  if (samplesPerCode == 1) {
    samples[0] = int8_t(value);
  } else if (samplesPerCode == 2) {
    samples[0] = int8_t(value % 5 - 2);
    samples[1] = int8_t(value / 5 - 2);
  } else {
    samples[0] = int8_t(value % 3 - 1);
    samples[1] = int8_t(value / 3 % 3 - 1);
    samples[2] = int8_t(value / 9 - 1);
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
void BuildHuffMulti(uint64_t* multi, const HuffEntry* table, int samplesPerCode) {
  constexpr uint32_t kBits = kSmpMultiBits;
  static_assert(kBits >= 10, "a key must hold the longest code of classes 1 to 5 whole");
  constexpr uint32_t kKeys = 1u << kBits;
  uint16_t first[kKeys];  // value byte << 8 | length of each key's first code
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
    uint64_t packed = 0;
    while (used < kBits && samples + samplesPerCode <= kSmpMultiSamples) {
      const uint32_t code = first[(key << used) & (kKeys - 1)];
      const uint32_t length = code & 0xFFu;
      if (used + length > kBits) break;
      used += length;
      int8_t values[3];
      UnpackSmpValue(samplesPerCode, int8_t(code >> 8), values);
      for (int i = 0; i < samplesPerCode; ++i) packed |= uint64_t(uint8_t(values[i])) << (16 + 8 * samples++);
    }
    multi[key] = packed | uint64_t(samples) << 8 | used;
  }
}

void BuildHuffTablesSV7() {
  DecoderState& s = State;
  LoadHuffTable(s.Sv7ClassDiff, Sv7ClassDiffList.Codes, Sv7ClassDiffList.Count);
  LoadHuffTable(s.Sv7ScfPat, Sv7ScfPatList.Codes, Sv7ScfPatList.Count);
  LoadHuffTable(s.Sv7ScfDiff, Sv7ScfDiffList.Codes, Sv7ScfDiffList.Count);
  for (int c = 1; c <= 7; ++c)
    for (int set = 0; set < 2; ++set)
      LoadHuffTable(s.Sv7Smp[c][set], Sv7SmpList[c][set].Codes, Sv7SmpList[c][set].Count);

  PrepareHuffTable(s.Sv7ClassDiff, Sv7ClassDiffList.Count, Sv7ClassDiffList.First);
  PrepareHuffTable(s.Sv7ScfPat, Sv7ScfPatList.Count, Sv7ScfPatList.First);
  PrepareHuffTable(s.Sv7ScfDiff, Sv7ScfDiffList.Count, Sv7ScfDiffList.First);
  for (int c = 1; c <= 7; ++c)
    for (int set = 0; set < 2; ++set)
      PrepareHuffTable(s.Sv7Smp[c][set], Sv7SmpList[c][set].Count, Sv7SmpList[c][set].First);

  uint8_t* pool = s.HuffIndexPool;
  BuildHuffIndex(pool, 1 << Sv7ScfDiffIndexWidth, s.Sv7ScfDiff, Sv7ScfDiffList.Count);
  BuildHuffDirect(s.HuffDirectPool + (pool - s.HuffIndexPool), pool, Sv7ScfDiffIndexWidth, s.Sv7ScfDiff);
  s.Sv7ScfDiffIndex = pool;
  pool += 1 << Sv7ScfDiffIndexWidth;
  for (int c = 1; c <= 7; ++c) {
    for (int set = 0; set < 2; ++set) {
      const int k = Sv7SmpIndexWidth[c][set];
      BuildHuffIndex(pool, 1 << k, s.Sv7Smp[c][set], Sv7SmpList[c][set].Count);
      BuildHuffDirect(s.HuffDirectPool + (pool - s.HuffIndexPool), pool, k, s.Sv7Smp[c][set]);
      s.Sv7SmpIndex[c][set] = pool;
      s.Sv7SmpIndexBits[c][set] = uint8_t(k);
      pool += 1 << k;
    }
  }
  // Complete codes of at most k bits leave no slot for the search.
  uint8_t index[1 << 9];
  BuildHuffIndex(index, 1 << 9, s.Sv7ClassDiff, Sv7ClassDiffList.Count);
  BuildHuffDirect(s.Sv7ClassDiffDirect, index, 9, s.Sv7ClassDiff);
  BuildHuffIndex(index, 1 << 3, s.Sv7ScfPat, Sv7ScfPatList.Count);
  BuildHuffDirect(s.Sv7ScfPatDirect, index, 3, s.Sv7ScfPat);
  for (int c = 1; c <= 5; ++c)
    for (int set = 0; set < 2; ++set) BuildHuffMulti(s.Sv7SmpMulti[c - 1][set], s.Sv7Smp[c][set], c == 1 ? 3 : c == 2 ? 2 : 1);
  static_assert(kHuffIndexBytes == 64 + 64 + 512 + 128 + 1024 + 16 + 32 + 16 + 32 + 64 + 256 +
                                       128 + 128 + 256 + 256,
                "the pool holds exactly the fifteen indexes");
}
