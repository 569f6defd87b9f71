#include "frame/parse_sv7.h"

#include <array>
#include <bit>
#include <cstring>

#include "frame/frame_bits.h"
#include "frame/frame_data.h"
#include "frame/huffman_tables.h"
#include "recon/dequant_tables.h"

namespace {

constexpr uint32_t kClassDiffLongest = 9;  // bits, Sv7ClassDiff
constexpr uint32_t kScfPatLongest = 3;     // bits, Sv7ScfPat
constexpr int kClassEscape = 4;            // followed by a 4-bit absolute class
constexpr int kScfEscape = 8;              // followed by a 6-bit absolute index

// Only damaged frames leave these ranges: the classes that have a meaning, and
// the scale-factor indices the scale table covers.
ZORVEX_INLINE bool IsValidClass(int c) { return c >= -4 && c <= 17; }
ZORVEX_INLINE bool IsValidScf(int n) { return n >= -4 && n <= 127; }

// Class 1 packs three samples of -1..1 into one value v = a + 3b + 9c, class 2
// two samples of -2..2 into v = a + 5b; earlier samples in the low digits.
constexpr auto kClass1Triples = [] {
  std::array<std::array<int8_t, 3>, 27> t{};
  for (int v = 0; v < 27; ++v) t[v] = {int8_t(v % 3 - 1), int8_t(v / 3 % 3 - 1), int8_t(v / 9 - 1)};
  return t;
}();
constexpr auto kClass2Pairs = [] {
  std::array<std::array<int8_t, 2>, 25> t{};
  for (int v = 0; v < 25; ++v) t[v] = {int8_t(v % 5 - 2), int8_t(v / 5 - 2)};
  return t;
}();

// Classes are coded as differences to the band below; the escape replaces the
// difference by an absolute class. Sums are signed-byte arithmetic.
ZORVEX_INLINE int ReadCodedClass(FrameBits& b, int below) {
  const int d = ReadDirectCode<kClassDiffLongest>(b, kHuffTables.Sv7ClassDiffDirect);
  if (d == kClassEscape) return int(ReadField(b, 4));
  return int8_t(below + d);
}

// Every scale-factor difference code has at most Sv7ScfDiffIndexWidth bits,
// so its direct entry always holds it.
ZORVEX_INLINE int ReadCodedScf(FrameBits& b, int reference) {
  const int d = ReadDirectCode<Sv7ScfDiffIndexWidth>(b, kHuffTables.Sv7ScfDiffDirect());
  if (d == kScfEscape) return int(ReadField(b, 6));
  return int8_t(reference + d);
}

// Section 1: classes of bands 0..MaxBand and their mid/side bits. Sets
// lastBand to the highest band with a non-zero class, -1 if there is none.
bool ReadClasses(FrameBits& io, const StreamFields& st, FrameData& s, int& lastBand) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  const int maxBand = st.MaxBand < 31 ? st.MaxBand : 31;
  const int firstIntensity = st.IsStereo ? st.IsBand : 32;

  int l = int(ReadField(bits, 4));
  int r = 0;
  s.QClass_L[0] = int8_t(l);
  if (0 < firstIntensity) {
    r = int(ReadField(bits, 4));
    s.MsBand[0] = (st.MsStereo && (l | r)) ? uint8_t(ReadField(bits, 1)) : 0;
  }
  s.QClass_R[0] = int8_t(r);
  lastBand = (l | r) ? 0 : -1;

  for (int b = 1; b <= maxBand; ++b) {
    l = ReadCodedClass(bits, l);
    if (!IsValidClass(l)) {
      io = bits;
      return false;
    }
    s.QClass_L[b] = int8_t(l);
    if (b < firstIntensity) {
      r = ReadCodedClass(bits, r);
      if (!IsValidClass(r)) {
        io = bits;
        return false;
      }
      s.MsBand[b] = (st.MsStereo && (l | r)) ? uint8_t(ReadField(bits, 1)) : 0;
    } else {
      r = 0;
    }
    s.QClass_R[b] = int8_t(r);
    if (l | r) lastBand = b;
  }
  io = bits;
  return true;
}

// In an intensity band the right channel has no class of its own but carries
// the intensity scale factors whenever the left channel is coded.
ZORVEX_INLINE bool RightHasScf(const FrameData& s, int b, int firstIntensity) {
  return b >= firstIntensity ? s.QClass_L[b] > 0 : s.QClass_R[b] > 0;
}

