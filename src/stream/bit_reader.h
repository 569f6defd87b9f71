// SPDX-License-Identifier: BSD-3-Clause
// The bit reader: every bit of a stream, header and frames alike, comes
// through here.
//
// The input sits in a ring of 16384 32-bit words (64 KiB). Each word is four
// input bytes read as a little-endian number, and bits are handed out from the
// top of each word down, so a field may straddle two words with its first bits
// at the bottom of the earlier one. The ring is refilled half (32 KiB) at a
// time as decoding moves on; a frame never advances the reader by more than
// half the ring, so refilling the half it left is always safe.
//
// These are the reader's plain operations, for the header and the frame loop;
// the frame parsers read through the faster local copy of frame/frame_bits.h.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// Entry n is 2^n - 1.
inline constexpr auto BitMask = [] {
  struct Masks {
    uint32_t m[33];
    constexpr uint32_t operator[](uint32_t n) const { return m[n]; }
  } masks{};
  for (int n = 0; n < 32; ++n) masks.m[n] = (uint32_t{1} << n) - 1;
  masks.m[32] = 0xFFFFFFFFu;
  return masks;
}();

// Reads up to n bytes from the source, completing short reads (as from a
// pipe) until everything is in, the input ends or a read fails (*failed, if
// given, then becomes true). With `pending` given, a source that has nothing
// yet but more to come (kReadPending) ends the read too, setting *pending.
// Returns the bytes stored.
uint32_t ReadBytes(const InputSource& source, void* dest, uint32_t n, bool* failed = nullptr,
                   bool* pending = nullptr);

// Starts a new stream on the reader's source: the next bit is the top bit of
// ring word 0, and nothing has been loaded yet.
void ResetBits(BitReader& r);

// The initial fill of a stream: loads the whole ring from the source and
// returns the number of input bytes it received, partial
// last word included, so that the header reader can tell an input too short
// to hold a header from one whose header merely reads as zeros. A source
// whose input is still to come gets the rest of the ring later.
uint32_t FillRing(BitReader& r);

// Starts the reader anew at stream bit `bit`, as a reset and the initial
// fill would start it there: the source must stand at the word that holds
// the bit (byte 4 * (bit / 32) of the stream). Positions count on from the
// stream's start, and the end of the stream data stays as it was known.
void PlaceBits(BitReader& r, uint64_t bit);

// Reloads the half of the ring (words 0..8191 or 8192..16383) holding startIdx
// with the next 32 KiB of input.
void RefillHalf(BitReader& r, int32_t startIdx);

// Loads what the fills asked for and the source did not have yet, as far as
// it has it now (for input pushed in pieces; see BitReader::LoadWordsLeft).
void TopUpRing(BitReader& r);

// The next 32 bits, first bit in bit 31, without consuming them.
inline uint32_t PeekBits32(const BitReader& r) {
  const uint32_t o = r.BitOffset;
  const uint32_t next = r.Ring[(uint32_t(r.WordIdx) + 1) & kRingMask];
  if (o == 0) return r.CurWord;
  if (o >= 32) return next;
  return (r.CurWord << o) | (next >> (32 - o));
}

// Consumes n bits (0..32) and returns them, first bit most significant.
inline uint32_t ReadBits(BitReader& r, uint32_t n) {
  const uint32_t o = r.BitOffset;
  if (o + n < 32) {
    r.BitOffset = o + n;
    // The shift reaches 32 for n = 0 at offset 0, hence the wider operand.
    return uint32_t(uint64_t{r.CurWord} >> (32 - o - n)) & BitMask[n];
  }
  const uint32_t old = r.CurWord;
  r.WordIdx = int32_t((uint32_t(r.WordIdx) + 1) & kRingMask);
  r.CurWord = r.Ring[r.WordIdx];
  const uint32_t rest = o + n - 32;
  r.BitOffset = rest;
  if (rest == 0) return old & BitMask[n];
  // When o is 32 (reset state) the old word contributes nothing.
  const uint32_t high = rest < 32 && o < 32 ? old << rest : 0;
  return (high | (r.CurWord >> (32 - rest))) & BitMask[n];
}

// Consumes n bits without looking at them; n stays below half the ring.
inline void SkipBits(BitReader& r, uint32_t n) {
  uint32_t offset = r.BitOffset;
  uint32_t idx = uint32_t(r.WordIdx);
  if (offset >= 32) {  // the reset state: offset 0 of the next word
    idx += 1;
    offset = 0;
  }
  const uint32_t total = offset + n;
  r.WordIdx = int32_t((idx + (total >> 5)) & kRingMask);
  r.CurWord = r.Ring[r.WordIdx];
  r.BitOffset = total & 31u;
}

// Bits consumed since the reset, modulo 2^32. A wrap of the ring is noticed as
// long as this is called at least once per half ring, which the frame loop
// guarantees by calling it for every frame.
inline uint32_t BitPosition(BitReader& r) {
  const uint32_t idx = uint32_t(r.WordIdx);
  if (idx < r.PosLastIdx) ++r.PosWraps;
  r.PosLastIdx = idx;
  return (r.PosWraps * uint32_t(kRingWords) + idx) * 32u + r.BitOffset;
}

// The number of the next bit to be read, counted from the stream's first
// input byte; unlike BitPosition it does not wrap and needs no regular calls.
// Bits the reader has taken from beyond the stream data (ring words no fill
// loaded) put it past StreamDataEndBits.
inline uint64_t StreamBitPosition(const BitReader& r) {
  uint32_t idx = uint32_t(r.WordIdx) & kRingMask;
  uint32_t offset = r.BitOffset;
  if (offset >= 32) {  // the reset state: the top bit of the next word
    idx = (idx + 1) & kRingMask;
    offset = 0;
  }
  const uint64_t word = r.HalfBase[idx / kRingHalfWords] + (idx % kRingHalfWords);
  return word * 32 + offset;
}

// The end of the stream data in bits, as far as it is known: the end that
// DataEnd gives, and the end of the input once a fill has met it. Until the
// input ends, the ring holds more input ahead of the reader than any frame
// takes, so a frame can only read past what was loaded once that is known.
// The stream is whole 32-bit words: the bytes of a last partial word are the
// end of that word in reading order, its beginning is missing, so the data
// end at the last whole word.
inline uint64_t StreamDataEndBits(const BitReader& r) {
  uint64_t end = r.DataEnd;
  if (r.InputEnded && r.BytesLoaded < end) end = r.BytesLoaded;
  return end >= (UINT64_MAX >> 3) ? UINT64_MAX : end / 4 * 32;
}

}  // namespace zorvex
