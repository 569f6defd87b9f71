#include "frame/parse_sv4.h"

#include "frame/bit_cursor.h"
#include "frame/frame_data.h"
#include "frame/huffman_tables.h"
#include "recon/dequant_tables.h"

namespace {

// Longest codes of the tables, in bits: a window needs no more valid bits.
constexpr uint32_t kClassIdxLongest = 14;
constexpr uint32_t kScfPatLongest = 6;
constexpr uint32_t kScfDiffLongest = 6;
constexpr uint32_t kSmpLongest = 8;

// Above this bitrate (kbit/s) class indices are plain fields, else Huffman codes.
constexpr uint32_t kPlainClassBitrate = 128;

ZORVEX_INLINE bool IsValidScf(int n) { return n >= -4 && n <= 127; }

// The class-index code of a band depends on its group: bands 0-10 choose from
// 16 classes, 11-22 from 8, 23-31 from 4.
ZORVEX_INLINE const HuffEntry* ClassIndexTable(int band) {
  if (band <= 10) return State.Sv46ClassIdx16;
  if (band <= 22) return State.Sv46ClassIdx8;
  return State.Sv46ClassIdx4;
}

ZORVEX_INLINE int ReadClass(BitCursor& c, int band, bool plain) {
  const DecoderState& s = State;
  const uint32_t index = plain ? ReadCursorBits(c, uint32_t(s.ClassBits[band]))
                               : uint32_t(DecodeLinearAt(c, ClassIndexTable(band), kClassIdxLongest));
  return s.ClassMap[band][index & 15];
}

// Section 1: classes and mid/side bits of bands 0..MaxBand. Returns LastBand,
// which stays 0 when no band is coded.
int ReadClasses(int firstIntensity) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  const int maxBand = s.MaxBand < 31 ? s.MaxBand : 31;
  const bool plain = s.Bitrate > kPlainClassBitrate;
  int lastBand = 0;
  for (int b = 0; b <= maxBand; ++b) {
    const int l = ReadClass(c, b, plain);
    int r = 0;
    if (b < firstIntensity) {
      // The mid/side bit precedes the right class, whatever the classes are.
      s.MsBand[b] = s.MsStereo ? uint8_t(ReadCursorBit(c)) : 0;
      r = ReadClass(c, b, plain);
    }
    s.QClass_L[b] = int8_t(l);
    s.QClass_R[b] = int8_t(r);
    if (l | r) lastBand = b;
  }
  StoreCursor(c);
  return lastBand;
}

// The right channel of an intensity band has class 0 but carries the intensity
// scale factors whenever the left channel is coded.
ZORVEX_INLINE bool RightHasScf(int b, int firstIntensity) {
  return State.QClass_R[b] != 0 || (b >= firstIntensity && State.QClass_L[b] != 0);
}

// Section 2: scale-factor patterns.
void ReadScfPatterns(int lastBand, int firstIntensity) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  for (int b = 0; b <= lastBand; ++b) {
    if (s.QClass_L[b] != 0) s.ScfPat_L[b] = int8_t(DecodeLinearAt(c, s.Sv46ScfPat, kScfPatLongest));
    if (RightHasScf(b, firstIntensity))
      s.ScfPat_R[b] = int8_t(DecodeLinearAt(c, s.Sv46ScfPat, kScfPatLongest));
  }
  StoreCursor(c);
}

// One index: odd patterns code differences, even ones absolute 6-bit values.
// Sums are signed-byte arithmetic.
ZORVEX_INLINE int ReadScf(BitCursor& c, bool differential, int reference) {
  if (!differential) return int(ReadCursorBits(c, 6));
  return int8_t(reference + DecodeLinearAt(c, State.Sv46ScfDiff, kScfDiffLongest));
}

