// SPDX-License-Identifier: BSD-3-Clause
#include "core/frame_loop.h"

#include <bit>
#include <cstring>

#include "core/seek_index.h"
#include "frame/parse_sv46.h"
#include "frame/parse_sv7.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"
#include "stream/bit_reader.h"

namespace zorvex {

namespace {

constexpr uint32_t kFrameSamples = kSamplesPerFrame;
// Output sample p of a frame depends on the matrixed slots back to slot
// p / 32 - 15: from sample 480 on, on the frame's own slots alone.
constexpr uint32_t kFilterReach = 15 * 32;
// The last-frame count in the top bits of a 32-bit window.
constexpr uint32_t kLastFrameSamplesShift = 32 - kLastFrameSamplesBits;

// Where the next reconstruction puts its words, from then on the words the
// steps hand out. (Filled stays null for the decoder's own block, so that the
// record holds no pointer into itself.)
SampleFrame* FillNext(FrameLoopState& loop) {
  loop.Filled = loop.Target;
  return loop.Filled ? loop.Filled : loop.Block;
}

SampleFrame* Filled(FrameLoopState& loop) { return loop.Filled ? loop.Filled : loop.Block; }

// Requantizes the frame data and runs both channels through the filterbank;
// the left channel first, since the shared dither generator makes the order
// visible in the output.
void ReconstructFrame(DecoderState& s) {
  if (s.Loop.Pass == FramePass::Count) return;
  std::memset(s.Quant.ClipMap, 0, sizeof s.Quant.ClipMap);
  s.Kernels->Requantize(s);
  SynthesizeFrame(s, FillNext(s.Loop));
}

// One more synthesis pass over silence brings out the samples the filter
// still holds after the last frame.
void FlushFilter(DecoderState& s) {
  if (s.Loop.Pass == FramePass::Count) return;
  std::memset(s.Quant.ClipMap, 0, sizeof s.Quant.ClipMap);
  SynthesisState& y = s.Synth;
  std::memset(y.Y, 0, sizeof y.Y);
  std::memset(y.Coded, 0, sizeof y.Coded);
  SynthesizeFrame(s, FillNext(s.Loop));
}

// The frame before the first one a seek quantizes: through the filterbank
// only, which takes its history from this frame alone; the quantizer is
// already where a whole decode has it for the next frame.
void WarmUpFilter(DecoderState& s) {
  s.Kernels->Requantize(s);
  s.Kernels->Filter(s.Synth, s.Scratch, 0);
  s.Kernels->Filter(s.Synth, s.Scratch, 1);
}

// A frame passed over before the start: where the noise is to be that of a
// whole decode, the dither generator and the sample counts move on as the
// frame's two channels would have moved them. Noise shaping's histories do
// not, so the quantizer no longer runs as in a whole decode.
void PassOverFrame(DecoderState& s) {
  if (s.Loop.Pass != FramePass::DecodeAligningNoise) return;
  QuantizerState& q = s.Quant;
  SkipDitherNoise(q, 2 * kSamplesPerFrame);
  q.QuantCount[0] += kSamplesPerFrame;
  q.QuantCount[1] += kSamplesPerFrame;
  s.Loop.ExactFrom = UINT32_MAX;
}

// A frame a seek passes over: its side information, which the next frames
// build on, then on to its end as its length field gives it. False where
// the side information holds values out of range or is longer than the
// field, or the field is longer than any frame can be: the frame is broken.
bool SkimFrame(DecoderState& s, uint32_t pos0) {
  BitReader& r = s.Reader;
  if (!(s.Stream.StreamVersion == 7 ? ParseSideInfoSV7(s) : ParseSideInfoSV4(s))) return false;
  const uint32_t side = BitPosition(r) - pos0;
  const uint32_t length = s.Loop.LengthField;
  if (length > kLongestFrameBodyBits || side > length) return false;
  SkipBits(r, length - side);
  return true;
}

// SV6 and SV7 streams close with the count of real samples in the last frame.
bool HasLastFrameCount(const StreamFields& st) { return st.StreamVersion >= 6; }

// The count of valid samples in the last frame; the field allows up to 2047,
// of which no more than a frame's 1152 can be real.
uint32_t BoundedLastFrameSamples(uint32_t field) { return field > kFrameSamples ? kFrameSamples : field; }

FrameStep HandOut(DecoderState& s, StepKind kind, uint32_t first, uint32_t count) {
  s.Loop.HandedOut += count;
  if (count != 0 && s.Loop.Pass != FramePass::Count) s.Loop.ClippedWords += ClippedWordsIn(s.Quant, first, count);
  return {kind, Filled(s.Loop) + first, count};
}

FrameStep Ended(DecoderState& s, StepKind kind) {
  s.Loop.Phase = LoopPhase::Ended;
  s.Loop.Ending = kind;
  return {kind, Filled(s.Loop), 0};
}

// One frame: its length field where a block begins, the parse, the size
// check where a block ends, the refill, then reconstruction and the samples
// in range, unless the frame lies wholly before the start.
FrameStep DecodeFrame(DecoderState& s) {
  FrameLoopState& loop = s.Loop;
  BitReader& r = s.Reader;
  const StreamFields& st = s.Stream;
  // The header reader refuses a block size of 0; one length field per frame
  // is the only meaning it could have.
  const uint32_t blockSize = st.BlockSize != 0 ? st.BlockSize : 1;
  const bool withLastCount = HasLastFrameCount(st);
  const uint32_t frame = loop.Frame;
  const bool last = frame == loop.FrameCount - 1;
  if (loop.Index) NoteFrameStart(*loop.Index, s, frame);
  // A seek's frames before the one it warms the filterbank up with are
  // skimmed where each frame has its own length field to skip along and
  // where a decode has parsed them whole before; beyond that they are
  // parsed, so that the seek meets any damage there.
  const bool ahead = loop.Pass == FramePass::Seek && frame < loop.ExactFrom;
  const bool skim = ahead && frame + 1 < loop.ExactFrom && blockSize == 1 && frame < CheckedFrames(*loop.Index);

  const int32_t idx0 = r.WordIdx;
  if (frame % blockSize == 0) loop.LengthField = ReadBits(r, kFrameLengthBits);
  const uint32_t pos0 = BitPosition(r);
  const bool parsed = skim                      ? SkimFrame(s, pos0)
                      : st.StreamVersion == 7 ? ParseFrameSV7(s)
                                              : ParseFrameSV4(s);

  // A frame that runs past the end of the stream data was cut off: what the
  // parser read there was not in the input. This comes before the size
  // check, whose mismatch such a frame would otherwise show.
  if (StreamBitPosition(r) > StreamDataEndBits(r)) return Ended(s, StepKind::Truncated);

  // The last frame of an SV4 or SV5 stream is never written and need not
  // match its length field; values out of range there are as harmless.
  // Anywhere else they mean a damaged frame, like a size mismatch.
  const bool checkable = withLastCount || !last;
  if (checkable && (!parsed || (frame + 1) % blockSize == 0)) {
    const uint32_t size = BitPosition(r) - pos0;
    if (!parsed || size != loop.LengthField) {
      loop.BrokenSize = size;
      return Ended(s, StepKind::Broken);
    }
  }

  // The frame carried the reader into the other half of the ring: the half
  // it left is free for the input that follows.
  if ((uint32_t(r.WordIdx) ^ uint32_t(idx0)) & uint32_t(kRingHalfWords)) RefillHalf(r, idx0);
  loop.Frame = frame + 1;

  if (ahead) {
    // The seek chose its checkpoint so that these frames lie before the
    // start: the count never runs out here.
    loop.SkipCount -= kFrameSamples;
    if (frame + 1 == loop.ExactFrom) WarmUpFilter(s);
    return HandOut(s, StepKind::Frame, 0, 0);
  }

  // The last frame is needed whenever the end writes from its block or from
  // the flush pass, even when the start lies beyond its first 1152 samples:
  // the flush pass must see it in the filter's history. A seek decodes every
  // frame from its exact one on, for the quantizer's histories.
  bool reconstruct = loop.SkipCount <= kFrameSamples || loop.Pass == FramePass::Seek;
  if (last && withLastCount && !reconstruct) {
    const uint32_t lastSamples = BoundedLastFrameSamples(PeekBits32(r) >> kLastFrameSamplesShift);
    reconstruct = lastSamples + DecoderDelay > loop.SkipCount;
  }
  if (last && !parsed) reconstruct = false;

  if (!reconstruct) {
    if (loop.SkipCount > kFrameSamples) loop.SkipCount -= kFrameSamples;
    // Writing starts in the next frame. Its first output samples are made
    // from the last 15 slots of this one, so run this frame through the
    // filterbank (unwritten) whenever the start lies that early in the next;
    // otherwise a seek would begin with a fade-in from an empty history.
    if (!last && parsed && loop.SkipCount < kFilterReach) {
      ReconstructFrame(s);
    } else {
      PassOverFrame(s);
    }
    return HandOut(s, StepKind::Frame, 0, 0);
  }
  ReconstructFrame(s);
  if (last) {
    // The end hands it out; SkipCount still counts from this block's start.
    loop.LastReconstructed = 1;
    return HandOut(s, StepKind::Frame, 0, 0);
  }
  if (loop.SkipCount > kFrameSamples) {  // a seek's frame before its start
    loop.SkipCount -= kFrameSamples;
    return HandOut(s, StepKind::Frame, 0, 0);
  }
  uint32_t n = kFrameSamples - loop.SkipCount;
  if (n > loop.SampleLimit) n = loop.SampleLimit;
  const uint32_t first = loop.SkipCount;
  loop.SampleLimit -= n;
  loop.SkipCount = 0;
  return HandOut(s, StepKind::Frame, first, n);
}

// After the last frame of an SV6 or SV7 stream: its valid samples, and those
// the filter still holds, as far as the range reaches. A count that lies
// beyond the stream data was cut off with the end of the input.
FrameStep DecodeLastFrameCount(DecoderState& s) {
  FrameLoopState& loop = s.Loop;
  BitReader& r = s.Reader;
  const uint32_t lastSamples = BoundedLastFrameSamples(ReadBits(r, kLastFrameSamplesBits));
  if (StreamBitPosition(r) > StreamDataEndBits(r)) return Ended(s, StepKind::Truncated);
  loop.LastFrameSamples = lastSamples;
  // A last frame that was not reconstructed holds nothing the range needs.
  if (!loop.LastReconstructed || lastSamples + DecoderDelay <= loop.SkipCount) return Ended(s, StepKind::End);
  const uint32_t remaining = lastSamples + DecoderDelay - loop.SkipCount;
  if (loop.SampleLimit > remaining) loop.SampleLimit = remaining;
  const uint32_t end = loop.SkipCount + loop.SampleLimit;
  if (end <= kFrameSamples) {
    loop.Phase = LoopPhase::Ended;
    return HandOut(s, StepKind::Tail, loop.SkipCount, loop.SampleLimit);
  }
  loop.Phase = LoopPhase::Flush;
  if (loop.SkipCount >= kFrameSamples) {
    loop.SkipCount -= kFrameSamples;
    return {StepKind::Tail, Filled(loop), 0};
  }
  const uint32_t first = loop.SkipCount;
  loop.SampleLimit = end - kFrameSamples;
  loop.SkipCount = 0;
  return HandOut(s, StepKind::Tail, first, kFrameSamples - first);
}

}  // namespace

void SetReconstructionTarget(DecoderState& s, SampleFrame* target) { s.Loop.Target = target; }

const SampleFrame* LatestReconstruction(const DecoderState& s) { return s.Loop.Filled ? s.Loop.Filled : s.Loop.Block; }

bool NextStepHandsOutWholeFrame(const DecoderState& s) {
  const FrameLoopState& loop = s.Loop;
  const bool decoding = loop.Pass == FramePass::Decode || loop.Pass == FramePass::DecodeAligningNoise;
  return decoding && loop.Phase == LoopPhase::Frames && loop.SkipCount == 0 && loop.SampleLimit >= kFrameSamples &&
         loop.Frame + 1 < loop.FrameCount;
}

uint64_t ClippedWordsIn(const QuantizerState& q, uint32_t first, uint32_t count) {
  uint64_t clipped = 0;
  for (int channel = 0; channel < 2; ++channel) {
    const uint64_t* map = q.ClipMap[channel];
    for (uint32_t w = first / 64; w * 64 < first + count; ++w) {
      if (map[w] == 0) continue;
      uint64_t bits = map[w];
      if (w * 64 < first) bits &= ~uint64_t{0} << (first - w * 64);
      if ((w + 1) * 64 > first + count) bits &= ~uint64_t{0} >> ((w + 1) * 64 - (first + count));
      clipped += uint64_t(std::popcount(bits));
    }
  }
  return clipped;
}

FrameStep DecodeStep(DecoderState& s) {
  FrameLoopState& loop = s.Loop;
  switch (loop.Phase) {
    case LoopPhase::Frames:
      if (loop.SampleLimit != 0 && loop.Frame < loop.FrameCount) return DecodeFrame(s);
      if (loop.SampleLimit != 0 && loop.FrameCount != 0 && HasLastFrameCount(s.Stream))
        return DecodeLastFrameCount(s);
      return Ended(s, StepKind::End);
    case LoopPhase::Flush:
      FlushFilter(s);
      loop.Phase = LoopPhase::Ended;
      return HandOut(s, StepKind::Tail, loop.SkipCount, loop.SampleLimit);
    case LoopPhase::Ended:
      break;
  }
  return {loop.Ending, Filled(loop), 0};
}

}  // namespace zorvex