// Section 2: scale-factor patterns.
void ReadScfPatterns(FrameBits& io, FrameData& s, int lastBand, int firstIntensity) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  const uint16_t* direct = kHuffTables.Sv7ScfPatDirect;
  for (int b = 0; b <= lastBand; ++b) {
    if (s.QClass_L[b] > 0) s.ScfPat_L[b] = int8_t(ReadDirectCode<kScfPatLongest>(bits, direct));
    if (RightHasScf(s, b, firstIntensity)) s.ScfPat_R[b] = int8_t(ReadDirectCode<kScfPatLongest>(bits, direct));
  }
  io = bits;
}

// The three indices of one band and channel. The first is predicted from the
// third index this band and channel had when last coded, which idx still holds.
ZORVEX_INLINE bool ReadScfGroup(FrameBits& bits, int pattern, int8_t* idx) {
  const int i0 = ReadCodedScf(bits, idx[2]);
  if (!IsValidScf(i0)) return false;
  int i1 = i0;
  int i2 = i0;
  switch (pattern) {
    case 0:
      i1 = ReadCodedScf(bits, i0);
      if (!IsValidScf(i1)) return false;
      i2 = ReadCodedScf(bits, i1);
      break;
    case 1:
      i1 = i2 = ReadCodedScf(bits, i0);
      break;
    case 2:
      i2 = ReadCodedScf(bits, i1);
      break;
    default:  // 3: one index for all three groups
      break;
  }
  if (!IsValidScf(i2)) return false;
  idx[0] = int8_t(i0);
  idx[1] = int8_t(i1);
  idx[2] = int8_t(i2);
  return true;
}

// Section 3: scale-factor indices, left before right in every band.
bool ReadScfIndices(FrameBits& io, FrameData& s, int lastBand, int firstIntensity) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  for (int b = 0; b <= lastBand; ++b) {
    if (s.QClass_L[b] > 0 && !ReadScfGroup(bits, s.ScfPat_L[b], s.ScfIdx_L[b])) {
      io = bits;
      return false;
    }
    if (RightHasScf(s, b, firstIntensity) && !ReadScfGroup(bits, s.ScfPat_R[b], s.ScfIdx_R[b])) {
      io = bits;
      return false;
    }
  }
  io = bits;
  return true;
}

// Bytes 2..7 of a multi-codeword entry as eight 32-bit samples (the last two
// are whatever the top bytes hold; the caller's row has room for them).
ZORVEX_INLINE void WidenSampleBytes(uint64_t e, int32_t* out) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef int8_t Bytes8 __attribute__((vector_size(8)));
  typedef int32_t Ints8 __attribute__((vector_size(32)));
  typedef int32_t Ints8u __attribute__((vector_size(32), aligned(4), may_alias));
  *(Ints8u*)out = __builtin_convertvector(std::bit_cast<Bytes8>(e >> 16), Ints8);
#else
  for (int i = 0; i < 6; ++i) out[i] = int8_t(e >> (16 + 8 * i));
#endif
}

// One sample per codeword.
template <uint32_t K, bool Scan>
ZORVEX_INLINE void DecodeSingles(FrameBits& b, const uint16_t* direct, const HuffEntry* table,
                                 const uint8_t* index, int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = ReadIndexedCode<K, Scan>(b, direct, table, index);
}

// The 36 samples of a band of class 1 to 5, PerCode samples per codeword.
// Each lookup in the multi-codeword table yields up to six samples, which are
// widened from bytes four at a time into a scratch row with room for the
// excess; an entry with more samples than the band still needs gives way to
// single codewords through the direct entries.
template <uint32_t K, int PerCode>
ZORVEX_INLINE void DecodeMulti(FrameBits& b, const uint64_t* multi, const uint16_t* direct, int32_t* out) {
  alignas(16) int32_t row[kSlotsPerFrame + 8];
  int k = 0;
  while (k < kSlotsPerFrame) {
    const uint64_t e = multi[b.Buf >> (64 - kSmpMultiBits)];
    const int count = int(e >> 8 & 15u);
    if (count > kSlotsPerFrame - k) {
      const int value = int8_t(direct[b.Buf >> (64 - K)] >> 8);
      if (PerCode == 1) {
        row[k] = value;
      } else if (PerCode == 2) {
        row[k] = kClass2Pairs[value][0];
        row[k + 1] = kClass2Pairs[value][1];
      } else {
        row[k] = kClass1Triples[value][0];
        row[k + 1] = kClass1Triples[value][1];
        row[k + 2] = kClass1Triples[value][2];
      }
      ReadIndexedCode<K, false>(b, direct, nullptr, nullptr);
      k += PerCode;
      continue;
    }
    TopUp(b);
    WidenSampleBytes(e, row + k);
    k += count;
    ShiftOut(b, uint32_t(e) & 63u);
  }
  std::memcpy(out, row, kSlotsPerFrame * sizeof(int32_t));
}

