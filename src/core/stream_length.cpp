// SPDX-License-Identifier: BSD-3-Clause
#include "core/stream_length.h"

#include "stream/bit_reader.h"
#include "core/frame_loop.h"

namespace zorvex {

namespace {

// Whole frames before the last one, from the first frame's 1152 - 481 on.
uint64_t FramesBeforeLast(uint32_t frameCount) { return uint64_t(frameCount - 1) * kSamplesPerFrame; }

// Every frame's length field gives the bits of the frame after it: the last
// frame's count lies at the end of the hops. False where a hop leaves the
// stream data or outruns the ring, which no intact stream does.
bool HopToLastFrameCount(BitReader& r, uint32_t frameCount, uint32_t* lastSamples) {
  // A frame never takes the reader as far as half the ring.
  constexpr uint32_t kLongestHop = (kRingHalfWords - 1) * 32;
  for (uint32_t f = 0; f < frameCount; ++f) {
    const int32_t idx0 = r.WordIdx;
    const uint32_t length = ReadBits(r, kFrameLengthBits);
    if (length > kLongestHop) return false;
    SkipBits(r, length);
    if (StreamBitPosition(r) > StreamDataEndBits(r)) return false;
    if ((uint32_t(r.WordIdx) ^ uint32_t(idx0)) & uint32_t(kRingHalfWords)) RefillHalf(r, idx0);
  }
  const uint32_t count = ReadBits(r, kLastFrameSamplesBits);
  if (StreamBitPosition(r) > StreamDataEndBits(r)) return false;
  *lastSamples = count > uint32_t(kSamplesPerFrame) ? uint32_t(kSamplesPerFrame) : count;
  return true;
}

}  // namespace

bool DeclaredLength(DecoderState& s, const StreamInfo& info, uint64_t* length) {
  const uint32_t n = info.Header.FrameCount;
  *length = 0;
  if (n == 0) return true;
  if (s.Stream.StreamVersion < 6) {
    *length = n >= 2 ? FramesBeforeLast(n) - DecoderDelay : 0;
    return true;
  }
  uint32_t lastSamples = 0;
  if (s.Stream.BlockSize != 1 || !HopToLastFrameCount(s.Reader, n, &lastSamples)) return false;
  *length = FramesBeforeLast(n) + lastSamples;
  return true;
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
