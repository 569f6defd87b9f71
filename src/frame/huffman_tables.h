// Huffman decoding tables, built once at start-up from the code lists, and
// the three ways of decoding a codeword against the upcoming bits.
//
// A prepared table holds its codes left-justified and sorted largest first, so
// the codeword of a window W is the first entry whose code is <= W: every code
// list is a complete prefix code, and the all-zeros codeword, last in every
// table, stops every search. A fast index maps the top k bits of W to the entry
// at which that search would start for the largest window of the slot.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "frame/bit_cursor.h"
#include "frame/huffman_codes.h"

// The longest codeword of any table; a window needs this many valid bits for
// a linear search over an arbitrary table.
constexpr uint32_t kLongestCode = 14;

// Widths k of the SV7 fast indexes. A table whose codes are at most k bits
// long decodes in one access. The sample tables of classes 6 and 7 in set 1
// have rare codes of up to 13 and 14 bits and are searched on from a 7- and an
// 8-bit index instead.
constexpr uint32_t Sv7ScfDiffIndexWidth = 6;
inline constexpr uint8_t Sv7SmpIndexWidth[8][2] = {{0, 0}, {6, 9}, {7, 10}, {4, 5},
                                                   {4, 5}, {6, 8}, {7, 7},  {8, 8}};

void LoadHuffTable(HuffEntry* table, const HuffSource* source, int n);
void PrepareHuffTable(HuffEntry* table, int n, int first);
void BuildHuffIndex(uint8_t* index, int size, const HuffEntry* table, int n);
// The direct entries beside a k-bit index (see HuffDirectPool).
void BuildHuffDirect(uint16_t* direct, const uint8_t* index, int k, const HuffEntry* table);
// The multi-codeword table of a class 1 to 5 sample table (see Sv7SmpMulti);
// samplesPerCode is 3 for class 1, 2 for class 2 and 1 above.
void BuildHuffMulti(uint64_t* multi, const HuffEntry* table, int samplesPerCode);
// Most samples one entry of Sv7SmpMulti holds.
constexpr int kSmpMultiSamples = 6;
// The samples of a class 1 or 2 codeword value, earlier samples in the low
// digits: v = a + 3b + 9c (three of -1..1) and v = a + 5b (two of -2..2).
void UnpackSmpValue(int samplesPerCode, int value, int8_t* samples);

void BuildHuffTablesSV4();
void BuildHuffTablesSV7();

// Decoding at a parser's local cursor. maxLen is the table's longest code (or
// anything larger, up to kLongestCode); k the width of the fast index.
ZORVEX_INLINE int32_t DecodeLinearAt(BitCursor& c, const HuffEntry* table, uint32_t maxLen) {
  const uint32_t w = PeekWindow(c, maxLen);
  const HuffEntry* e = table;
  while (w < e->Code) ++e;
  SkipCursorBits(c, e->Length);
  return e->Value;
}

// Exact for tables whose longest code has at most k bits: the slot then
// determines the codeword.
ZORVEX_INLINE int32_t DecodeIndexedAt(BitCursor& c, const HuffEntry* table, const uint8_t* index,
                                      uint32_t k) {
  const uint32_t w = PeekWindow(c, k);
  const HuffEntry& e = table[index[w >> (32 - k)]];
  SkipCursorBits(c, e.Length);
  return e.Value;
}

// For tables with codes longer than k: the slot only shortens the search.
ZORVEX_INLINE int32_t DecodeIndexedScanAt(BitCursor& c, const HuffEntry* table,
                                          const uint8_t* index, uint32_t k) {
  const uint32_t w = PeekWindow(c, kLongestCode);
  const HuffEntry* e = table + index[w >> (32 - k)];
  while (w < e->Code) ++e;
  SkipCursorBits(c, e->Length);
  return e->Value;
}

// The same decoders on the bit reader itself.
inline int32_t HuffDecodeLinear(const HuffEntry* table) {
  BitCursor c = LoadCursor();
  const int32_t v = DecodeLinearAt(c, table, kLongestCode);
  StoreCursor(c);
  return v;
}

inline int32_t HuffDecodeIndexed(const HuffEntry* table, const uint8_t* index, int k) {
  BitCursor c = LoadCursor();
  const int32_t v = DecodeIndexedAt(c, table, index, uint32_t(k));
  StoreCursor(c);
  return v;
}

inline int32_t HuffDecodeIndexedScan(const HuffEntry* table, const uint8_t* index, int k) {
  BitCursor c = LoadCursor();
  const int32_t v = DecodeIndexedScanAt(c, table, index, uint32_t(k));
  StoreCursor(c);
  return v;
}