// The three indices of one band and channel. Pattern / 2 says how many are
// sent and which groups share them: all three, (x, y, y), (x, x, y) or one for
// all. A differential first index is relative to the third index the band and
// channel had when last coded, which idx still holds.
ZORVEX_INLINE bool ReadScfGroup(BitCursor& c, int pattern, int8_t* idx) {
  const bool diff = pattern & 1;
  const int s0 = ReadScf(c, diff, idx[2]);
  if (!IsValidScf(s0)) return false;
  int s1 = s0;
  int s2 = s0;
  switch (pattern >> 1) {
    case 0:
      s1 = ReadScf(c, diff, s0);
      if (!IsValidScf(s1)) return false;
      s2 = ReadScf(c, diff, s1);
      break;
    case 1:
      s1 = s2 = ReadScf(c, diff, s0);
      break;
    case 2:
      s2 = ReadScf(c, diff, s1);
      break;
    default:  // one index for all three groups
      break;
  }
  if (!IsValidScf(s2)) return false;
  idx[0] = int8_t(s0);
  idx[1] = int8_t(s1);
  idx[2] = int8_t(s2);
  return true;
}

// Section 3: scale-factor indices, left before right in every band.
bool ReadScfIndices(int lastBand, int firstIntensity) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  bool ok = true;
  for (int b = 0; b <= lastBand && ok; ++b) {
    if (s.QClass_L[b] != 0) ok = ReadScfGroup(c, s.ScfPat_L[b], s.ScfIdx_L[b]);
    if (ok && RightHasScf(b, firstIntensity)) ok = ReadScfGroup(c, s.ScfPat_R[b], s.ScfIdx_R[b]);
  }
  StoreCursor(c);
  return ok;
}

ZORVEX_INLINE bool IsHuffmanClass(int cls) { return cls >= 1 && cls <= 7; }

ZORVEX_INLINE int32_t ReadPlainSample(BitCursor& c, int cls) {
  return int32_t(ReadCursorBits(c, RawBits[cls])) - int32_t(ClassLevel[cls]);
}

// Section 4: samples. Within a band the Huffman-coded channels come first,
// their codewords alternating left/right slot by slot, then the plainly coded
// channels, again alternating.
void ReadSamples(int lastBand) {
  DecoderState& s = State;
  BitCursor c = LoadCursor();
  for (int b = 0; b <= lastBand; ++b) {
    const int l = s.QClass_L[b];
    const int r = s.QClass_R[b];
    int32_t* outL = s.QSmp_L[b];
    int32_t* outR = s.QSmp_R[b];
    const bool hufL = IsHuffmanClass(l);
    const bool hufR = IsHuffmanClass(r);
    if (hufL && hufR) {
      const HuffEntry* tableL = s.Sv46Smp[l];
      const HuffEntry* tableR = s.Sv46Smp[r];
      for (int k = 0; k < kSlotsPerFrame; ++k) {
        outL[k] = DecodeLinearAt(c, tableL, kSmpLongest);
        outR[k] = DecodeLinearAt(c, tableR, kSmpLongest);
      }
    } else if (hufL || hufR) {
      const HuffEntry* table = s.Sv46Smp[hufL ? l : r];
      int32_t* out = hufL ? outL : outR;
      for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = DecodeLinearAt(c, table, kSmpLongest);
    }
    const bool rawL = l >= 8;
    const bool rawR = r >= 8;
    if (rawL && rawR) {
      for (int k = 0; k < kSlotsPerFrame; ++k) {
        outL[k] = ReadPlainSample(c, l);
        outR[k] = ReadPlainSample(c, r);
      }
    } else if (rawL || rawR) {
      const int cls = rawL ? l : r;
      int32_t* out = rawL ? outL : outR;
      for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = ReadPlainSample(c, cls);
    }
  }
  StoreCursor(c);
}

}  // namespace

bool ParseFrameSV4() {
  const int firstIntensity = State.IsStereo ? State.IsBand : 32;
  const int lastBand = ReadClasses(firstIntensity);
  ReadScfPatterns(lastBand, firstIntensity);
  if (!ReadScfIndices(lastBand, firstIntensity)) return false;
  ReadSamples(lastBand);
  return true;
}
