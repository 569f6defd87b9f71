#include "frame/parse_sv7.h"

#include <array>

#include "frame/bit_cursor.h"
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
ZORVEX_INLINE int ReadCodedClass(BitCursor& c, int below) {
  const int d = DecodeLinearAt(c, State.Sv7ClassDiff, kClassDiffLongest);
  if (d == kClassEscape) return int(ReadCursorBits(c, 4));
  return int8_t(below + d);
}

ZORVEX_INLINE int ReadCodedScf(BitCursor& c, int reference) {
  const int d = DecodeIndexedAt(c, State.Sv7ScfDiff, State.Sv7ScfDiffIndex, Sv7ScfDiffIndexWidth);
  if (d == kScfEscape) return int(ReadCursorBits(c, 6));
  return int8_t(reference + d);
}

// Section 1: classes of bands 0..MaxBand and their mid/side bits. Sets
// lastBand to the highest band with a non-zero class, -1 if there is none.
bool ReadClasses(int& lastBand) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  const int maxBand = s.MaxBand < 31 ? s.MaxBand : 31;
  const int firstIntensity = s.IsStereo ? s.IsBand : 32;

  int l = int(ReadCursorBits(c, 4));
  int r = 0;
  s.QClass_L[0] = int8_t(l);
  if (0 < firstIntensity) {
    r = int(ReadCursorBits(c, 4));
    s.MsBand[0] = (s.MsStereo && (l | r)) ? uint8_t(ReadCursorBit(c)) : 0;
  }
  s.QClass_R[0] = int8_t(r);
  lastBand = (l | r) ? 0 : -1;

  for (int b = 1; b <= maxBand; ++b) {
    l = ReadCodedClass(c, l);
    if (!IsValidClass(l)) {
      StoreCursor(c);
      return false;
    }
    s.QClass_L[b] = int8_t(l);
    if (b < firstIntensity) {
      r = ReadCodedClass(c, r);
      if (!IsValidClass(r)) {
        StoreCursor(c);
        return false;
      }
      s.MsBand[b] = (s.MsStereo && (l | r)) ? uint8_t(ReadCursorBit(c)) : 0;
    } else {
      r = 0;
    }
    s.QClass_R[b] = int8_t(r);
    if (l | r) lastBand = b;
  }
  StoreCursor(c);
  return true;
}

// In an intensity band the right channel has no class of its own but carries
// the intensity scale factors whenever the left channel is coded.
ZORVEX_INLINE bool RightHasScf(int b, int firstIntensity) {
  return b >= firstIntensity ? State.QClass_L[b] > 0 : State.QClass_R[b] > 0;
}

// Section 2: scale-factor patterns.
void ReadScfPatterns(int lastBand, int firstIntensity) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  for (int b = 0; b <= lastBand; ++b) {
    if (s.QClass_L[b] > 0) s.ScfPat_L[b] = int8_t(DecodeLinearAt(c, s.Sv7ScfPat, kScfPatLongest));
    if (RightHasScf(b, firstIntensity))
      s.ScfPat_R[b] = int8_t(DecodeLinearAt(c, s.Sv7ScfPat, kScfPatLongest));
  }
  StoreCursor(c);
}

// The three indices of one band and channel. The first is predicted from the
// third index this band and channel had when last coded, which idx still holds.
ZORVEX_INLINE bool ReadScfGroup(BitCursor& c, int pattern, int8_t* idx) {
  const int i0 = ReadCodedScf(c, idx[2]);
  if (!IsValidScf(i0)) return false;
  int i1 = i0;
  int i2 = i0;
  switch (pattern) {
    case 0:
      i1 = ReadCodedScf(c, i0);
      if (!IsValidScf(i1)) return false;
      i2 = ReadCodedScf(c, i1);
      break;
    case 1:
      i1 = i2 = ReadCodedScf(c, i0);
      break;
    case 2:
      i2 = ReadCodedScf(c, i1);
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
bool ReadScfIndices(int lastBand, int firstIntensity) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  bool ok = true;
  for (int b = 0; b <= lastBand && ok; ++b) {
    if (s.QClass_L[b] > 0) ok = ReadScfGroup(c, s.ScfPat_L[b], s.ScfIdx_L[b]);
    if (ok && RightHasScf(b, firstIntensity)) ok = ReadScfGroup(c, s.ScfPat_R[b], s.ScfIdx_R[b]);
  }
  StoreCursor(c);
  return ok;
}

// One sample per codeword. K is the index width; Scan continues the search
// from the slot for the two tables whose rare codes are longer than K.
template <uint32_t K, bool Scan>
ZORVEX_INLINE void DecodeSingles(BitCursor& c, const HuffEntry* table, const uint8_t* index,
                                 int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; ++k)
    out[k] = Scan ? DecodeIndexedScanAt(c, table, index, K) : DecodeIndexedAt(c, table, index, K);
}

