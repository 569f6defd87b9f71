// SPDX-License-Identifier: BSD-3-Clause
// Helpers for the frame tests: putting bit strings into the reader's ring at a
// chosen place, measuring what a decoder consumed, and the tables the parsers
// need from other subsystems.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "decoder_state.h"
#include "format/huffman_codes.h"
#include "frame/huffman_tables.h"
#include "stream/bit_reader.h"
#include "support/test_decoder.h"

// These helpers work on the decoder's own record and tables.
using namespace zorvex;

// The record these tests place bits in and parse into.
inline DecoderState& State = TestState();

namespace frametest {

// The ring word where most tests place their bits, and the last ring word,
// for placements that run across the wrap to word 0.
constexpr uint32_t kMidWord = 100;
constexpr uint32_t kLastWord = kRingWords - 1;

inline void SetRingBit(uint32_t word, uint32_t bit, bool value) {
  uint32_t& w = State.Reader.Ring[word & (kRingWords - 1)];
  const uint32_t mask = 0x80000000u >> bit;
  w = value ? (w | mask) : (w & ~mask);
}

// Writes bits ('0'/'1') into the ring starting at bit `offset` (from the top)
// of ring word `word`, surrounded by random bits, and leaves the reader just
// before the first of them. Returns BitPosition() there.
inline uint32_t PlaceBits(const std::string& bits, uint32_t word, uint32_t offset, std::mt19937& rng) {
  const uint32_t words = (offset + uint32_t(bits.size())) / 32 + 3;
  for (uint32_t i = 0; i < words; ++i) State.Reader.Ring[(word + i) & (kRingWords - 1)] = rng();
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint32_t p = offset + uint32_t(i);
    SetRingBit(word + p / 32, p % 32, bits[i] == '1');
  }
  State.Reader.WordIdx = int32_t(word);
  State.Reader.CurWord = State.Reader.Ring[word];
  State.Reader.BitOffset = offset;
  State.Reader.PosLastIdx = word;
  State.Reader.PosWraps = 0;
  return BitPosition(State.Reader);
}

// The codeword of `value` in a code list, as '0'/'1' characters.
inline std::string CodeBits(const HuffCodeList& list, int value) {
  const HuffSource& s = list.Codes[value - list.First];
  std::string out;
  for (int i = s.Length - 1; i >= 0; --i) out += ((s.Code >> i) & 1) ? '1' : '0';
  return out;
}

// An unsigned field of n bits.
inline std::string FieldBits(uint32_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += ((v >> i) & 1) ? '1' : '0';
  return out;
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Recognisable values for the fields a frame may leave alone.
constexpr int8_t kStaleByte = 99;
constexpr int32_t kStaleSample = 123456;

// Marks every field a frame may leave alone as stale, except the third
// scale-factor indices, which carry over and are left to the test.
inline void MarkStale() {
  std::memset(State.Frame.QClass_L, kStaleByte, sizeof State.Frame.QClass_L);
  std::memset(State.Frame.QClass_R, kStaleByte, sizeof State.Frame.QClass_R);
  std::memset(State.Frame.ScfPat_L, kStaleByte, sizeof State.Frame.ScfPat_L);
  std::memset(State.Frame.ScfPat_R, kStaleByte, sizeof State.Frame.ScfPat_R);
  std::memset(State.Frame.MsBand, 7, sizeof State.Frame.MsBand);
  for (int b = 0; b < 32; ++b) {
    for (int g = 0; g < 2; ++g) State.Frame.ScfIdx_L[b][g] = State.Frame.ScfIdx_R[b][g] = kStaleByte;
    for (int k = 0; k < 36; ++k) State.Frame.QSmp_L[b][k] = State.Frame.QSmp_R[b][k] = kStaleSample;
  }
}

// The stream fields the parsers read, set for a test; every field the frame
// may leave alone is marked stale. Without intensity stereo no band is an
// intensity band.
inline void SetUpStream(uint32_t bitrate, int maxBand, bool intensity, int isBand, bool midSide) {
  State.Stream.Bitrate = bitrate;
  State.Stream.MaxBand = maxBand;
  State.Stream.IsStereo = intensity;
  State.Stream.IsBand = intensity ? isBand : maxBand + 1;
  State.Stream.MsStereo = midSide;
  MarkStale();
}

// A parser's verdict on bits placed as PlaceBits places them (around them
// random bits drawn from `seed`), and the bits it read.
struct Parsed {
  bool ok;
  uint32_t bits;
};

inline Parsed ParseWith(bool (*parser)(DecoderState&), const std::string& bits, uint32_t word, uint32_t offset,
                        uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t start = PlaceBits(bits, word, offset, rng);
  const bool ok = parser(State);
  return {ok, BitPosition(State.Reader) - start};
}

}  // namespace frametest
