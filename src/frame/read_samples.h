// SPDX-License-Identifier: BSD-3-Clause
// The sample section of an SV7 frame, compiled once per instruction set: the
// plain build in read_samples_plain.cpp, for x86 read_samples_sse2.cpp and
// read_samples_avx2.cpp, and read_samples_neon.cpp for aarch64, which differ
// only in how the 4-bit samples of a multi-codeword entry become 32-bit
// samples (WidenSampleNibbles). Every build reads the same bits into the same
// samples.
//
// The including file sets ZORVEX_SAMPLES_WIDEN first: 0 for plain C++, 1 for
// SSE2, 2 for AVX2, 3 for NEON. Internal linkage keeps the compilations apart.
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
#elif ZORVEX_SAMPLES_WIDEN == 3
#include <arm_neon.h>
#endif

namespace zorvex {

namespace {

// The six samples of the multi-codeword entry at `entry` (five of 4 bits
// from bit 9 on, the sixth of 3 bits at bit 6) as 32-bit samples, with their
// signs. The vector forms store eight words; the rows have room for the two
// extra.
ZORVEX_INLINE void WidenSampleNibbles(const uint32_t* entry, int32_t* out) {
  static_assert(kSmpMultiSampleShift == 9 && kSmpMultiSixthShift == 6 && kSmpMultiSamples == 6,
                "the layout the shifts below take apart");
#if ZORVEX_SAMPLES_WIDEN == 2
  // The entry into every lane; each lane moves its sample to the top, then
  // shifts it down with its sign.
  const __m256i toTop = _mm256_setr_epi32(19, 15, 11, 7, 3, 23, 0, 0);
  const __m256i down = _mm256_setr_epi32(28, 28, 28, 28, 28, 29, 29, 29);
  // (The broadcast reads the table itself: the reader has the entry in a
  // general register already, from which a broadcast takes two steps, and
  // left to itself the compiler takes them.)
  __m256i all;
  __asm__("vpbroadcastd %1, %0" : "=x"(all) : "m"(*entry));
  const __m256i lanes = _mm256_sllv_epi32(all, toTop);
  _mm256_storeu_si256((__m256i*)out, _mm256_srav_epi32(lanes, down));
#elif ZORVEX_SAMPLES_WIDEN == 3
  // The same with NEON's shifts by a count per lane, a negative count
  // shifting right with the sign.
  const int32x4_t all = vld1q_dup_s32(reinterpret_cast<const int32_t*>(entry));
  const int32x4_t toTop[2] = {{19, 15, 11, 7}, {3, 23, 0, 0}};
  const int32x4_t down[2] = {{-28, -28, -28, -28}, {-28, -29, -29, -29}};
  vst1q_s32(out, vshlq_s32(vshlq_s32(all, toTop[0]), down[0]));
  vst1q_s32(out + 4, vshlq_s32(vshlq_s32(all, toTop[1]), down[1]));
#else
  const uint32_t e = *entry;
#endif
#if ZORVEX_SAMPLES_WIDEN == 1
  // The six samples as nibbles in order, the sixth's sign copied into its
  // fourth bit, then the nibbles to bytes (low nibble first), each byte
  // doubled up twice and the nibble at the top of its word, then shifted
  // down with its sign.
  const uint32_t nibbles = (e >> kSmpMultiSampleShift & 0xFFFFFu) | (e & 0x1C0u) << 14 | (e & 0x100u) << 15;
  const __m128i packed = _mm_cvtsi32_si128(int32_t(nibbles));
  const __m128i low = _mm_and_si128(packed, _mm_set1_epi8(0x0F));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), _mm_set1_epi8(0x0F));
  const __m128i bytes = _mm_slli_epi16(_mm_unpacklo_epi8(low, high), 4);
  const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
  _mm_storeu_si128((__m128i*)out, _mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 28));
  _mm_storeu_si128((__m128i*)(out + 4), _mm_srai_epi32(_mm_unpackhi_epi16(pairs, pairs), 28));
#elif ZORVEX_SAMPLES_WIDEN == 0
#pragma GCC unroll 5
  for (int i = 0; i < kSmpMultiSamples - 1; ++i) out[i] = int32_t(e << (19 - 4 * i)) >> 28;
  out[kSmpMultiSamples - 1] = int32_t(e << 23) >> 29;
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
ZORVEX_INLINE uint64_t EntrySamples(uint64_t e) { return e >> kSmpMultiCountShift; }

