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

// The reader of the scale-factor and sample sections, which hold most of a
// frame's bits. The current word and the next one form one 64-bit value, so
// that 32 upcoming bits are always two shifts away, and the word after them
// is loaded ahead. Moving on to the next word is a select rather than a
// branch: where a word ends among the codes is unpredictable.
struct SampleCursor {
  uint64_t Pair;    // Ring[Idx] in the high half, Ring[Idx + 1] in the low
  uint32_t After;   // Ring[Idx + 2]
  uint32_t Offset;  // bits of Ring[Idx] consumed, 0..31
  uint32_t Idx;
};

ZORVEX_INLINE SampleCursor ToSampleCursor(const BitCursor& c) {
  const uint32_t* ring = State.Ring;
  return {uint64_t(c.Word) << 32 | ring[(c.Idx + 1) & kRingMask], ring[(c.Idx + 2) & kRingMask], c.Offset,
          c.Idx};
}

ZORVEX_INLINE BitCursor ToBitCursor(const SampleCursor& c) { return {uint32_t(c.Pair >> 32), c.Offset, c.Idx}; }

ZORVEX_INLINE uint32_t PeekSampleBits(const SampleCursor& c) { return uint32_t((c.Pair << c.Offset) >> 32); }

// n = 0..32, so at most one word boundary is passed.
ZORVEX_INLINE void AdvanceSampleBits(SampleCursor& c, uint32_t n) {
  const uint32_t total = c.Offset + n;
  const uint32_t step = total >> 5;
  // Shifts by 0 or 32 bits and ors in the word after or nothing: the
  // compiler keeps this free of a branch.
  c.Pair = (c.Pair << (step << 5)) | (uint64_t(c.After) & (uint64_t{0} - step));
  c.Idx = (c.Idx + step) & kRingMask;
  c.After = State.Ring[(c.Idx + 2) & kRingMask];
  c.Offset = total & 31u;
}

// Classes are coded as differences to the band below; the escape replaces the
// difference by an absolute class. Sums are signed-byte arithmetic.
ZORVEX_INLINE int ReadCodedClass(BitCursor& c, int below) {
  const int d = DecodeLinearAt(c, State.Sv7ClassDiff, kClassDiffLongest);
  if (d == kClassEscape) return int(ReadCursorBits(c, 4));
  return int8_t(below + d);
}

