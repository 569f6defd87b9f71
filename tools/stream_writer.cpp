// SPDX-License-Identifier: BSD-3-Clause
#include "stream_writer.h"

#include <algorithm>
#include <cstring>

#include "bit_writer.h"
#include "format/huffman_codes.h"
#include "recon/dequant_tables.h"

namespace zrq {

// What the writer shares with the decoder: the format's code lists and its
// class tables.
using namespace zorvex;
namespace {

// Turns quantized frame data into the bytes of an SV4-SV7 stream and throws EncodeError for values
// the chosen syntax cannot hold. WriteStream emits the header, the blocks of frame bodies with
// their length fields, then the trailing sample count, padding and tag where they apply. WriteBody
// picks the SV7 or the SV4-SV6 layout; both walk the bands once each for classes, patterns,
// scale-factor indices and samples. The array third keeps the last index per band and channel as
// the reference for the next frame's differences, so bodies must be written in stream order.
constexpr int kBands = 32;
constexpr int kSlots = 36;
constexpr uint32_t kLengthFieldLimit = 1u << 20;  // the length field has 20 bits

// The three bytes "ZRQ" as the 24-bit field that follows the version byte:
// the first word's low three bytes, read from the top down.
constexpr uint32_t kMagicField = (uint32_t('Q') << 16) | (uint32_t('R') << 8) | uint32_t('Z');

// The syntax follows p.version alone; a headerVersion override changes the number written in the
// header but not the layout of the frame bodies.
bool UsesSv7Syntax(const StreamParams& p) { return p.version >= 7; }
bool CarriesLastFrameSamples(const StreamParams& p) { return p.version == 6 || p.version >= 7; }

// Throwing abandons the BitWriters, which are local to the public functions, so a caller gets a
// complete result or none.
[[noreturn]] void Fail(const std::string& what) { throw EncodeError(what); }

// Names the place of a refused value in messages.
std::string Where(int frame, int band, int channel) {
  // A negative frame or channel is left out of the text; FrameBodyBits passes frame -1 because its
  // single frame has no position in a stream.
  std::string s;
  if (frame >= 0) s += "frame " + std::to_string(frame) + ", ";
  s += "band " + std::to_string(band);
  if (channel >= 0) s += channel == 0 ? ", left" : ", right";
  return s + ": ";
}

// The bounds are inclusive. Taking long long lets unsigned 32-bit fields and signed ints share one
// check: a bitrate above the int range stays a large positive number instead of turning negative.
void CheckRange(long long value, long long lo, long long hi, const char* field) {
  if (value < lo || value > hi)
    Fail(std::string(field) + " " + std::to_string(value) + " out of range " + std::to_string(lo) +
         ".." + std::to_string(hi));
}

// The signed 8-bit difference that takes reference to target, as the
// decoder forms sums modulo 256.
int ByteDifference(int target, int reference) { return int(int8_t(uint8_t(target - reference))); }

// ---------------------------------------------------------------- headers

void WriteHeader(BitWriter& w, const StreamParams& p, uint32_t frameCount) {
  // The override lets the header announce another version than the one whose syntax is used. It is
  // still checked against the width of its field.
  const int versionField = p.headerVersion.value_or(p.version);
  if (UsesSv7Syntax(p)) {
    CheckRange(versionField, 0, 255, "SV7 version byte");
    CheckRange(p.headerMaxBand, 0, 63, "SV7 header max band");
    CheckRange(p.profileIndex, 0, 7, "profile index");
    // The SV7 fields up to the return add up to 200 bits, six 32-bit words and 8 bits, so the
    // first frame's length field starts inside a word. Changing any width here moves everything
    // that follows.
    w.Put(uint32_t(versionField), 8);
    w.Put(kMagicField, 24);
    w.Put(frameCount, 32);
    w.Put(p.isStereo, 1);
    w.Put(p.msStereo, 1);
    w.Put(uint32_t(p.headerMaxBand), 6);
    w.Put(p.profileFlag, 1);
    w.Put(uint32_t(p.profileIndex), 3);
    w.Put(0, 4);
    w.Put(p.peakLevel, 16);
    w.Put(0, 8);
    w.Put(0, 32);
    w.Put(0, 32);
    w.Put(0, 32);
    return;
  }
  CheckRange(versionField, 0, 1023, "SV4-SV6 version field");
  CheckRange(p.bitrate, 0, 511, "bitrate");
  CheckRange(p.headerMaxBand, 0, 31, "SV4-SV6 header max band");
  CheckRange(p.blockSize, 0, 63, "block size");
  // These six fields fill exactly one 32-bit word (9 + 1 + 1 + 10 + 5 + 6); the frame count comes
  // after it.
  w.Put(p.bitrate, 9);
  w.Put(p.isStereo, 1);
  w.Put(p.msStereo, 1);
  w.Put(uint32_t(versionField), 10);
  w.Put(uint32_t(p.headerMaxBand), 5);
  w.Put(p.blockSize, 6);
  // The frame count is 16 bits wide in SV4 headers, 32 bits from SV5 on.
  if (versionField < 5) {
    // The width depends on the version number written in the header, not on p.version, so an
    // override below 5 also narrows this field to 16 bits and limits the count to 65535.
    CheckRange(frameCount, 0, 65535, "SV4 frame count");
    w.Put(frameCount, 16);
  } else {
    w.Put(frameCount, 32);
  }
}

std::string TagBytes(const TagData& t) {
  // Starting from 128 zero bytes pads each text shorter than its field. A text that fills its
  // field exactly has no terminator, and a longer one is refused, not cut.
  std::string tag(128, '\0');
  auto putText = [&tag](size_t offset, const std::string& text, size_t room, const char* name) {
    if (text.size() > room)
      Fail(std::string("tag ") + name + " longer than " + std::to_string(room) + " bytes");
    std::memcpy(&tag[offset], text.data(), text.size());
  };
  putText(0, "TAG", 3, "identifier");
  putText(3, t.title, 30, "title");
  putText(33, t.artist, 30, "artist");
  putText(63, t.album, 30, "album");
  putText(93, t.year, 4, "year");
  // A negative track means none, and the comment then keeps all 30 bytes. With a track it may use
  // 28, bytes 97 to 124, which leaves 125 for the zero and 126 for the number.
  if (t.track >= 0) {
    // ID3v1.1: the comment gives up its last two bytes to a zero and the track.
    CheckRange(t.track, 0, 255, "tag track");
    putText(97, t.comment, 28, "comment");
    tag[125] = 0;
    tag[126] = char(t.track);
  } else {
    putText(97, t.comment, 30, "comment");
  }
  tag[127] = char(t.genre);
  return tag;
}

// ---------------------------------------------------------------- SV7 frames

// A class relative to the same channel's class in the band below: a
// difference of -5..3, or the escape (4) and an absolute 4-bit class.
void PutSv7Class(BitWriter& w, int cls, int below, bool forceEscape, const std::string& where) {
  // The difference 4 is never sent as such because that code is the escape: from class 2, class 5
  // goes out as +3, but class 6 as the escape and four bits. Classes 16 and 17 do not fit those
  // four bits and negative ones have no absolute form, so both need a band below that is close
  // enough; class 17 needs at least 14 there.
  const int d = cls - below;
  if (!forceEscape && d >= -5 && d <= 3) {
    w.PutCode(Sv7ClassDiffList, d);
  } else if (cls >= 0 && cls <= 15) {
    w.PutCode(Sv7ClassDiffList, 4);
    w.Put(uint32_t(cls), 4);
  } else {
    Fail(where + "class " + std::to_string(cls) + " is not reachable from class " + std::to_string(below) +
         " of the band below (difference -5..3, escape only to 0..15)");
  }
}

// An index relative to a reference: a difference of -7..7, or the escape
// (8) and an absolute 6-bit index.
void PutSv7Index(BitWriter& w, int index, int reference, bool forceEscape, const std::string& where) {
  // Example: index 40 after reference 30 differs by 10, so the escape and six bits are sent; after
  // 35 the difference 5 is enough. Negative indices and those above 63 can be reached only by a
  // difference, which wraps modulo 256: -128 after 127 is +1.
  const int d = ByteDifference(index, reference);
  if (!forceEscape && d >= -7 && d <= 7) {
    w.PutCode(Sv7ScfDiffList, d);
  } else if (index >= 0 && index <= 63) {
    w.PutCode(Sv7ScfDiffList, 8);
    w.Put(uint32_t(index), 6);
  } else {
    Fail(where + "scale-factor index " + std::to_string(index) + " is not reachable from " +
         std::to_string(reference) + " (difference -7..7, escape only to 0..63)");
  }
}

// This must run before the differences are formed, because ByteDifference keeps only the low eight
// bits: an index of 256 after reference 0 would otherwise pass as a difference of 0.
void CheckScfValues(const int16_t (&idx)[3], const std::string& where) {
  for (int g = 0; g < 3; ++g)
    if (idx[g] < -128 || idx[g] > 127)
      Fail(where + "scale-factor index " + std::to_string(idx[g]) + " outside the signed 8-bit range");
}

// Only one index is sent for a shared pair, so unequal values would lose one of them without
// notice.
void CheckShared(const int16_t (&idx)[3], int a, int b, int pattern, const std::string& where) {
  if (idx[a] != idx[b])
    Fail(where + "pattern " + std::to_string(pattern) + " shares one index between groups " + std::to_string(a) +
         " and " + std::to_string(b) + ", but they differ (" + std::to_string(idx[a]) + ", " +
         std::to_string(idx[b]) + ")");
}

// Writes one to three indices, each relative to the one before it and the first to reference, the
// third index of the last frame in which this band and channel had any. Where groups share an
// index, an escape request for any of them applies to the one code sent.
void PutSv7Indices(BitWriter& w, int pattern, const int16_t (&idx)[3], const uint8_t (&esc)[3], int reference,
                   const std::string& where) {
  CheckScfValues(idx, where);
  switch (pattern) {
    case 0:
      PutSv7Index(w, idx[0], reference, esc[0], where);
      PutSv7Index(w, idx[1], idx[0], esc[1], where);
      PutSv7Index(w, idx[2], idx[1], esc[2], where);
      break;
    case 1:
      CheckShared(idx, 1, 2, pattern, where);
      PutSv7Index(w, idx[0], reference, esc[0], where);
      PutSv7Index(w, idx[1], idx[0], esc[1] || esc[2], where);
      break;
    case 2:
      CheckShared(idx, 0, 1, pattern, where);
      PutSv7Index(w, idx[0], reference, esc[0] || esc[1], where);
      // Group 1 equals group 0 here, so idx[1] is the index just sent.
      PutSv7Index(w, idx[2], idx[1], esc[2], where);
      break;
    case 3:
      CheckShared(idx, 0, 1, pattern, where);
      CheckShared(idx, 1, 2, pattern, where);
      PutSv7Index(w, idx[0], reference, esc[0] || esc[1] || esc[2], where);
      break;
    default:
      Fail(where + "SV7 scale-factor pattern " + std::to_string(pattern) + " out of range 0..3");
  }
}

// The slot and class serve only the message; the caller supplies the bounds, which differ between
// Huffman and plain classes.
void CheckSample(int32_t s, int lo, int hi, int slot, int cls, const std::string& where) {
  if (s < lo || s > hi)
    Fail(where + "sample " + std::to_string(slot) + " = " + std::to_string(s) + " out of the range " +
         std::to_string(lo) + ".." + std::to_string(hi) + " of class " + std::to_string(cls));
}

// Plain samples of classes 8..17: class - 1 bits holding sample + level.
void PutRawSample(BitWriter& w, int cls, int32_t s, int slot, const std::string& where) {
  const int level = int(ClassLevel[cls]);
  // Adding level maps the accepted range to 0..2 * level + 1. The upper bound is therefore one
  // step wider than the symmetric range of the Huffman classes.
  CheckSample(s, -level, level + 1, slot, cls, where);
  w.Put(uint32_t(s + level), cls - 1);
}

// Writes all 36 samples of one channel in one band. Class 0 returns without looking at the
// samples, negative classes insist on zeros, classes 1 to 7 send a table-set bit and codewords,
// and classes from 8 up send plain fields without a set bit.
void PutSv7Samples(BitWriter& w, int cls, uint8_t set, const int32_t (&smp)[36], const std::string& where) {
  if (cls == 0) return;
  if (cls < 0) {
    // Classes -1..-4 carry no sample bits; the band decodes as silence.
    for (int k = 0; k < kSlots; ++k) CheckSample(smp[k], 0, 0, k, cls, where);
    return;
  }
  if (cls >= 8) {
    for (int k = 0; k < kSlots; ++k) PutRawSample(w, cls, smp[k], k, where);
    return;
  }
  if (set > 1) Fail(where + "table set " + std::to_string(set) + " out of range 0..1");
  w.Put(set, 1);
  const HuffCodeList& list = Sv7SmpList[cls][set];
  const int level = int(ClassLevel[cls]);
  // All samples are checked before any is packed, since a digit out of range would run into the
  // next one: in class 1 the triple (2, 0, 0) gives 3 + 3 + 9 = 15, the same as (-1, 1, 0).
  for (int k = 0; k < kSlots; ++k) CheckSample(smp[k], -level, level, k, cls, where);
  // Example: the class 1 triple (-1, 0, 1) becomes 0 + 3 + 18 = 21, and the class 2 pair (2, -1)
  // becomes 4 + 5 = 9. The 36 slots divide evenly by 3 and by 2, so no group is left incomplete.
  if (cls == 1) {
    // Three samples of -1..1 per codeword, the first in the lowest base-3 digit.
    for (int k = 0; k < kSlots; k += 3) w.PutCode(list, (smp[k] + 1) + 3 * (smp[k + 1] + 1) + 9 * (smp[k + 2] + 1));
  } else if (cls == 2) {
    // Two samples of -2..2 per codeword, base 5.
    for (int k = 0; k < kSlots; k += 2) w.PutCode(list, (smp[k] + 2) + 5 * (smp[k + 1] + 2));
  } else {
    for (int k = 0; k < kSlots; ++k) w.PutCode(list, smp[k]);
  }
}

// Each pass over the bands finishes before the next starts, so all classes precede all patterns,
// then come all indices, then all samples. The entries of third are read and replaced in place for
// the next frame.
void WriteSv7Body(BitWriter& w, const StreamParams& p, const BandLimits& lim, const FrameData& f,
                  int16_t (&third)[32][2], int frameIdx) {
  auto intensity = [&](int b) { return p.isStereo && b >= lim.isBand; };
  // Stays -1 when all classes are 0, so that the later passes do not run and the body ends after
  // the classes.
  int lastBand = -1;

  for (int b = 0; b <= lim.maxBand; ++b) {
    const int cL = f.classL[b], cR = f.classR[b];
    // The temporary string lives until CheckRange returns, which keeps the c_str() pointer valid
    // during the call.
    CheckRange(cL, -4, 17, (Where(frameIdx, b, 0) + "SV7 class").c_str());
    if (intensity(b)) {
      // Nothing is written for the right class of an intensity band, so a nonzero value would be
      // lost; it is refused instead.
      if (cR != 0) Fail(Where(frameIdx, b, 1) + "an intensity band has no right class, but it is " + std::to_string(cR));
    } else {
      CheckRange(cR, -4, 17, (Where(frameIdx, b, 1) + "SV7 class").c_str());
    }
    if (b == 0) {
      // Band 0 carries absolute 4-bit classes.
      if (cL < 0 || cL > 15) Fail(Where(frameIdx, 0, 0) + "class " + std::to_string(cL) + " does not fit band 0's 4-bit field");
      w.Put(uint32_t(cL), 4);
      if (!intensity(0)) {
        if (cR < 0 || cR > 15) Fail(Where(frameIdx, 0, 1) + "class " + std::to_string(cR) + " does not fit band 0's 4-bit field");
        w.Put(uint32_t(cR), 4);
      }
    } else {
      PutSv7Class(w, cL, f.classL[b - 1], f.classEscapeL[b], Where(frameIdx, b, 0));
      // Intensity bands form one run at the top, so below a band with its own right class there is
      // always another one, and the reference is a class that was sent.
      if (!intensity(b)) PutSv7Class(w, cR, f.classR[b - 1], f.classEscapeR[b], Where(frameIdx, b, 1));
    }
    // The mid/side bit follows both classes and is left out when both are 0. The SV4-SV6 layout
    // differs in both respects.
    if (!intensity(b) && p.msStereo && (cL != 0 || cR != 0)) w.Put(f.ms[b] ? 1 : 0, 1);
    if (cL != 0 || cR != 0) lastBand = b;
  }

  // Negative classes count towards lastBand but have no pattern or indices, hence the test for > 0
  // and not for != 0.
  auto leftHasScf = [&](int b) { return f.classL[b] > 0; };
  // An intensity band sends no right samples, yet the right channel has its own pattern and
  // indices whenever the left class is positive.
  auto rightHasScf = [&](int b) { return intensity(b) ? f.classL[b] > 0 : f.classR[b] > 0; };

  for (int b = 0; b <= lastBand; ++b) {
    if (leftHasScf(b)) {
      CheckRange(f.patL[b], 0, 3, (Where(frameIdx, b, 0) + "SV7 scale-factor pattern").c_str());
      w.PutCode(Sv7ScfPatList, f.patL[b]);
    }
    if (rightHasScf(b)) {
      CheckRange(f.patR[b], 0, 3, (Where(frameIdx, b, 1) + "SV7 scale-factor pattern").c_str());
      w.PutCode(Sv7ScfPatList, f.patR[b]);
    }
  }

  for (int b = 0; b <= lastBand; ++b) {
    if (leftHasScf(b)) {
      PutSv7Indices(w, f.patL[b], f.scfL[b], f.scfEscapeL[b], third[b][0], Where(frameIdx, b, 0));
      // Updated only when indices were sent. A band that is silent for some frames keeps its old
      // reference, and its next difference starts from there.
      third[b][0] = f.scfL[b][2];
    }
    if (rightHasScf(b)) {
      PutSv7Indices(w, f.patR[b], f.scfR[b], f.scfEscapeR[b], third[b][1], Where(frameIdx, b, 1));
      third[b][1] = f.scfR[b][2];
    }
  }

  for (int b = 0; b <= lastBand; ++b) {
    PutSv7Samples(w, f.classL[b], f.setL[b], f.smpL[b], Where(frameIdx, b, 0));
    if (!intensity(b)) PutSv7Samples(w, f.classR[b], f.setR[b], f.smpR[b], Where(frameIdx, b, 1));
  }
}

// ---------------------------------------------------------------- SV4-SV6 frames

// Which classes a coded class index can stand for, per band group.
constexpr int8_t kClassRowLow[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};  // bands 0-10
constexpr int8_t kClassRowMid[8] = {0, 1, 2, 3, 4, 5, 6, 17};                                 // bands 11-22
constexpr int8_t kClassRowHigh[4] = {0, 1, 2, 17};                                            // bands 23-31

// Writes the position of the class in its band group's row, not the class itself. Class 17 is last
// in each row, so it is index 15 in band 5, 7 in band 12 and 3 in band 25; class 7 can be coded up
// to band 10 only. The plain widths of 4, 3 and 2 bits match the row lengths.
void PutSv46Class(BitWriter& w, int band, int cls, bool plain, const std::string& where) {
  const int8_t* row;
  int entries, bits;
  const HuffCodeList* list;
  if (band <= 10) {
    row = kClassRowLow, entries = 16, bits = 4, list = &Sv46ClassIdx16List;
  } else if (band <= 22) {
    row = kClassRowMid, entries = 8, bits = 3, list = &Sv46ClassIdx8List;
  } else {
    row = kClassRowHigh, entries = 4, bits = 2, list = &Sv46ClassIdx4List;
  }
  const int8_t* hit = std::find(row, row + entries, int8_t(cls));
  // The search compares values cast to eight bits, where 257 would look like class 1; the range
  // test on the uncast class rules that out.
  if (cls < 0 || cls > 17 || hit == row + entries)
    Fail(where + "class " + std::to_string(cls) + " cannot be coded in this band's class row");
  const int index = int(hit - row);
  if (plain)
    w.Put(uint32_t(index), bits);
  else
    w.PutCode(*list, index);
}

void PutSv46Absolute(BitWriter& w, int index, const std::string& where) {
  if (index < 0 || index > 63)
    Fail(where + "absolute scale-factor index " + std::to_string(index) + " out of range 0..63");
  w.Put(uint32_t(index), 6);
}

// There is no escape code here. An index further away needs a pattern with absolute fields, which
// then applies to all indices the channel sends for this band and frame.
void PutSv46Difference(BitWriter& w, int index, int reference, const std::string& where) {
  const int d = ByteDifference(index, reference);
  if (d < -6 || d > 6)
    Fail(where + "scale-factor index " + std::to_string(index) + " is " + std::to_string(d) + " away from " +
         std::to_string(reference) + " (a difference codes -6..6)");
  w.PutCode(Sv46ScfDiffList, d);
}

// The low bit of the pattern chooses differences over absolute fields, the
// rest how the three groups share indices: (x, y, z), (x, y, y), (x, x, y)
// or one for all.
void PutSv46Indices(BitWriter& w, int pattern, const int16_t (&idx)[3], int reference, const std::string& where) {
  CheckScfValues(idx, where);
  // Example: pattern 5 is differential with groups 0 and 1 shared. Indices (20, 20, 23) after
  // reference 18 are sent as +2 and +3; pattern 4 would send 20 and 23 in six bits each.
  const bool differential = (pattern & 1) != 0;
  int coded[3];  // the groups whose index is transmitted, in order
  int count = 0;
  // The four cases cover patterns 0 to 7. WriteSv46Body checks that range while writing the
  // pattern codes, before it calls this.
  switch (pattern >> 1) {
    case 0:
      coded[0] = 0, coded[1] = 1, coded[2] = 2, count = 3;
      break;
    case 1:
      CheckShared(idx, 1, 2, pattern, where);
      coded[0] = 0, coded[1] = 1, count = 2;
      break;
    case 2:
      CheckShared(idx, 0, 1, pattern, where);
      coded[0] = 0, coded[1] = 2, count = 2;
      break;
    case 3:
      CheckShared(idx, 0, 1, pattern, where);
      CheckShared(idx, 1, 2, pattern, where);
      coded[0] = 0, count = 1;
      break;
  }
  int previous = reference;
  for (int n = 0; n < count; ++n) {
    const int index = idx[coded[n]];
    if (differential)
      PutSv46Difference(w, index, previous, where);
    else
      PutSv46Absolute(w, index, where);
    previous = index;
  }
}

void WriteSv46Body(BitWriter& w, const StreamParams& p, const BandLimits& lim, const FrameData& f,
                   int16_t (&third)[32][2], int frameIdx) {
  auto intensity = [&](int b) { return p.isStereo && b >= lim.isBand; };
  // Above 128 kbit/s class indices are plain fields, otherwise Huffman codes.
  const bool plainClasses = p.bitrate > 128;
  // Starting at 0 makes the later passes visit band 0 even in a silent frame; its classes are then
  // 0 and nothing is written.
  int lastBand = 0;

  for (int b = 0; b <= lim.maxBand; ++b) {
    PutSv46Class(w, b, f.classL[b], plainClasses, Where(frameIdx, b, 0));
    if (intensity(b)) {
      if (f.classR[b] != 0)
        Fail(Where(frameIdx, b, 1) + "an intensity band has no right class, but it is " + std::to_string(f.classR[b]));
    } else {
      // The bit stands between the two classes and is sent for each band with its own right class,
      // even when both classes are 0.
      if (p.msStereo) w.Put(f.ms[b] ? 1 : 0, 1);
      PutSv46Class(w, b, f.classR[b], plainClasses, Where(frameIdx, b, 1));
    }
    if (f.classL[b] != 0 || f.classR[b] != 0) lastBand = b;
  }

  // PutSv46Class has refused negative classes by now, so nonzero means positive.
  auto leftHasScf = [&](int b) { return f.classL[b] != 0; };
  auto rightHasScf = [&](int b) { return f.classR[b] != 0 || (intensity(b) && f.classL[b] != 0); };

  for (int b = 0; b <= lastBand; ++b) {
    if (leftHasScf(b)) {
      CheckRange(f.patL[b], 0, 7, (Where(frameIdx, b, 0) + "SV4-SV6 scale-factor pattern").c_str());
      w.PutCode(Sv46ScfPatList, f.patL[b]);
    }
    if (rightHasScf(b)) {
      CheckRange(f.patR[b], 0, 7, (Where(frameIdx, b, 1) + "SV4-SV6 scale-factor pattern").c_str());
      w.PutCode(Sv46ScfPatList, f.patR[b]);
    }
  }

  for (int b = 0; b <= lastBand; ++b) {
    if (leftHasScf(b)) {
      PutSv46Indices(w, f.patL[b], f.scfL[b], third[b][0], Where(frameIdx, b, 0));
      third[b][0] = f.scfL[b][2];
    }
    if (rightHasScf(b)) {
      PutSv46Indices(w, f.patR[b], f.scfR[b], third[b][1], Where(frameIdx, b, 1));
      third[b][1] = f.scfR[b][2];
    }
  }

  for (int b = 0; b <= lastBand; ++b) {
    const int cL = f.classL[b];
    // Class 0 for an intensity band switches off both right-channel branches below, leaving only
    // the left samples.
    const int cR = intensity(b) ? 0 : f.classR[b];
    const std::string whereL = Where(frameIdx, b, 0), whereR = Where(frameIdx, b, 1);
    const bool huffL = cL >= 1 && cL <= 7, huffR = cR >= 1 && cR <= 7;
    if (huffL) {
      for (int k = 0; k < kSlots; ++k) CheckSample(f.smpL[b][k], -int(ClassLevel[cL]), int(ClassLevel[cL]), k, cL, whereL);
    }
    if (huffR) {
      for (int k = 0; k < kSlots; ++k) CheckSample(f.smpR[b][k], -int(ClassLevel[cR]), int(ClassLevel[cR]), k, cR, whereR);
    }
    // Huffman-coded samples of both channels alternate slot by slot and
    // precede all plainly coded ones.
    if (huffL || huffR) {
      // With classes 3 and 5 the order is left 0, right 0, left 1, right 1 and so on. With classes
      // 3 and 9 all 36 left codes come first, then the 36 plain right fields.
      for (int k = 0; k < kSlots; ++k) {
        if (huffL) w.PutCode(Sv46SmpList[cL], f.smpL[b][k]);
        if (huffR) w.PutCode(Sv46SmpList[cR], f.smpR[b][k]);
      }
    }
    if (cL >= 8 || cR >= 8) {
      for (int k = 0; k < kSlots; ++k) {
        if (cL >= 8) PutRawSample(w, cL, f.smpL[b][k], k, whereL);
        if (cR >= 8) PutRawSample(w, cR, f.smpR[b][k], k, whereR);
      }
    }
  }
}

void WriteBody(BitWriter& w, const StreamParams& p, const BandLimits& lim, const FrameData& f,
               int16_t (&third)[32][2], int frameIdx) {
  if (UsesSv7Syntax(p))
    WriteSv7Body(w, p, lim, f, third, frameIdx);
  else
    WriteSv46Body(w, p, lim, f, third, frameIdx);
}

}  // namespace

// Both the writer and the PCM encoder take their band limits from here, so they agree on which
// bands exist and which are intensity coded. A positive headerMaxBand overrides the bitrate rule.
// Example: bitrate 180 without it gives maxBand 29 and, with intensity stereo, isBand 16; SV7
// gives 31 and 4.
BandLimits StreamBandLimits(const StreamParams& params) {
  // SV7 streams carry no bitrate; the rules then act as for bitrate 0.
  const uint32_t b = UsesSv7Syntax(params) ? 0 : params.bitrate;
  int maxBand;
  if (params.headerMaxBand > 0)
    maxBand = std::min(params.headerMaxBand, kBands - 1);  // the decoder refuses larger headers
  else if (b > 384)
    maxBand = 31;
  else if (b > 160)
    maxBand = 29;
  else if (b > 64)
    maxBand = 26;
  else if (b > 0)
    maxBand = 20;
  else
    maxBand = 31;
  // One past the last band means that no band passes the b >= isBand test.
  if (!params.isStereo) return {maxBand, maxBand + 1};
  // Above 384 kbit/s the band rule has no value of its own; zorvex uses 16.
  int isBand = b > 160 ? 16 : b > 112 ? 12 : b > 64 ? 8 : 4;
  // The minimum keeps isBand within the coded bands: with headerMaxBand 3 and bitrate 0, 4 becomes
  // 3 and the top band is still intensity coded.
  return {maxBand, std::min(isBand, maxBand)};
}

std::string FrameBodyBits(const StreamParams& params, const FrameData& frame, const int16_t (&prevThird)[32][2]) {
  // WriteBody overwrites the references, so it works on a copy. A caller that goes through several
  // frames must carry the third indices forward itself.
  int16_t third[32][2];
  std::memcpy(third, prevThird, sizeof third);
  BitWriter w;
  WriteBody(w, params, StreamBandLimits(params), frame, third, -1);
  return w.BitString();
}

std::string WriteStream(const StreamParams& params, const std::vector<FrameData>& frames) {
  const BandLimits lim = StreamBandLimits(params);
  // An override changes only the count in the header; the loop below still writes every frame
  // passed in.
  const uint32_t frameCount = params.frameCount.value_or(uint32_t(frames.size()));
  CheckRange(params.lastFrameSamples, 0, 2047, "last-frame sample count");
  // SV7 has no block-size field: every frame has its own length field.
  const uint32_t blockSize = UsesSv7Syntax(params) ? 1 : params.blockSize;

  // A length field stands only at the start of a block. With block size 4 a delta for frame 8 is
  // accepted and one for frame 6 refused, before anything is written.
  for (const auto& [frame, delta] : params.lengthFieldDelta) {
    if (frame >= frames.size() || blockSize == 0 || frame % blockSize != 0)
      Fail("no length field stands before frame " + std::to_string(frame));
    (void)delta;
  }

  BitWriter out;
  WriteHeader(out, params, frameCount);

  int16_t third[32][2] = {};
  // The bodies of a block are built apart from the output because the length field in front of
  // them depends on a body that comes later.
  std::vector<BitWriter> block;
  // Block size 0 puts all frames into one block without a length field. With no frames the step is
  // 0 too, but then the loop never starts.
  const size_t step = blockSize == 0 ? frames.size() : blockSize;
  for (size_t first = 0; first < frames.size(); first += step) {
    const size_t end = std::min(frames.size(), first + step);
    block.assign(end - first, BitWriter());
    // The references in third run on across block boundaries; they are zero only before the first
    // frame.
    for (size_t f = first; f < end; ++f) WriteBody(block[f - first], params, lim, frames[f], third, int(f));
    if (blockSize != 0) {
      // The field holds the size of the block's last frame alone.
      long long field = (long long)block.back().BitCount();
      // The delta alters the number written and leaves the bodies as they are, so the field then
      // differs from the true bit count.
      for (const auto& [frame, delta] : params.lengthFieldDelta)
        if (frame == first) field += delta;
      if (field < 0 || field >= (long long)kLengthFieldLimit)
        Fail("frame length field " + std::to_string(field) + " before frame " + std::to_string(first) +
             " does not fit 20 bits");
      out.Put(uint32_t(field), 20);
    }
    for (const BitWriter& body : block) out.Append(body);
  }

  // These 11 bits follow the last body directly, before the padding; the limit of 2047 checked
  // above is the largest value they hold.
  if (CarriesLastFrameSamples(params)) out.Put(uint32_t(params.lastFrameSamples), 11);
  out.PadToWord();
  std::string bytes = out.Bytes();
  if (params.tag) bytes += TagBytes(*params.tag);
  // Truncation comes last, so it can cut into the tag as well as the frames. A limit at or above
  // the full size changes nothing.
  if (params.truncateTo && *params.truncateTo < bytes.size()) bytes.resize(*params.truncateTo);
  return bytes;
}

}  // namespace zrq