// The sample section reads the ring through a position of its own, a bit
// count from ring word 0, and 64-bit windows of the bits from there, each
// taken afresh from three ring words for several codewords instead of
// topped up word by word: a codeword then only shifts the window and moves
// the position on.
ZORVEX_INLINE uint64_t SampleWindow(const uint32_t* ring, uint32_t pos) {
  const uint32_t i = pos >> 5;
  const uint32_t o = pos & 31u;
  const uint64_t first = uint64_t(ring[i & kRingMask]) << 32 | ring[(i + 1) & kRingMask];
  const uint64_t third = ring[(i + 2) & kRingMask];
  return first << o | (third << o) >> 32;
}

// A window whose lowest bit is set in place of the window's last, which no
// reader here needs: shifted left by the bits the codewords take, that bit
// then stands at the count of bits taken, so that the position need not move
// on codeword by codeword.
ZORVEX_INLINE uint64_t MarkedWindow(const uint32_t* ring, uint32_t pos) { return SampleWindow(ring, pos) | 1u; }
ZORVEX_INLINE uint32_t BitsTaken(uint64_t marked) { return uint32_t(__builtin_ctzll(marked)); }

// A marked window with the 64 bits that follow its 63, read ahead: the next
// window is then the bits this one has left, its mark cleared, and as many
// of those that follow as it has taken, without waiting for a ring read.
struct LookAheadWindow {
  uint64_t Bits;   // a marked window of the bits from Pos on
  uint64_t Ahead;  // the bits from Pos + 63 on
  uint32_t Pos;
};

ZORVEX_INLINE LookAheadWindow StartWindow(const uint32_t* ring, uint32_t pos) {
  return {MarkedWindow(ring, pos), SampleWindow(ring, pos + 63), pos};
}

// Moves the window on past the bits its codewords have taken (at most 63).
ZORVEX_INLINE void MoveWindow(const uint32_t* ring, LookAheadWindow& w) {
  const uint32_t taken = BitsTaken(w.Bits);
  w.Pos += taken;
  w.Bits = (w.Bits & (w.Bits - 1)) | (w.Ahead >> (63 - taken)) | 1u;
  w.Ahead = SampleWindow(ring, w.Pos + 63);
}

// Codewords and plain fields per window of the single-codeword classes and
// of classes 8 to 17: each takes at most 16 bits.
constexpr int kFieldsPerWindow = 4;
static_assert(kFieldsPerWindow * 16 <= 64 && kSlotsPerFrame % kFieldsPerWindow == 0);

// One sample per codeword.
template <uint32_t K, bool Scan>
ZORVEX_INLINE uint32_t DecodeSingles(const uint32_t* ring, uint32_t pos, const uint16_t* direct,
                                     const HuffEntry* table, const uint8_t* index, int32_t* out) {
  static_assert(kFieldsPerWindow * kLongestCode < 64, "the mark stays in the window");
  for (int k = 0; k < kSlotsPerFrame; k += kFieldsPerWindow) {
    uint64_t window = MarkedWindow(ring, pos);
#pragma GCC unroll 4
    for (int l = 0; l < kFieldsPerWindow; ++l) {
      const uint32_t e = IndexedEntry<K, Scan>(window, direct, table, index);
      out[k + l] = int8_t(e >> 8);
      window <<= (e & 0xFFu);
    }
    pos += BitsTaken(window);
  }
  return pos;
}

// Entries per window of the multi-codeword classes: the window starts a band
// with its set bit and six entries of at most kSmpMultiBits bits each, the
// last key whole within it.
constexpr int kEntriesPerWindow = 6;
static_assert(1 + kEntriesPerWindow * kSmpMultiBits < 64, "the last key of a window is whole, the mark after it");