// Every scale-factor difference code has at most Sv7ScfDiffIndexWidth bits,
// so its direct entry always holds it.
ZORVEX_INLINE int ReadCodedScf(SampleCursor& c, int reference) {
  const DecoderState& s = State;
  const uint16_t* direct = s.HuffDirectPool + (s.Sv7ScfDiffIndex - s.HuffIndexPool);
  const uint32_t e = direct[PeekSampleBits(c) >> (32 - Sv7ScfDiffIndexWidth)];
  AdvanceSampleBits(c, e & 0xFFu);
  const int d = int8_t(e >> 8);
  if (d == kScfEscape) {
    const int absolute = int(PeekSampleBits(c) >> 26);
    AdvanceSampleBits(c, 6);
    return absolute;
  }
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
ZORVEX_INLINE bool ReadScfGroup(SampleCursor& c, int pattern, int8_t* idx) {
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
  SampleCursor c = ToSampleCursor(LoadCursor());
  bool ok = true;
  for (int b = 0; b <= lastBand && ok; ++b) {
    if (s.QClass_L[b] > 0) ok = ReadScfGroup(c, s.ScfPat_L[b], s.ScfIdx_L[b]);
    if (ok && RightHasScf(b, firstIntensity)) ok = ReadScfGroup(c, s.ScfPat_R[b], s.ScfIdx_R[b]);
  }
  StoreCursor(ToBitCursor(c));
  return ok;
}

// One codeword through the direct entries of a K-bit index. Scan: the table
// has codes longer than K, whose slots send the search on from the index.
template <uint32_t K, bool Scan>
ZORVEX_INLINE int DecodeSampleCode(SampleCursor& c, const uint16_t* direct, const HuffEntry* table,
                                   const uint8_t* index) {
  const uint32_t w = PeekSampleBits(c);
  uint32_t e = direct[w >> (32 - K)];
  if (Scan && e == 0) {
    const HuffEntry* p = table + index[w >> (32 - K)];
    while (w < p->Code) ++p;
    e = uint32_t(uint8_t(p->Value)) << 8 | p->Length;
  }
  AdvanceSampleBits(c, e & 0xFFu);
  return int8_t(e >> 8);
}

// One sample per codeword.
template <uint32_t K, bool Scan>
ZORVEX_INLINE void DecodeSingles(SampleCursor& c, const uint16_t* direct, const HuffEntry* table,
                                 const uint8_t* index, int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = DecodeSampleCode<K, Scan>(c, direct, table, index);
}

// Two samples per lookup where the next kSmpPairBits bits hold two whole
// codewords, one otherwise; never past the band's 36th sample.
template <uint32_t K>
ZORVEX_INLINE void DecodeByPairs(SampleCursor& c, const uint32_t* pairs, const uint16_t* direct, int32_t* out) {
  int k = 0;
  while (k < kSlotsPerFrame - 1) {
    const uint32_t e = pairs[PeekSampleBits(c) >> (32 - kSmpPairBits)];
    out[k] = int8_t(e >> 16);
    out[k + 1] = int8_t(e >> 24);
    k += int(e >> 8 & 0xFFu);
    AdvanceSampleBits(c, e & 0xFFu);
  }
  if (k < kSlotsPerFrame) out[k] = DecodeSampleCode<K, false>(c, direct, nullptr, nullptr);
}

template <uint32_t K>
ZORVEX_INLINE void DecodeTriples(SampleCursor& c, const uint16_t* direct, int32_t* out) {
  for (int k = 0; k < kSlotsPerFrame; k += 3) {
    const auto& t = kClass1Triples[DecodeSampleCode<K, false>(c, direct, nullptr, nullptr)];
    out[k] = t[0];
    out[k + 1] = t[1];
    out[k + 2] = t[2];
  }
}

// Class 2: one codeword per two samples, and, as in DecodeByPairs, two
// codewords per lookup where they fit.
template <uint32_t K>
ZORVEX_INLINE void DecodePairs(SampleCursor& c, const uint32_t* pairs, const uint16_t* direct, int32_t* out) {
  constexpr int kCodes = kSlotsPerFrame / 2;
  int n = 0;
  while (n < kCodes - 1) {
    const uint32_t e = pairs[PeekSampleBits(c) >> (32 - kSmpPairBits)];
    const auto& first = kClass2Pairs[e >> 16 & 0xFFu];
    const auto& second = kClass2Pairs[e >> 24];
    out[2 * n] = first[0];
    out[2 * n + 1] = first[1];
    out[2 * n + 2] = second[0];
    out[2 * n + 3] = second[1];
    n += int(e >> 8 & 0xFFu);
    AdvanceSampleBits(c, e & 0xFFu);
  }
  if (n < kCodes) {
    const auto& t = kClass2Pairs[DecodeSampleCode<K, false>(c, direct, nullptr, nullptr)];
    out[2 * n] = t[0];
    out[2 * n + 1] = t[1];
  }
}

// The 36 samples of one band and channel of class cls (-4..17).
ZORVEX_INLINE void ReadBandSamples(SampleCursor& c, int cls, int32_t* out) {
  const DecoderState& s = State;
  if (cls == 0) return;
  if (cls < 0) {
    for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = 0;
    return;
  }
  if (cls >= 8) {
    const uint32_t bits = RawBits[cls];
    const int32_t level = int32_t(ClassLevel[cls]);
    for (int k = 0; k < kSlotsPerFrame; ++k) {
      out[k] = int32_t(PeekSampleBits(c) >> (32 - bits)) - level;
      AdvanceSampleBits(c, bits);
    }
    return;
  }
  // The set bit chooses one of two tables for the whole band.
  const int set = int(PeekSampleBits(c) >> 31);
  AdvanceSampleBits(c, 1);
  const HuffEntry* table = s.Sv7Smp[cls][set];
  const uint8_t* index = s.Sv7SmpIndex[cls][set];
  const uint16_t* direct = s.HuffDirectPool + (index - s.HuffIndexPool);
  switch (cls * 2 + set) {
    case 2: DecodeTriples<Sv7SmpIndexWidth[1][0]>(c, direct, out); break;
    case 3: DecodeTriples<Sv7SmpIndexWidth[1][1]>(c, direct, out); break;
    case 4: DecodePairs<Sv7SmpIndexWidth[2][0]>(c, s.Sv7SmpPairs[0][0], direct, out); break;
    case 5: DecodePairs<Sv7SmpIndexWidth[2][1]>(c, s.Sv7SmpPairs[0][1], direct, out); break;
    case 6: DecodeByPairs<Sv7SmpIndexWidth[3][0]>(c, s.Sv7SmpPairs[1][0], direct, out); break;
    case 7: DecodeByPairs<Sv7SmpIndexWidth[3][1]>(c, s.Sv7SmpPairs[1][1], direct, out); break;
    case 8: DecodeByPairs<Sv7SmpIndexWidth[4][0]>(c, s.Sv7SmpPairs[2][0], direct, out); break;
    case 9: DecodeByPairs<Sv7SmpIndexWidth[4][1]>(c, s.Sv7SmpPairs[2][1], direct, out); break;
    case 10: DecodeByPairs<Sv7SmpIndexWidth[5][0]>(c, s.Sv7SmpPairs[3][0], direct, out); break;
    case 11: DecodeByPairs<Sv7SmpIndexWidth[5][1]>(c, s.Sv7SmpPairs[3][1], direct, out); break;
    case 12: DecodeSingles<Sv7SmpIndexWidth[6][0], false>(c, direct, table, index, out); break;
    case 13: DecodeSingles<Sv7SmpIndexWidth[6][1], true>(c, direct, table, index, out); break;
    case 14: DecodeSingles<Sv7SmpIndexWidth[7][0], false>(c, direct, table, index, out); break;
    default: DecodeSingles<Sv7SmpIndexWidth[7][1], true>(c, direct, table, index, out); break;  // class 7, set 1
  }
}

// Section 4: samples, left channel before right in every band.
void ReadSamples(int lastBand) {
  DecoderState& s = State;
  SampleCursor c = ToSampleCursor(LoadCursor());
  for (int b = 0; b <= lastBand; ++b) {
    ReadBandSamples(c, s.QClass_L[b], s.QSmp_L[b]);
    ReadBandSamples(c, s.QClass_R[b], s.QSmp_R[b]);
  }
  StoreCursor(ToBitCursor(c));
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