// The 36 samples of one band and channel of class cls (-4..17).
ZORVEX_INLINE void ReadBandSamples(FrameBits& b, int cls, int32_t* out) {
  const HuffTables& h = kHuffTables;
  if (cls == 0) return;
  if (cls < 0) {
    for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = 0;
    return;
  }
  if (cls >= 8) {
    const uint32_t bits = RawBits[cls];
    const int32_t level = int32_t(ClassLevel[cls]);
    for (int k = 0; k < kSlotsPerFrame; ++k) {
      out[k] = int32_t(b.Buf >> (64 - bits)) - level;
      TopUp(b);
      ShiftOut(b, bits);
    }
    return;
  }
  // The set bit chooses one of two tables for the whole band.
  const int set = int(b.Buf >> 63);
  TopUp(b);
  ShiftOut(b, 1);
  const HuffEntry* table = h.Sv7Smp[cls][set];
  const uint8_t* index = h.Sv7SmpIndex(cls, set);
  const uint16_t* direct = h.Sv7SmpDirect(cls, set);
  const uint64_t* multi = cls <= 5 ? h.Sv7SmpMulti[cls - 1][set] : nullptr;
  switch (cls * 2 + set) {
    case 2: DecodeMulti<Sv7SmpIndexWidth[1][0], 3>(b, multi, direct, out); break;
    case 3: DecodeMulti<Sv7SmpIndexWidth[1][1], 3>(b, multi, direct, out); break;
    case 4: DecodeMulti<Sv7SmpIndexWidth[2][0], 2>(b, multi, direct, out); break;
    case 5: DecodeMulti<Sv7SmpIndexWidth[2][1], 2>(b, multi, direct, out); break;
    case 6: DecodeMulti<Sv7SmpIndexWidth[3][0], 1>(b, multi, direct, out); break;
    case 7: DecodeMulti<Sv7SmpIndexWidth[3][1], 1>(b, multi, direct, out); break;
    case 8: DecodeMulti<Sv7SmpIndexWidth[4][0], 1>(b, multi, direct, out); break;
    case 9: DecodeMulti<Sv7SmpIndexWidth[4][1], 1>(b, multi, direct, out); break;
    case 10: DecodeMulti<Sv7SmpIndexWidth[5][0], 1>(b, multi, direct, out); break;
    case 11: DecodeMulti<Sv7SmpIndexWidth[5][1], 1>(b, multi, direct, out); break;
    case 12: DecodeSingles<Sv7SmpIndexWidth[6][0], false>(b, direct, table, index, out); break;
    case 13: DecodeSingles<Sv7SmpIndexWidth[6][1], true>(b, direct, table, index, out); break;
    case 14: DecodeSingles<Sv7SmpIndexWidth[7][0], false>(b, direct, table, index, out); break;
    default: DecodeSingles<Sv7SmpIndexWidth[7][1], true>(b, direct, table, index, out); break;  // class 7, set 1
  }
}

// Section 4: samples, left channel before right in every band.
void ReadSamples(FrameBits& io, FrameData& s, int lastBand) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  for (int band = 0; band <= lastBand; ++band) {
    ReadBandSamples(bits, s.QClass_L[band], s.QSmp_L[band]);
    ReadBandSamples(bits, s.QClass_R[band], s.QSmp_R[band]);
  }
  io = bits;
}

}  // namespace

// The whole frame goes through one local reader, which is stored back where
// the frame ends or where a value out of range stops it.
bool ParseFrameSV7(DecoderState& s) {
  const StreamFields& st = s.Stream;
  FrameData& f = s.Frame;
  const int firstIntensity = st.IsStereo ? st.IsBand : 32;
  FrameBits bits = LoadFrameBits(s.Reader);
  int lastBand = -1;
  bool ok = ReadClasses(bits, st, f, lastBand);
  if (ok) {
    ReadScfPatterns(bits, f, lastBand, firstIntensity);
    ok = ReadScfIndices(bits, f, lastBand, firstIntensity);
  }
  if (ok) ReadSamples(bits, f, lastBand);
  StoreFrameBits(s.Reader, bits);
  return ok;
}
