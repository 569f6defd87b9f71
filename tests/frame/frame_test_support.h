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
#include "frame/huffman_codes.h"
#include "frame/huffman_tables.h"
#include "stream/bit_reader.h"

namespace frametest {

// The ring word where most tests place their bits, and the last ring word,
// for placements that run across the wrap to word 0.
constexpr uint32_t kMidWord = 100;
constexpr uint32_t kLastWord = kRingWords - 1;

inline void SetRingBit(uint32_t word, uint32_t bit, bool value) {
  uint32_t& w = State.Ring[word & (kRingWords - 1)];
  const uint32_t mask = 0x80000000u >> bit;
  w = value ? (w | mask) : (w & ~mask);
}

// Writes bits ('0'/'1') into the ring starting at bit `offset` (from the top)
// of ring word `word`, surrounded by random bits, and leaves the reader just
// before the first of them. Returns BitPosition() there.
inline uint32_t PlaceBits(const std::string& bits, uint32_t word, uint32_t offset, std::mt19937& rng) {
  ResetBits();  // for the mask table
  const uint32_t words = (offset + uint32_t(bits.size())) / 32 + 3;
  for (uint32_t i = 0; i < words; ++i) State.Ring[(word + i) & (kRingWords - 1)] = rng();
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint32_t p = offset + uint32_t(i);
    SetRingBit(word + p / 32, p % 32, bits[i] == '1');
  }
  State.WordIdx = int32_t(word);
  State.CurWord = State.Ring[word];
  State.BitOffset = offset;
  State.PosLastIdx = word;
  State.PosWraps = 0;
  return BitPosition();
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

// The decoding tables, and the allowed-class tables of the SV4-SV6 syntax as
// the format defines them (band groups 0-10, 11-22, 23-31).
inline void PrepareFrameTables() {
  static bool built = false;
  if (!built) {
    BuildHuffTablesSV4();
    BuildHuffTablesSV7();
    built = true;
  }
  static const int8_t low[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
  static const int8_t mid[8] = {0, 1, 2, 3, 4, 5, 6, 17};
  static const int8_t high[4] = {0, 1, 2, 17};
  for (int b = 0; b < 32; ++b) {
    const int8_t* row = b <= 10 ? low : b <= 22 ? mid : high;
    const int n = b <= 10 ? 16 : b <= 22 ? 8 : 4;
    State.ClassBits[b] = int8_t(b <= 10 ? 4 : b <= 22 ? 3 : 2);
    for (int i = 0; i < 16; ++i) State.ClassMap[b][i] = i < n ? row[i] : 0;
  }
}

// Recognisable values for the fields a frame may leave alone.
constexpr int8_t kStaleByte = 99;
constexpr int32_t kStaleSample = 123456;

// Marks every field a frame may leave alone as stale, except the third
// scale-factor indices, which carry over and are left to the test.
inline void MarkStale() {
  std::memset(State.QClass_L, kStaleByte, sizeof State.QClass_L);
  std::memset(State.QClass_R, kStaleByte, sizeof State.QClass_R);
  std::memset(State.ScfPat_L, kStaleByte, sizeof State.ScfPat_L);
  std::memset(State.ScfPat_R, kStaleByte, sizeof State.ScfPat_R);
  std::memset(State.MsBand, 7, sizeof State.MsBand);
  for (int b = 0; b < 32; ++b) {
    for (int g = 0; g < 2; ++g) State.ScfIdx_L[b][g] = State.ScfIdx_R[b][g] = kStaleByte;
    for (int k = 0; k < 36; ++k) State.QSmp_L[b][k] = State.QSmp_R[b][k] = kStaleSample;
  }
}

}  // namespace frametest