// Bands of classes 1 to 5, which make up most of a frame's bands, in one
// loop from band to band while the next band (left and right in turn) has a
// multi-codeword table too. The run starts at band and channel j (see
// ClassOf), of class cls, and returns the first one it leaves; pos moves on.
//
// A band's end costs one unpredictable branch: the entry whose samples reach
// the band's end. The codewords of its first rem samples finish the band,
// their length comes from the prefix table, and the samples after them land
// in the row's spare words. The next band's tables are then chosen as data,
// with no jump to a kernel of its own.
//
// The windows come one after the other from the bits read ahead (see
// LookAheadWindow), also from band to band, so that the path from one key to
// the next never waits for a read of the ring.
ZORVEX_INLINE int DecodeMultiRun(const uint32_t* ring, uint32_t& position, FrameData& s, int j, int end, int cls) {
  static_assert(1 + kEntriesPerWindow * kSmpMultiBits <= 63, "a window takes at most 63 bits");
  const HuffTables& h = kHuffTables;
  LookAheadWindow w = StartWindow(ring, position);
  for (;;) {
    const uint32_t set = uint32_t(w.Bits >> 63);
    w.Bits <<= 1;
    const uint32_t* multi = h.Sv7SmpMulti[cls - 1][set];
    int32_t* out = RowOf(s, j);
    int32_t* const rowEnd = out + kSlotsPerFrame;
    uint32_t key, e;
    for (;;) {
#pragma GCC unroll 6
      for (int k = 0; k < kEntriesPerWindow; ++k) {
        key = uint32_t(w.Bits >> (64 - kSmpMultiBits));
        e = multi[key];
        int32_t* const next = out + EntrySamples(e);
        if (next >= rowEnd) goto lastEntry;
        WidenSampleNibbles(multi + key, out);
        out = next;
        // The length is the entry's low six bits, which a 64-bit shift
        // takes by itself.
        w.Bits <<= (e & 63u);
      }
      MoveWindow(ring, w);
    }
  lastEntry:
    // The band's last rem samples, from this entry's first codewords.
    {
      const uint32_t rem = uint32_t(rowEnd - out);
      const uint32_t prefix = h.Sv7SmpPrefixLength[cls - 1][set][key];
      const uint32_t length = EntrySamples(e) > rem ? prefix >> (4 * (rem - 1)) & 15u : e & 15u;
      WidenSampleNibbles(multi + key, out);
      w.Bits <<= length;
    }
    if (++j <= end) cls = ClassOf(s, j);
    if (j > end || !HasMultiTable(cls)) {
      position = w.Pos + BitsTaken(w.Bits);
      return j;
    }
    MoveWindow(ring, w);
  }
}

// Classes 8 to 17: plain fields of class - 1 bits, offset by the class's
// largest magnitude.
ZORVEX_INLINE uint32_t DecodeRaw(const uint32_t* ring, uint32_t pos, int cls, int32_t* out) {
  const uint32_t bits = RawBits[cls];
  const int32_t level = int32_t(ClassLevel[cls]);
  for (int k = 0; k < kSlotsPerFrame; k += kFieldsPerWindow) {
    uint64_t window = SampleWindow(ring, pos);
#pragma GCC unroll 4
    for (int l = 0; l < kFieldsPerWindow; ++l) {
      out[k + l] = int32_t(window >> (64 - bits)) - level;
      window <<= bits;
    }
    pos += kFieldsPerWindow * bits;
  }
  return pos;
}

// The 36 samples of one band and channel of class cls (-4..17) other than 1
// to 5. Classes of zero and below have no samples; their rows are never read.
ZORVEX_INLINE uint32_t ReadBandSamples(const uint32_t* ring, uint32_t pos, int cls, int32_t* out) {
  const HuffTables& h = kHuffTables;
  if (cls <= 0) return pos;
  if (cls >= 8) return DecodeRaw(ring, pos, cls, out);
  // The set bit chooses one of two tables for the whole band.
  const int set = int(SampleWindow(ring, pos) >> 63);
  ++pos;
  const HuffEntry* table = h.Sv7Smp[cls][set];
  const uint8_t* index = h.Sv7SmpIndex(cls, set);
  const uint16_t* direct = h.Sv7SmpDirect(cls, set);
  switch (cls * 2 + set) {
    case 12: return DecodeSingles<kSv7SmpIndexWidth[6][0], false>(ring, pos, direct, table, index, out);
    case 13: return DecodeSingles<kSv7SmpIndexWidth[6][1], true>(ring, pos, direct, table, index, out);
    case 14: return DecodeSingles<kSv7SmpIndexWidth[7][0], false>(ring, pos, direct, table, index, out);
    default: return DecodeSingles<kSv7SmpIndexWidth[7][1], true>(ring, pos, direct, table, index, out);  // class 7, set 1
  }
}

// Section 4: samples, left channel before right in every band. The frame
// reader takes over again where the section ends (see LoadFrameBits).
ZORVEX_INLINE void ReadSamplesBody(FrameBits& io, FrameData& s, int lastBand) {
  const uint32_t* ring = io.Ring;
  uint32_t pos = io.Next * 32 - io.Avail;
  const int end = 2 * lastBand + 1;
  for (int j = 0; j <= end;) {
    const int cls = ClassOf(s, j);
    if (HasMultiTable(cls)) {
      j = DecodeMultiRun(ring, pos, s, j, end, cls);
    } else {
      pos = ReadBandSamples(ring, pos, cls, RowOf(s, j));
      ++j;
    }
  }
  const uint32_t i = pos >> 5;
  io = FrameBits{uint64_t(ring[i & kRingMask]) << (32 + (pos & 31u)), 32 - (pos & 31u), i + 1, ring};
  TopUp(io);
}

}  // namespace

}  // namespace zorvex
