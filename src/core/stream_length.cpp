// SPDX-License-Identifier: BSD-3-Clause
#include "core/stream_length.h"

#include <cstdio>
#include <new>

#include "stream/bit_reader.h"
#include "core/frame_loop.h"

namespace zorvex {

namespace {

constexpr uint64_t kFrameSamples = kSamplesPerFrame;

// Where the hops end: at the last frame's end (and for SV6 and SV7 its
// count), or at the first frame whose field or end lies beyond the stream
// data, or whose field no frame can have (its decode ends there too).
struct Hops {
  bool Whole;
  uint32_t Frame;             // the frame where they stop, when not whole
  uint32_t LastFrameSamples;  // when whole, for SV6 and SV7
};

// The hops over any reader of bits: Read(n) and Skip(n) consume bits,
// Position() is the next bit's stream position, End() the end of the stream
// data in bits, FrameStart() and FrameEnd() bracket each frame. The last
// frame of an SV4 or SV5 stream is never written and its field never
// checked: where it ends does not change the length.
template <typename Bits>
Hops Hop(Bits& bits, uint32_t firstFrame, uint32_t frameCount, bool withLastCount) {
  const uint32_t hops = withLastCount ? frameCount : frameCount - 1;
  for (uint32_t f = firstFrame; f < hops; ++f) {
    bits.FrameStart();
    const uint32_t length = bits.Read(kFrameLengthBits);
    if (length > kLongestFrameBodyBits) return {false, f, 0};
    bits.Skip(length);
    if (bits.Position() > bits.End()) return {false, f, 0};
    bits.FrameEnd();
  }
  if (!withLastCount) return {true, 0, 0};
  const uint32_t count = bits.Read(kLastFrameSamplesBits);
  if (bits.Position() > bits.End()) return {false, frameCount, 0};
  return {true, 0, count > kFrameSamples ? uint32_t(kFrameSamples) : count};
}

uint64_t LengthOf(const StreamFields& st, uint32_t frameCount, const Hops& h) {
  return h.Whole ? WholeStreamLength(st.StreamVersion, frameCount, h.LastFrameSamples)
                 : LengthBeforeDamage(frameCount, h.Frame);
}

// The decoder's reader, kept filled as the frame loop keeps it. A frame
// never takes it as far as half the ring (the bound on the field sees to
// that).
struct RingBits {
  BitReader& r;
  int32_t idx0 = 0;
  void FrameStart() { idx0 = r.WordIdx; }
  uint32_t Read(uint32_t n) { return ReadBits(r, n); }
  void Skip(uint32_t n) { SkipBits(r, n); }
  uint64_t Position() const { return StreamBitPosition(r); }
  uint64_t End() const { return StreamDataEndBits(r); }
  void FrameEnd() {
    if ((uint32_t(r.WordIdx) ^ uint32_t(idx0)) & uint32_t(kRingHalfWords)) RefillHalf(r, idx0);
  }
};

// The stream's bytes in memory, read as the ring holds them: little-endian
// 32-bit words, bits from the top of each word down, and zeros beyond the
// input.
struct MemoryBits {
  const uint8_t* data;
  uint64_t size;
  uint64_t end;
  uint64_t at;
  uint32_t Word(uint64_t w) const {
    const uint64_t first = 4 * w;
    if (first + 4 <= size) {
      const uint8_t* b = data + first;
      return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint32_t v = 0;
    for (uint64_t i = 0; first + i < size && i < 4; ++i) v |= uint32_t(data[first + i]) << (8 * i);
    return v;
  }
  void FrameStart() {}
  uint32_t Read(uint32_t n) {
    const uint64_t w = at / 32;
    const uint64_t pair = (uint64_t(Word(w)) << 32 | Word(w + 1)) << (at % 32);
    at += n;
    return uint32_t(pair >> (64 - n));
  }
  void Skip(uint32_t n) { at += n; }
  uint64_t Position() const { return at; }
  uint64_t End() const { return end; }
  void FrameEnd() {}
};

}  // namespace

uint64_t LengthBeforeDamage(uint32_t frameCount, uint32_t frame) {
  if (frameCount == 0) return 0;
  // The last frame is handed out only at the stream's end.
  const uint64_t whole = frame < frameCount ? frame : frameCount - 1;
  return whole * kFrameSamples > DecoderDelay ? whole * kFrameSamples - DecoderDelay : 0;
}

uint64_t WholeStreamLength(int32_t version, uint32_t frameCount, uint32_t lastFrameSamples) {
  if (frameCount == 0) return 0;
  const uint64_t before = uint64_t(frameCount - 1) * kFrameSamples;
  if (version >= 6) return before + lastFrameSamples;
  return before > DecoderDelay ? before - DecoderDelay : 0;
}

namespace {

// The measurement on its own decoder state, its reader at the first frame.
uint64_t MeasureFrom(DecoderState& apart, const StreamInfo& info, const uint8_t* bytes, uint64_t size) {
  if (apart.Stream.BlockSize != 1) return CountedLength(apart, info);
  // The first frames as a decode parses them, counting only; a stream of no
  // more frames than that to its end.
  StartFramesAt(apart, info, 1.0, DecoderDelay, kNoSampleLimit, FramePass::Count);
  const FrameLoopState& loop = apart.Loop;
  while (loop.Frame < kCheckedFrames || loop.Frame >= loop.FrameCount) {
    const FrameStep step = DecodeStep(apart);
    if (step.Kind != StepKind::Frame && step.Kind != StepKind::Tail) return loop.HandedOut;
  }
  const bool withLastCount = apart.Stream.StreamVersion >= 6;
  Hops h;
  if (bytes) {
    const uint64_t dataEnd = apart.Reader.DataEnd < size ? apart.Reader.DataEnd : size;
    MemoryBits bits{bytes, size, dataEnd / 4 * 32, StreamBitPosition(apart.Reader)};
    h = Hop(bits, loop.Frame, loop.FrameCount, withLastCount);
  } else {
    RingBits bits{apart.Reader};
    h = Hop(bits, loop.Frame, loop.FrameCount, withLastCount);
  }
  return LengthOf(apart.Stream, loop.FrameCount, h);
}

}  // namespace

ApartLength MeasureLengthApart(const DecoderState& s, const StreamInfo& info, long long streamStart,
                               const uint8_t* bytes, uint64_t size, uint64_t* length) {
  const InputSource& source = s.Reader.Source;
  // Not cleared as a whole: what a count reads is set here and by PlaceBits
  // (the synthesis and the frame's scratch stay unused).
  DecoderState* apart = new (std::nothrow) DecoderState;
  if (!apart) return ApartLength::NoMemory;
  PrepareDecoderState(*apart);
  apart->Stream = s.Stream;
  apart->Frame = FrameData{};
  apart->Loop = FrameLoopState{};
  apart->Reader.Source = source;
  apart->Reader.DataEnd = s.Reader.DataEnd;
  ApartLength result = ApartLength::SeekFailed;
  const long long first = streamStart + (long long)(info.FirstFrameBit / 32 * 4);
  if (source.Seek(source.User, first, SEEK_SET) == first) {
    PlaceBits(apart->Reader, info.FirstFrameBit);
    *length = MeasureFrom(*apart, info, bytes, size);
    result = apart->Reader.ReadFailed ? ApartLength::ReadFailed : ApartLength::Found;
    // Where the reader of s takes its next bytes from.
    const long long back = streamStart + (long long)s.Reader.BytesLoaded;
    if (source.Seek(source.User, back, SEEK_SET) != back) result = ApartLength::SeekFailed;
  }
  delete apart;
  return result;
}

uint64_t CountedLength(DecoderState& s, const StreamInfo& info) {
  StartFramesAt(s, info, 1.0, DecoderDelay, kNoSampleLimit, FramePass::Count);
  for (;;) {
    const FrameStep step = DecodeStep(s);
    if (step.Kind != StepKind::Frame && step.Kind != StepKind::Tail) break;
  }
  return s.Loop.HandedOut;
}

}  // namespace zorvex
