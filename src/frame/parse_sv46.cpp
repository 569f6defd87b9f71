// SPDX-License-Identifier: BSD-3-Clause
#include "frame/parse_sv46.h"

#include "frame/frame_bits.h"
#include "format/class_tables.h"
#include "frame/huffman_tables.h"
#include "frame/scale_factor_group.h"

namespace zorvex {

namespace {

// Above this bitrate (kbit/s) class indices are plain fields, else Huffman codes.
constexpr uint32_t kPlainClassBitrate = 128;

// The class-index code of a band depends on its group: bands 0-10 choose from
// 16 classes, 11-22 from 8, 23-31 from 4.
ZORVEX_INLINE const HuffEntry* ClassIndexTable(int band) {
  if (band <= 10) return kHuffTables.Sv46ClassIdx16;
  if (band <= 22) return kHuffTables.Sv46ClassIdx8;
  return kHuffTables.Sv46ClassIdx4;
}

ZORVEX_INLINE int ReadClass(FrameBits& b, int band, bool plain) {
  const uint32_t index = plain ? ReadField(b, uint32_t(ClassBits[band]))
                               : uint32_t(ReadLinearCode(b, ClassIndexTable(band)));
  return ClassMap[band][index & 15];
}

// Section 1: classes and mid/side bits of bands 0..MaxBand. Returns LastBand,
// which stays 0 when no band is coded.
int ReadClasses(FrameBits& b, const StreamFields& st, FrameData& s, int firstIntensity) {
  const int maxBand = st.MaxBand < 31 ? st.MaxBand : 31;
  const bool plain = st.Bitrate > kPlainClassBitrate;
  int lastBand = 0;
  for (int band = 0; band <= maxBand; ++band) {
    const int l = ReadClass(b, band, plain);
    int r = 0;
    if (band < firstIntensity) {
      // The mid/side bit precedes the right class, whatever the classes are.
      s.MsBand[band] = st.MsStereo ? uint8_t(ReadField(b, 1)) : 0;
      r = ReadClass(b, band, plain);
    }
    s.QClass_L[band] = int8_t(l);
    s.QClass_R[band] = int8_t(r);
    if (l | r) lastBand = band;
  }
  return lastBand;
}

// The right channel of an intensity band has class 0 but carries the intensity
// scale factors whenever the left channel is coded.
ZORVEX_INLINE bool RightHasScf(const FrameData& s, int band, int firstIntensity) {
  return s.QClass_R[band] != 0 || (band >= firstIntensity && s.QClass_L[band] != 0);
}

// Section 2: scale-factor patterns.
void ReadScfPatterns(FrameBits& b, FrameData& s, int lastBand, int firstIntensity) {
  for (int band = 0; band <= lastBand; ++band) {
    if (s.QClass_L[band] != 0) s.ScfPat_L[band] = int8_t(ReadLinearCode(b, kHuffTables.Sv46ScfPat));
    if (RightHasScf(s, band, firstIntensity)) s.ScfPat_R[band] = int8_t(ReadLinearCode(b, kHuffTables.Sv46ScfPat));
  }
}

// One index: odd patterns code differences, even ones absolute 6-bit values.
// Sums are signed-byte arithmetic.
ZORVEX_INLINE int ReadScf(FrameBits& b, bool differential, int reference) {
  if (!differential) return int(ReadField(b, 6));
  return int8_t(reference + ReadLinearCode(b, kHuffTables.Sv46ScfDiff));
}

// The three indices of a band and channel: the pattern's low bit chooses
// differences or absolute values, the rest how the groups share them.
ZORVEX_INLINE bool ReadScfIndexGroup(FrameBits& b, int pattern, int8_t* idx) {
  const bool differential = pattern & 1;
  const auto read = [differential](FrameBits& bits, int reference) __attribute__((always_inline)) {
    return ReadScf(bits, differential, reference);
  };
  return ReadScfGroup(b, ScfSharing(pattern >> 1), idx, read);
}

// Section 3: scale-factor indices, left before right in every band.
bool ReadScfIndices(FrameBits& b, FrameData& s, int lastBand, int firstIntensity) {
  for (int band = 0; band <= lastBand; ++band) {
    if (s.QClass_L[band] != 0 && !ReadScfIndexGroup(b, s.ScfPat_L[band], s.ScfIdx_L[band])) return false;
    if (RightHasScf(s, band, firstIntensity) && !ReadScfIndexGroup(b, s.ScfPat_R[band], s.ScfIdx_R[band]))
      return false;
  }
  return true;
}

ZORVEX_INLINE bool IsHuffmanClass(int cls) { return cls >= 1 && cls <= 7; }

ZORVEX_INLINE int32_t ReadPlainSample(FrameBits& b, int cls) {
  return int32_t(ReadField(b, RawBits[cls])) - int32_t(ClassLevel[cls]);
}

// Section 4: samples. Within a band the Huffman-coded channels come first,
// their codewords alternating left/right slot by slot, then the plainly coded
// channels, again alternating.
void ReadSamples(FrameBits& b, FrameData& s, int lastBand) {
  for (int band = 0; band <= lastBand; ++band) {
    const int l = s.QClass_L[band];
    const int r = s.QClass_R[band];
    int32_t* outL = s.QSmp_L[band];
    int32_t* outR = s.QSmp_R[band];
    const bool hufL = IsHuffmanClass(l);
    const bool hufR = IsHuffmanClass(r);
    if (hufL && hufR) {
      const HuffEntry* tableL = kHuffTables.Sv46Smp[l];
      const HuffEntry* tableR = kHuffTables.Sv46Smp[r];
      for (int k = 0; k < kSlotsPerFrame; ++k) {
        outL[k] = ReadLinearCode(b, tableL);
        outR[k] = ReadLinearCode(b, tableR);
      }
    } else if (hufL || hufR) {
      const HuffEntry* table = kHuffTables.Sv46Smp[hufL ? l : r];
      int32_t* out = hufL ? outL : outR;
      for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = ReadLinearCode(b, table);
    }
    const bool rawL = l >= 8;
    const bool rawR = r >= 8;
    if (rawL && rawR) {
      for (int k = 0; k < kSlotsPerFrame; ++k) {
        outL[k] = ReadPlainSample(b, l);
        outR[k] = ReadPlainSample(b, r);
      }
    } else if (rawL || rawR) {
      const int cls = rawL ? l : r;
      int32_t* out = rawL ? outL : outR;
      for (int k = 0; k < kSlotsPerFrame; ++k) out[k] = ReadPlainSample(b, cls);
    }
  }
}

// Sections 1 to 3: what the frame says of each band before its samples.
ZORVEX_INLINE bool ReadSideInfo(FrameBits& bits, const StreamFields& st, FrameData& f, int& lastBand) {
  const int firstIntensity = st.IsStereo ? st.IsBand : 32;
  lastBand = ReadClasses(bits, st, f, firstIntensity);
  ReadScfPatterns(bits, f, lastBand, firstIntensity);
  return ReadScfIndices(bits, f, lastBand, firstIntensity);
}

}  // namespace

bool ParseFrameSV4(DecoderState& s) {
  FrameBits bits = LoadFrameBits(s.Reader);
  int lastBand = 0;
  const bool ok = ReadSideInfo(bits, s.Stream, s.Frame, lastBand);
  if (ok) ReadSamples(bits, s.Frame, lastBand);
  StoreFrameBits(s.Reader, bits);
  return ok;
}

bool ParseSideInfoSV4(DecoderState& s) {
  FrameBits bits = LoadFrameBits(s.Reader);
  int lastBand = 0;
  const bool ok = ReadSideInfo(bits, s.Stream, s.Frame, lastBand);
  StoreFrameBits(s.Reader, bits);
  return ok;
}

}  // namespace zorvex
