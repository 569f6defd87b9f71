// SPDX-License-Identifier: BSD-3-Clause
#include "frame/parse_sv7.h"

#include "frame/frame_bits.h"
#include "format/class_tables.h"
#include "frame/huffman_tables.h"
#include "frame/scale_factor_group.h"

namespace zorvex {

namespace {

constexpr uint32_t kClassDiffLongest = 9;  // bits, Sv7ClassDiff
constexpr uint32_t kScfPatLongest = 3;     // bits, Sv7ScfPat
constexpr int kClassEscape = 4;            // followed by a 4-bit absolute class
constexpr int kScfEscape = 8;              // followed by a 6-bit absolute index

// Only damaged frames leave the classes that have a meaning.
ZORVEX_INLINE bool IsValidClass(int c) { return c >= -4 && c <= 17; }

// Classes are coded as differences to the band below; the escape replaces the
// difference by an absolute class. Sums are signed-byte arithmetic. The bits
// come from the band's top-up: a band's classes and mid/side bit take at
// most 2 * (9 + 4) + 1 of its 33.
constexpr uint32_t kBandClassBits = 2 * (kClassDiffLongest + 4) + 1;
static_assert(kBandClassBits <= 33, "one top-up serves a band's classes");
ZORVEX_INLINE int TakeCodedClass(FrameBits& b, int below) {
  const int d = TakeDirectCode<kClassDiffLongest>(b, kHuffTables.Sv7ClassDiffDirect);
  if (d == kClassEscape) return int(TakeField(b, 4));
  return int8_t(below + d);
}

// Every scale-factor difference code has at most kSv7ScfDiffIndexWidth bits,
// so its direct entry always holds it. The codes of a band's group come from
// one top-up: three take at most 18 of its 33 bits, and an escape's 6-bit
// field tops up first, so that the group's codes after it still find theirs.
static_assert(3 * kSv7ScfDiffIndexWidth <= 33, "one top-up serves a group's codes");
ZORVEX_INLINE int TakeCodedScf(FrameBits& b, int reference) {
  const int d = TakeDirectCode<kSv7ScfDiffIndexWidth>(b, kHuffTables.Sv7ScfDiffDirect());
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
    TopUp(bits);
    l = TakeCodedClass(bits, l);
    if (!IsValidClass(l)) {
      io = bits;
      return false;
    }
    s.QClass_L[b] = int8_t(l);
    if (b < firstIntensity) {
      r = TakeCodedClass(bits, r);
      if (!IsValidClass(r)) {
        io = bits;
        return false;
      }
      s.MsBand[b] = (st.MsStereo && (l | r)) ? uint8_t(TakeField(bits, 1)) : 0;
    } else {
      r = 0;
    }
    s.QClass_R[b] = int8_t(r);
    if (l | r) lastBand = b;
  }
  // What follows expects the bits of a top-up (see frame_bits.h).
  TopUp(bits);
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
  // A band's two patterns take at most 6 of the bits a top-up leaves.
  const uint16_t* direct = kHuffTables.Sv7ScfPatDirect;
  for (int b = 0; b <= lastBand; ++b) {
    TopUp(bits);
    if (s.QClass_L[b] > 0) s.ScfPat_L[b] = int8_t(TakeDirectCode<kScfPatLongest>(bits, direct));
    if (RightHasScf(s, b, firstIntensity)) s.ScfPat_R[b] = int8_t(TakeDirectCode<kScfPatLongest>(bits, direct));
  }
  TopUp(bits);
  io = bits;
}

// Section 3: scale-factor indices, left before right in every band. The
// pattern is the sharing of the band's three indices, and each index is a
// difference code (or its escape).
bool ReadScfIndices(FrameBits& io, FrameData& s, int lastBand, int firstIntensity) {
  // A local copy, so that the reader stays in registers.
  FrameBits bits = io;
  const auto coded = [](FrameBits& b, int reference) __attribute__((always_inline)) {
    return TakeCodedScf(b, reference);
  };
  for (int b = 0; b <= lastBand; ++b) {
    if (s.QClass_L[b] > 0) {
      TopUp(bits);
      if (!ReadScfGroup(bits, ScfSharing(s.ScfPat_L[b]), s.ScfIdx_L[b], coded)) {
        io = bits;
        return false;
      }
    }
    if (RightHasScf(s, b, firstIntensity)) {
      TopUp(bits);
      if (!ReadScfGroup(bits, ScfSharing(s.ScfPat_R[b]), s.ScfIdx_R[b], coded)) {
        io = bits;
        return false;
      }
    }
  }
  TopUp(bits);
  io = bits;
  return true;
}

// Sections 1 to 3: what the frame says of each band before its samples.
ZORVEX_INLINE bool ReadSideInfo(FrameBits& bits, const StreamFields& st, FrameData& f, int& lastBand) {
  const int firstIntensity = st.IsStereo ? st.IsBand : 32;
  if (!ReadClasses(bits, st, f, lastBand)) return false;
  ReadScfPatterns(bits, f, lastBand, firstIntensity);
  return ReadScfIndices(bits, f, lastBand, firstIntensity);
}

}  // namespace

// The whole frame goes through one local reader, which is stored back where
// the frame ends or where a value out of range stops it.
bool ParseFrameSV7(DecoderState& s) {
  FrameBits bits = LoadFrameBits(s.Reader);
  int lastBand = -1;
  const bool ok = ReadSideInfo(bits, s.Stream, s.Frame, lastBand);
  if (ok) s.Kernels->ReadSamples(bits, s.Frame, lastBand);
  StoreFrameBits(s.Reader, bits);
  return ok;
}

bool ParseSideInfoSV7(DecoderState& s) {
  FrameBits bits = LoadFrameBits(s.Reader);
  int lastBand = -1;
  const bool ok = ReadSideInfo(bits, s.Stream, s.Frame, lastBand);
  StoreFrameBits(s.Reader, bits);
  return ok;
}

}  // namespace zorvex