template <uint32_t K>
ZORVEX_INLINE void DecodeTriples(BitCursor& c, const HuffEntry* table, const uint8_t* index,
                                 int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; k += 3) {
    const auto& t = kClass1Triples[DecodeIndexedAt(c, table, index, K)];
    out[k] = t[0];
    out[k + 1] = t[1];
    out[k + 2] = t[2];
  }
}

template <uint32_t K>
ZORVEX_INLINE void DecodePairs(BitCursor& c, const HuffEntry* table, const uint8_t* index,
                               int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; k += 2) {
    const auto& t = kClass2Pairs[DecodeIndexedAt(c, table, index, K)];
    out[k] = t[0];
    out[k + 1] = t[1];
  }
}

// The 36 samples of one band and channel of class cls (-4..17).
ZORVEX_INLINE void ReadBandSamples(BitCursor& c, int cls, int32_t* out) {
  const DecoderState& s = State;
  if (cls == 0) return;
  if (cls < 0) {
    for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = 0;
    return;
  }
  if (cls >= 8) {
    const uint32_t bits = RawBits[cls];
    const int32_t level = int32_t(ClassLevel[cls]);
    for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = int32_t(ReadCursorBits(c, bits)) - level;
    return;
  }
  // The set bit chooses one of two tables for the whole band.
  const int set = int(ReadCursorBit(c));
  const HuffEntry* table = s.Sv7Smp[cls][set];
  const uint8_t* index = s.Sv7SmpIndex[cls][set];
  switch (cls * 2 + set) {
    case 2: DecodeTriples<Sv7SmpIndexWidth[1][0]>(c, table, index, out); break;
    case 3: DecodeTriples<Sv7SmpIndexWidth[1][1]>(c, table, index, out); break;
    case 4: DecodePairs<Sv7SmpIndexWidth[2][0]>(c, table, index, out); break;
    case 5: DecodePairs<Sv7SmpIndexWidth[2][1]>(c, table, index, out); break;
    case 6: DecodeSingles<Sv7SmpIndexWidth[3][0], false>(c, table, index, out); break;
    case 7: DecodeSingles<Sv7SmpIndexWidth[3][1], false>(c, table, index, out); break;
    case 8: DecodeSingles<Sv7SmpIndexWidth[4][0], false>(c, table, index, out); break;
    case 9: DecodeSingles<Sv7SmpIndexWidth[4][1], false>(c, table, index, out); break;
    case 10: DecodeSingles<Sv7SmpIndexWidth[5][0], false>(c, table, index, out); break;
    case 11: DecodeSingles<Sv7SmpIndexWidth[5][1], false>(c, table, index, out); break;
    case 12: DecodeSingles<Sv7SmpIndexWidth[6][0], false>(c, table, index, out); break;
    case 13: DecodeSingles<Sv7SmpIndexWidth[6][1], true>(c, table, index, out); break;
    case 14: DecodeSingles<Sv7SmpIndexWidth[7][0], false>(c, table, index, out); break;
    default: DecodeSingles<Sv7SmpIndexWidth[7][1], true>(c, table, index, out); break;  // class 7, set 1
  }
}

// Section 4: samples, left channel before right in every band.
void ReadSamples(int lastBand) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  for (int b = 0; b <= lastBand; ++b) {
    for (int ch = 0; ch < 2; ++ch)
      ReadBandSamples(c, ch ? s.QClass_R[b] : s.QClass_L[b], ch ? s.QSmp_R[b] : s.QSmp_L[b]);
  }
  StoreCursor(c);
}

}  // namespace

bool ParseFrameSV7() {
  const int firstIntensity = State.IsStereo ? State.IsBand : 32;
  int lastBand = -1;
  if (!ReadClasses(lastBand)) return false;
  ReadScfPatterns(lastBand, firstIntensity);
  if (!ReadScfIndices(lastBand, firstIntensity)) return false;
  ReadSamples(lastBand);
  return true;
}
