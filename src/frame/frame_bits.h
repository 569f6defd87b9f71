// SPDX-License-Identifier: BSD-3-Clause
// The frame parsers' local copy of the bit reader.
//
// A frame has thousands of fields. The parsers take the reader's position into
// this small value, which the compiler keeps in registers, read the whole frame
// through it and store the position back once at the end. Buf holds the
// upcoming bits from bit 63 down, Avail of them valid and zeros after them;
// whole ring words are or-ed in below the valid bits. Each step first tops Buf
// up from the count it already knows and then shifts out what it read, so the
// chain from one codeword to the next is a shift, a table load and a shift:
// the top-up does not wait for the table entry.
//
// A step reads at most 16 bits and tops up to at least 33 beforehand, so every
// step starts with at least 17 valid bits, enough for any key or codeword here.
// Where the fields of a step are known to be short, one top-up serves several
// of them (TakeField, TakeDirectCode), and the loop that takes them tops up
// once more where it ends. The sample section reads through a position of its
// own (see read_samples.h) and hands a topped-up reader back.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "frame/huffman_tables.h"
#include "format/ring_geometry.h"
#include "util/vector.h"

namespace zorvex {

struct FrameBits {
  uint64_t Buf;
  uint32_t Avail;
  uint32_t Next;  // ring index of the next word to load, not yet masked
  const uint32_t* Ring;
};

// Loads the next word when at most 32 bits are left: Avail becomes 33..64.
// A select rather than a branch: when a word runs out is unpredictable.
ZORVEX_INLINE void TopUp(FrameBits& b) {
  const uint64_t word = b.Ring[b.Next & kRingMask];
  const uint64_t load = uint64_t{0} - uint64_t(b.Avail <= 32);
  b.Buf |= (word << ((32 - b.Avail) & 63)) & load;
  b.Next += uint32_t(load & 1);
  b.Avail += uint32_t(load & 32);
}

ZORVEX_INLINE void ShiftOut(FrameBits& b, uint32_t n) {
  b.Buf <<= n;
  b.Avail -= n;
}

// Takes over the reader's position. The reset state (offset 32 before word 0)
// is the same position as offset 0 of word 0.
ZORVEX_INLINE FrameBits LoadFrameBits(const BitReader& r) {
  uint32_t idx = uint32_t(r.WordIdx) & kRingMask;
  uint32_t offset = r.BitOffset;
  uint32_t word = r.CurWord;
  if (offset >= 32) {
    idx = (idx + 1) & kRingMask;
    offset = 0;
    word = r.Ring[idx];
  }
  FrameBits b{uint64_t(word) << (32 + offset), 32 - offset, idx + 1, r.Ring};
  TopUp(b);
  return b;
}

// Gives the reader the position of the first bit not consumed: Next words
// minus what is left.
ZORVEX_INLINE void StoreFrameBits(BitReader& r, const FrameBits& b) {
  const uint32_t bit = b.Next * 32 - b.Avail;
  const uint32_t idx = (bit >> 5) & kRingMask;
  r.WordIdx = int32_t(idx);
  r.CurWord = r.Ring[idx];
  r.BitOffset = bit & 31u;
}

// An unsigned field of n bits, n = 1..16, first bit most significant.
ZORVEX_INLINE uint32_t ReadField(FrameBits& b, uint32_t n) {
  const uint32_t v = uint32_t(b.Buf >> (64 - n));
  TopUp(b);
  ShiftOut(b, n);
  return v;
}

// The same where the caller's top-up has left the bits of several fields,
// which are then taken without one each.
ZORVEX_INLINE uint32_t TakeField(FrameBits& b, uint32_t n) {
  const uint32_t v = uint32_t(b.Buf >> (64 - n));
  ShiftOut(b, n);
  return v;
}

template <uint32_t K>
ZORVEX_INLINE int TakeDirectCode(FrameBits& b, const uint16_t* direct) {
  const uint32_t e = direct[b.Buf >> (64 - K)];
  ShiftOut(b, e & 0xFFu);
  return int8_t(e >> 8);
}

// A code from a direct table of K-bit slots that holds every code outright
// (value byte << 8 | length).
template <uint32_t K>
ZORVEX_INLINE int ReadDirectCode(FrameBits& b, const uint16_t* direct) {
  const uint32_t e = direct[b.Buf >> (64 - K)];
  TopUp(b);
  ShiftOut(b, e & 0xFFu);
  return int8_t(e >> 8);
}

// A code by the linear search over a prepared table: the first entry whose
// code does not exceed the upcoming bits.
ZORVEX_INLINE int ReadLinearCode(FrameBits& b, const HuffEntry* table) {
  const uint32_t w = uint32_t(b.Buf >> 32);
  const HuffEntry* e = table;
  while (w < e->Code) ++e;
  TopUp(b);
  ShiftOut(b, e->Length);
  return e->Value;
}

// The entry (value << 8 | length) of the code at the top of `bits`, through
// the direct entries of a K-bit index. Scan: the table has codes longer than
// K, whose slots hold 0 and send the search on from the index's entry.
template <uint32_t K, bool Scan>
ZORVEX_INLINE uint32_t IndexedEntry(uint64_t bits, const uint16_t* direct, const HuffEntry* table,
                                    const uint8_t* index) {
  uint32_t e = direct[bits >> (64 - K)];
  if (Scan && e == 0) {
    const uint32_t w = uint32_t(bits >> 32);
    const HuffEntry* p = table + index[w >> (32 - K)];
    while (w < p->Code) ++p;
    e = uint32_t(uint8_t(p->Value)) << 8 | p->Length;
  }
  return e;
}

// A code through the direct entries of a K-bit index, after a top-up the
// caller has done.
template <uint32_t K, bool Scan>
ZORVEX_INLINE int ReadIndexedCode(FrameBits& b, const uint16_t* direct, const HuffEntry* table,
                                  const uint8_t* index) {
  const uint32_t e = IndexedEntry<K, Scan>(b.Buf, direct, table, index);
  ShiftOut(b, e & 0xFFu);
  return int8_t(e >> 8);
}

}  // namespace zorvex
