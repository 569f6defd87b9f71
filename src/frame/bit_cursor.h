// A local copy of the bit reader's position for the frame parsers' loops.
//
// The parsers read thousands of fields per frame. Copying the current word,
// its offset and the ring index into a small value that the compiler keeps in
// registers, and writing it back to the reader once a section is done, turns
// every field into a few shifts and masks. The semantics are exactly those of
// PeekBits32, SkipBits, ReadBits and ReadBit.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "stream/bit_reader.h"

struct BitCursor {
  uint32_t Word;    // copy of Ring[Idx]
  uint32_t Offset;  // bits of Word consumed, 0..31
  uint32_t Idx;     // ring index of Word
};

#define ZORVEX_INLINE inline __attribute__((always_inline))

// Takes over the reader's position. The reset state (offset 32 before word 0)
// is turned into the same position expressed as offset 0 of word 0, so that
// all shifts below stay within 0..31.
ZORVEX_INLINE BitCursor LoadCursor() {
  const DecoderState& s = State;
  BitCursor c{s.CurWord, s.BitOffset, uint32_t(s.WordIdx) & kRingMask};
  if (c.Offset >= 32) {
    c.Idx = (uint32_t(s.WordIdx) + 1) & kRingMask;
    c.Word = s.Ring[c.Idx];
    c.Offset = 0;
  }
  return c;
}

ZORVEX_INLINE void StoreCursor(const BitCursor& c) {
  DecoderState& s = State;
  s.CurWord = c.Word;
  s.BitOffset = c.Offset;
  s.WordIdx = int32_t(c.Idx);
}

// The upcoming bits, first bit in bit 31. Only the leading maxLen bits are
// valid: the following ring word is or-ed in only when the current word has
// fewer than maxLen bits left, which is all a code of at most maxLen bits
// needs to be decoded exactly.
ZORVEX_INLINE uint32_t PeekWindow(const BitCursor& c, uint32_t maxLen) {
  uint32_t w = c.Word << c.Offset;
  if (c.Offset > 32 - maxLen) w |= State.Ring[(c.Idx + 1) & kRingMask] >> (32 - c.Offset);
  return w;
}

// Advances by n bits, n = 0..32.
ZORVEX_INLINE void SkipCursorBits(BitCursor& c, uint32_t n) {
  const uint32_t total = c.Offset + n;
  if (total >= 32) {
    c.Idx = (c.Idx + 1) & kRingMask;
    c.Word = State.Ring[c.Idx];
  }
  c.Offset = total & 31u;
}

// Consumes n bits, n = 0..16, as an unsigned number, first bit most significant.
ZORVEX_INLINE uint32_t ReadCursorBits(BitCursor& c, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t v = PeekWindow(c, n) >> (32 - n);
  SkipCursorBits(c, n);
  return v;
}

ZORVEX_INLINE uint32_t ReadCursorBit(BitCursor& c) {
  const uint32_t bit = (c.Word >> (31 - c.Offset)) & 1u;
  SkipCursorBits(c, 1);
  return bit;
}
