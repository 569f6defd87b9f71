// The bit reader: every bit of a stream, header and frames alike, comes
// through here.
//
// The input sits in a ring of 16384 32-bit words (64 KiB). Each word is four
// file bytes read as a little-endian number, and bits are handed out from the
// top of each word down, so a field may straddle two words with its first bits
// at the bottom of the earlier one. The ring is refilled half (32 KiB) at a
// time as decoding moves on; a frame never advances the reader by more than
// half the ring, so refilling the half it left is always safe.
//
// The reader's fields live in DecoderState. The operations are small inline
// functions so that parsers compile to shifts and masks with no per-bit calls.
#pragma once

#include <cstdint>

#include "decoder_state.h"

constexpr uint32_t kRingMask = kRingWords - 1;

// Reads up to 4 * nwords bytes into dest, completing short reads (as from a
// pipe) until everything is in, the input ends or a read fails. Returns the
// number of whole words stored. Ring words the read leaves unloaded are zeroed,
// so that no stale input of an earlier stream can ever be decoded as this one.
uint32_t ReadWords(int fd, uint32_t* dest, uint32_t nwords);

// The same loop for n bytes; returns the bytes read. Nothing is zeroed.
uint32_t ReadBytes(int fd, void* dest, uint32_t n);

// The initial fill of a stream: loads the whole ring from fd (as ReadWords
// does) and returns the number of input bytes it received, partial last word
// included, so that the header reader can tell an input too short to hold a
// header from one whose header merely reads as zeros.
uint32_t FillRing(int fd);

// Reloads the half of the ring (words 0..8191 or 8192..16383) holding startIdx.
void RefillHalf(int fd, int32_t startIdx);

// Starts a new stream: the next bit is the top bit of ring word 0.
inline void ResetBits() {
  DecoderState& s = State;
  s.WordIdx = -1;
  s.BitOffset = 32;
  s.CurWord = 0;
  s.PosLastIdx = 0;
  s.PosWraps = 0;
  for (int n = 0; n < 32; ++n) s.BitMask[n] = (uint32_t{1} << n) - 1;
  s.BitMask[32] = 0xFFFFFFFFu;
}

// The next 32 bits, first bit in bit 31, without consuming them.
inline uint32_t PeekBits32() {
  const DecoderState& s = State;
  const uint32_t o = s.BitOffset;
  const uint32_t next = s.Ring[(uint32_t(s.WordIdx) + 1) & kRingMask];
  if (o == 0) return s.CurWord;
  if (o >= 32) return next;
  return (s.CurWord << o) | (next >> (32 - o));
}

// Consumes n bits (0..32) and returns them, first bit most significant.
inline uint32_t ReadBits(uint32_t n) {
  DecoderState& s = State;
  const uint32_t o = s.BitOffset;
  if (o + n < 32) {
    s.BitOffset = o + n;
    // The shift reaches 32 for n = 0 at offset 0, hence the wider operand.
    return uint32_t(uint64_t{s.CurWord} >> (32 - o - n)) & s.BitMask[n];
  }
  const uint32_t old = s.CurWord;
  s.WordIdx = int32_t((uint32_t(s.WordIdx) + 1) & kRingMask);
  s.CurWord = s.Ring[s.WordIdx];
  const uint32_t rest = o + n - 32;
  s.BitOffset = rest;
  if (rest == 0) return old & s.BitMask[n];
  // When o is 32 (reset state) the old word contributes nothing.
  const uint32_t high = rest < 32 && o < 32 ? old << rest : 0;
  return (high | (s.CurWord >> (32 - rest))) & s.BitMask[n];
}

// Consumes one bit. Never the first read after a reset (a header comes first).
inline uint32_t ReadBit() {
  DecoderState& s = State;
  const uint32_t o = s.BitOffset;
  const uint32_t bit = (s.CurWord >> (31 - o)) & 1u;
  if (o + 1 < 32) {
    s.BitOffset = o + 1;
  } else {
    s.WordIdx = int32_t((uint32_t(s.WordIdx) + 1) & kRingMask);
    s.CurWord = s.Ring[s.WordIdx];
    s.BitOffset = 0;
  }
  return bit;
}

// Consumes n bits without looking at them.
inline void SkipBits(uint32_t n) {
  DecoderState& s = State;
  const uint32_t total = s.BitOffset + n;
  if (total >= 32) {
    s.WordIdx = int32_t((uint32_t(s.WordIdx) + (total >> 5)) & kRingMask);
    s.CurWord = s.Ring[s.WordIdx];
  }
  s.BitOffset = total & 31u;
}

// Bits consumed since the reset, modulo 2^32. A wrap of the ring is noticed as
// long as this is called at least once per half ring, which the frame loop
// guarantees by calling it for every frame.
inline uint32_t BitPosition() {
  DecoderState& s = State;
  const uint32_t idx = uint32_t(s.WordIdx);
  if (idx < s.PosLastIdx) ++s.PosWraps;
  s.PosLastIdx = idx;
  return (s.PosWraps * uint32_t(kRingWords) + idx) * 32u + s.BitOffset;
}
