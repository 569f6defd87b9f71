// SPDX-License-Identifier: BSD-3-Clause
// Huffman decoding tables, built from the code lists at compile time and
// shared read-only by every decoder.
//
// A prepared table holds its codes left-justified and sorted largest first, so
// the codeword of a window W is the first entry whose code is <= W: every code
// list is a complete prefix code, and the all-zeros codeword, last in every
// table, stops every search. A fast index maps the top k bits of W to the entry
// at which that search would start for the largest window of the slot.
#pragma once

#include <cstdint>

#include "format/huffman_codes.h"

namespace zorvex {

// One decoding entry of a Huffman table: the codeword left-justified (first
// bit in bit 31), the value it stands for, and its length in bits.
struct HuffEntry {
  uint32_t Code;
  int8_t Value;
  uint8_t Length;
};

// Entry count of the largest sample table.
constexpr int kMaxSmpEntries = 63;
// A window needs kLongestCode (format/huffman_codes.h) valid bits for a
// linear search over an arbitrary table.
static_assert(kLongestCode == 14, "the readers' windows are sized for codewords of up to 14 bits");

// Widths k of the SV7 fast indexes. A table whose codes are at most k bits
// long decodes in one access. The sample tables of classes 6 and 7 in set 1
// have rare codes of up to 13 and 14 bits and are searched on from a 7- and an
// 8-bit index instead. The sample tables of classes 1 to 5 have none: they
// decode through their multi-codeword tables.
constexpr uint32_t kSv7ScfDiffIndexWidth = 6;
inline constexpr uint8_t kSv7SmpIndexWidth[8][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0},
                                                   {0, 0}, {0, 0}, {7, 7}, {8, 8}};
constexpr int kFirstIndexedSmpClass = 6;
// All five fast indexes of the SV7 set, in one pool.
constexpr int kHuffIndexBytes = 832;

// Key width of the multi-codeword tables, and the most samples one entry holds.
constexpr int kSmpMultiBits = 10;
constexpr int kSmpMultiSamples = 6;
// Where an entry keeps its sample count, its first five samples and its
// sixth (see Sv7SmpMulti).
constexpr int kSmpMultiCountShift = 29;
constexpr int kSmpMultiSampleShift = 9;
constexpr int kSmpMultiSixthShift = 6;

struct HuffTables {
  HuffEntry Sv7ClassDiff[10];
  HuffEntry Sv7ScfPat[4];
  HuffEntry Sv7ScfDiff[16];
  HuffEntry Sv7Smp[8][2][kMaxSmpEntries];  // [class 1..7][table set]
  HuffEntry Sv46ClassIdx16[16];
  HuffEntry Sv46ClassIdx8[8];
  HuffEntry Sv46ClassIdx4[4];
  HuffEntry Sv46ScfPat[8];
  HuffEntry Sv46ScfDiff[13];
  HuffEntry Sv46Smp[8][kMaxSmpEntries];  // [class 1..7]
  // The fast indexes of the SV7 set, and where each one starts in the pool.
  uint8_t IndexPool[kHuffIndexBytes];
  uint16_t Sv7ScfDiffIndexAt;
  uint16_t Sv7SmpIndexAt[8][2];
  // Beside every index slot, the entry it decodes to outright: value byte << 8
  // | length, or 0 where the slot holds longer codes and needs the search.
  uint16_t DirectPool[kHuffIndexBytes];
  // Classes 1 to 5, both sets: the samples of the whole codewords that the
  // next kSmpMultiBits bits begin with, at most six, as two's complement
  // numbers: samples 0..4 in 4 bits each at bits 9 + 4i .. 12 + 4i (every
  // sample of these classes lies in -7..7), sample 5 in 3 bits at 6..8 (an
  // entry ends before a codeword whose sample there would not fit), the
  // sample count in bits 29..31, where one shift takes it out, the
  // codewords' total length in bits 0..3 and bits 4 and 5 clear, so that a
  // 64-bit shift by the entry itself, which takes its low six bits, moves
  // the codewords out. 4 KiB per table, so that the ten tables a frame may
  // use stay close to the first-level cache.
  uint32_t Sv7SmpMulti[5][2][1 << kSmpMultiBits];
  // For each key of these tables, the length of the codewords of its entry
  // that hold its first r samples, r = 1..4, in bits 4(r - 1) .. 4r - 1 (the
  // whole length where the entry holds fewer), so that a band can end inside
  // an entry: a band that needs fewer samples than an entry holds needs at
  // most four, a whole number of codewords. 2 KiB per table, read once per
  // band.
  uint16_t Sv7SmpPrefixLength[5][2][1 << kSmpMultiBits];
  // The class difference and scale-factor pattern codes outright from their
  // longest code's width of bits (9 and 3): value byte << 8 | length.
  uint16_t Sv7ClassDiffDirect[1 << 9];
  uint16_t Sv7ScfPatDirect[1 << 3];

  const uint8_t* Sv7ScfDiffIndex() const { return IndexPool + Sv7ScfDiffIndexAt; }
  const uint16_t* Sv7ScfDiffDirect() const { return DirectPool + Sv7ScfDiffIndexAt; }
  // Classes 6 and 7.
  const uint8_t* Sv7SmpIndex(int cls, int set) const { return IndexPool + Sv7SmpIndexAt[cls][set]; }
  const uint16_t* Sv7SmpDirect(int cls, int set) const { return DirectPool + Sv7SmpIndexAt[cls][set]; }
};

// The tables of both stream families, made by BuildHuffTablesSV4 and
// BuildHuffTablesSV7 when the program is compiled.
extern const HuffTables kHuffTables;

// The samples of a class 1 or 2 codeword value, earlier samples in the low
// digits: v = a + 3b + 9c (three of -1..1) and v = a + 5b (two of -2..2).
constexpr void UnpackSmpValue(int samplesPerCode, int value, int8_t* samples) {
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

}  // namespace zorvex
