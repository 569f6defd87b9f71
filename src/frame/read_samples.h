// SPDX-License-Identifier: BSD-3-Clause
// The sample section of an SV7 frame, compiled once per instruction set: the
// plain build in read_samples_plain.cpp, and for x86 read_samples_sse2.cpp and
// read_samples_avx2.cpp, which differ only in how the 4-bit samples of a
// multi-codeword entry become 32-bit samples (WidenSampleNibbles). Every build
// reads the same bits into the same samples.
//
// The including file sets ZORVEX_SAMPLES_WIDEN first: 0 for plain C++, 1 for
// SSE2, 2 for AVX2. Internal linkage keeps the compilations apart.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "frame/frame_bits.h"
#include "format/class_tables.h"
#include "frame/huffman_tables.h"

#if ZORVEX_SAMPLES_WIDEN == 2
#include <immintrin.h>
#elif ZORVEX_SAMPLES_WIDEN == 1
#include <emmintrin.h>
#endif

namespace zorvex {

namespace {

// The six samples of a multi-codeword entry (five of 4 bits from bit 9 on,
// the sixth of 3 bits at the top) as 32-bit samples, with their signs. The
// vector forms store eight words; the rows have room for the two extra.
ZORVEX_INLINE void WidenSampleNibbles(uint32_t e, int32_t* out) {
  static_assert(kSmpMultiSampleShift == 9 && kSmpMultiSamples == 6, "the layout the shifts below take apart");
#if ZORVEX_SAMPLES_WIDEN == 2
  // Each lane moves its sample to the top, then shifts it down with its sign.
  const __m256i toTop = _mm256_setr_epi32(19, 15, 11, 7, 3, 0, 0, 0);
  const __m256i down = _mm256_setr_epi32(28, 28, 28, 28, 28, 29, 29, 29);
  const __m256i lanes = _mm256_sllv_epi32(_mm256_set1_epi32(int32_t(e)), toTop);
  _mm256_storeu_si256((__m256i*)out, _mm256_srav_epi32(lanes, down));
#elif ZORVEX_SAMPLES_WIDEN == 1
  // The sixth sample's sign copied into a fourth bit, then the six nibbles to
  // bytes in order (low nibble first), each byte doubled up twice and the
  // nibble at the top of its word, then shifted down with its sign.
  const uint32_t nibbles = (e >> kSmpMultiSampleShift) | (e >> 8 & 0x800000u);
  const __m128i packed = _mm_cvtsi32_si128(int32_t(nibbles));
  const __m128i low = _mm_and_si128(packed, _mm_set1_epi8(0x0F));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), _mm_set1_epi8(0x0F));
  const __m128i bytes = _mm_slli_epi16(_mm_unpacklo_epi8(low, high), 4);
  const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
  _mm_storeu_si128((__m128i*)out, _mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 28));
  _mm_storeu_si128((__m128i*)(out + 4), _mm_srai_epi32(_mm_unpackhi_epi16(pairs, pairs), 28));
#else
#pragma GCC unroll 5
  for (int i = 0; i < kSmpMultiSamples - 1; ++i) out[i] = int32_t(e << (19 - 4 * i)) >> 28;
  out[kSmpMultiSamples - 1] = int32_t(e) >> 29;
#endif
}

// Band and channel j of a frame: band j / 2, the right channel for odd j.
// (Through pointers: GCC's bounds checks misread an index into an array
// that a conditional expression chooses.)
ZORVEX_INLINE int ClassOf(const FrameData& s, int j) {
  const int8_t* classes = j & 1 ? s.QClass_R : s.QClass_L;
  return classes[j >> 1];
}
ZORVEX_INLINE int32_t* RowOf(FrameData& s, int j) {
  int32_t(*rows)[kSmpRow] = j & 1 ? s.QSmp_R : s.QSmp_L;
  return rows[j >> 1];
}

// Classes 1 to 5 have multi-codeword tables.
ZORVEX_INLINE bool HasMultiTable(int cls) { return unsigned(cls - 1) <= 4u; }

// The sample count of a multi-codeword entry.
ZORVEX_INLINE int EntrySamples(uint32_t e) { return int(e >> kSmpMultiCountShift & 7u); }

// Codes per top-up of the single-codeword classes: every top-up leaves at
// least 33 valid bits, and a code takes at most 16.
constexpr int kCodesPerTopUp = 2;
constexpr int kBitsAfterTopUp = 33;
static_assert(kBitsAfterTopUp - (kCodesPerTopUp - 1) * 16 >= 16, "the second code is whole");

// One sample per codeword.
template <uint32_t K, bool Scan>
ZORVEX_INLINE void DecodeSingles(FrameBits& b, const uint16_t* direct, const HuffEntry* table,
                                 const uint8_t* index, int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; k += kCodesPerTopUp) {
    TopUp(b);
    out[k] = ReadIndexedCode<K, Scan>(b, direct, table, index);
    out[k + 1] = ReadIndexedCode<K, Scan>(b, direct, table, index);
  }
}

// An entry that leaves samples of its band to come: its samples to out, and
// the bits of its codewords out of the reader.
ZORVEX_INLINE void TakeEntry(FrameBits& b, uint32_t e, int32_t*& out, uint32_t& rem) {
  WidenSampleNibbles(e, out);
  out += EntrySamples(e);
  rem -= uint32_t(EntrySamples(e));
  // The length is the entry's low six bits, which a 64-bit shift takes by
  // itself: the next key waits for no mask (the count of valid bits may).
  b.Buf <<= (e & 63u);
  b.Avail -= e & 15u;
}

// Bands of classes 1 to 5, which make up most of a frame's bands, in one
// loop from band to band while the next band (left and right in turn) has a
// multi-codeword table too. The run starts at band and channel j (see
// ClassOf), of class cls, and returns the first one it leaves.
//
// A band's end costs one unpredictable branch: the entry whose samples reach
// the band's end. The codewords of its first rem samples finish the band,
// their length comes from the prefix table, and the samples after them land
// in the row's spare words. The next band's tables are then chosen as data,
// with no jump to a kernel of its own.
//
// Each key is taken before the top-up, from bits the reader already has, so
// that the top-up merges its word off the path from one key to the next.
// That needs a whole key's bits before the top-up, two entries apart: a
// top-up leaves at least 33, two entries take at most 20 and a set bit one.
static_assert(kBitsAfterTopUp - 2 * kSmpMultiBits - 1 >= kSmpMultiBits, "a key is whole before its top-up");
ZORVEX_INLINE int DecodeMultiRun(FrameBits& b, FrameData& s, int j, int end, int cls) {
  const HuffTables& h = kHuffTables;
  TopUp(b);
  for (;;) {
    const uint32_t set = uint32_t(b.Buf >> 63);
    ShiftOut(b, 1);
    const uint32_t* multi = h.Sv7SmpMulti[cls - 1][set];
    int32_t* out = RowOf(s, j);
    uint32_t rem = kSlotsPerFrame;
    uint32_t key, e;
    for (;;) {
      key = uint32_t(b.Buf >> (64 - kSmpMultiBits));
      TopUp(b);
      e = multi[key];
      if (uint32_t(EntrySamples(e)) >= rem) break;
      TakeEntry(b, e, out, rem);
      key = uint32_t(b.Buf >> (64 - kSmpMultiBits));
      e = multi[key];
      if (uint32_t(EntrySamples(e)) >= rem) break;
      TakeEntry(b, e, out, rem);
    }
    // The band's last rem samples, from this entry's first codewords.
    const uint32_t prefix = h.Sv7SmpPrefixLength[cls - 1][set][key];
    const uint32_t length = uint32_t(EntrySamples(e)) > rem ? prefix >> (4 * (rem - 1)) & 15u : e & 15u;
    WidenSampleNibbles(e, out);
    ShiftOut(b, length);
    if (++j > end) return j;
    cls = ClassOf(s, j);
    if (!HasMultiTable(cls)) return j;
  }
}

// Classes 8 to 17: plain fields of class - 1 bits, offset by the class's
// largest magnitude.
ZORVEX_INLINE void DecodeRaw(FrameBits& b, int cls, int32_t* out) {
  const uint32_t bits = RawBits[cls];
  const int32_t level = int32_t(ClassLevel[cls]);
  for (int k = 0; k < kSlotsPerFrame; k += kCodesPerTopUp) {
    TopUp(b);
    out[k] = int32_t(b.Buf >> (64 - bits)) - level;
    ShiftOut(b, bits);
    out[k + 1] = int32_t(b.Buf >> (64 - bits)) - level;
    ShiftOut(b, bits);
  }
}

// The 36 samples of one band and channel of class cls (-4..17) other than 1
// to 5. Classes of zero and below have no samples; their rows are never read.
ZORVEX_INLINE void ReadBandSamples(FrameBits& b, int cls, int32_t* out) {
  const HuffTables& h = kHuffTables;
  if (cls <= 0) return;
  if (cls >= 8) {
    DecodeRaw(b, cls, out);
    return;
  }
  // The set bit chooses one of two tables for the whole band.
  TopUp(b);
  const int set = int(b.Buf >> 63);
  ShiftOut(b, 1);
  const HuffEntry* table = h.Sv7Smp[cls][set];
  const uint8_t* index = h.Sv7SmpIndex(cls, set);
  const uint16_t* direct = h.Sv7SmpDirect(cls, set);
  switch (cls * 2 + set) {
    case 12: DecodeSingles<kSv7SmpIndexWidth[6][0], false>(b, direct, table, index, out); break;
    case 13: DecodeSingles<kSv7SmpIndexWidth[6][1], true>(b, direct, table, index, out); break;
    case 14: DecodeSingles<kSv7SmpIndexWidth[7][0], false>(b, direct, table, index, out); break;
    default: DecodeSingles<kSv7SmpIndexWidth[7][1], true>(b, direct, table, index, out); break;  // class 7, set 1
  }
}

// Section 4: samples, left channel before right in every band.
ZORVEX_INLINE void ReadSamplesBody(FrameBits& io, FrameData& s, int lastBand) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  const int end = 2 * lastBand + 1;
  for (int j = 0; j <= end;) {
    const int cls = ClassOf(s, j);
    if (HasMultiTable(cls)) {
      j = DecodeMultiRun(bits, s, j, end, cls);
    } else {
      ReadBandSamples(bits, cls, RowOf(s, j));
      ++j;
    }
  }
  io = bits;
}

}  // namespace

}  // namespace zorvex
