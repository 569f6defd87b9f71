// SPDX-License-Identifier: BSD-3-Clause
#include "core/seek_index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/noise_jump.h"
#include "recon/output_quantizer.h"
#include "stream/bit_reader.h"

namespace zorvex {

namespace {

constexpr uint32_t kFrameSamples = kSamplesPerFrame;
// Room for this many checkpoints at first (100 s of a stream),
// doubled as needed up to what the stream has.
constexpr uint32_t kFirstRoom = 64;

// Makes room for one more entry, of at most `most`; false when there is no
// memory for it.
template <typename T>
bool Grow(T*& entries, uint32_t kept, uint32_t& room, uint32_t most) {
  if (kept < room) return true;
  if (kept >= most) return false;
  uint32_t more = room == 0 ? kFirstRoom : room > most / 2 ? most : 2 * room;
  if (more > most) more = most;
  T* grown = static_cast<T*>(std::realloc(entries, size_t(more) * sizeof(T)));
  if (!grown) return false;
  entries = grown;
  room = more;
  return true;
}

// What of the output quantizer carries from frame to frame, between the
// quantizer and its checkpoint, which name its fields alike.
template <typename To, typename From>
void CopyCarriedQuantizer(To& to, const From& from) {
  std::memcpy(to.ErrorHistory, from.ErrorHistory, sizeof to.ErrorHistory);
  std::memcpy(to.DitherHistory, from.DitherHistory, sizeof to.DitherHistory);
  to.QuantCount[0] = from.QuantCount[0];
  to.QuantCount[1] = from.QuantCount[1];
  to.NoiseReg0 = from.NoiseReg0;
  to.NoiseReg1 = from.NoiseReg1;
}

// The quantizer as a decode from the stream's start has it before `frame`:
// from its checkpoint with noise shaping; otherwise the dither generator
// moved on by the frames before, and histories that without shaping weigh
// nothing (their coefficients are zero).
void PlaceQuantizer(QuantizerState& q, const SeekIndex& index, uint32_t frame) {
  RestartOutputQuantizer(q);
  if (frame == 0) return;
  if (index.WithQuantizers) {
    CopyCarriedQuantizer(q, index.Quantizers[frame / index.Interval]);
    return;
  }
  JumpNoiseToFrame(q, frame);
  // As a 32-bit count of samples wraps after that many frames.
  q.QuantCount[0] = q.QuantCount[1] = uint32_t(uint64_t(frame) * kFrameSamples);
}

}  // namespace

bool MakeSeekIndex(SeekIndex& index, const DecoderState& s, const StreamInfo& info) {
  FreeSeekIndex(index);
  const uint32_t block = s.Stream.BlockSize != 0 ? s.Stream.BlockSize : 1;
  index.Interval = (kCheckpointFrames + block - 1) / block * block;
  index.Most = info.Header.FrameCount / index.Interval + 1;
  index.WithQuantizers = s.Settings.NoiseShaping != 0;
  if (!Grow(index.Frames, 0, index.FramesRoom, index.Most)) {
    FreeSeekIndex(index);
    return false;
  }
  // Every stream starts with no scale factors carried over.
  index.Frames[0] = FrameCheckpoint{info.FirstFrameBit, {}};
  index.FramesKept = 1;
  if (index.WithQuantizers) {
    if (!Grow(index.Quantizers, 0, index.QuantizersRoom, index.Most)) {
      FreeSeekIndex(index);
      return false;
    }
    index.Quantizers[0] = QuantizerCheckpoint{};
    index.QuantizersKept = 1;
  }
  return true;
}

void FreeSeekIndex(SeekIndex& index) {
  std::free(index.Frames);
  std::free(index.Quantizers);
  index = SeekIndex{};
}

uint64_t SeekIndexBytes(const SeekIndex& index) {
  return uint64_t(index.FramesRoom) * sizeof(FrameCheckpoint) +
         uint64_t(index.QuantizersRoom) * sizeof(QuantizerCheckpoint);
}

void NoteFrameStart(SeekIndex& index, const DecoderState& s, uint32_t frame) {
  if (frame % index.Interval != 0) return;
  const uint32_t i = frame / index.Interval;
  if (i == index.FramesKept && Grow(index.Frames, index.FramesKept, index.FramesRoom, index.Most)) {
    FrameCheckpoint& c = index.Frames[index.FramesKept++];
    c.Bit = StreamBitPosition(s.Reader);
    for (int b = 0; b < 32; ++b) {
      c.ThirdScf[0][b] = s.Frame.ScfIdx_L[b][2];
      c.ThirdScf[1][b] = s.Frame.ScfIdx_R[b][2];
    }
  }
  if (index.WithQuantizers && i == index.QuantizersKept && frame >= s.Loop.ExactFrom &&
      Grow(index.Quantizers, index.QuantizersKept, index.QuantizersRoom, index.Most)) {
    CopyCarriedQuantizer(index.Quantizers[index.QuantizersKept++], s.Quant);
  }
}

bool SeekFrames(DecoderState& s, const StreamInfo& info, SeekIndex& index, long long streamStart, uint64_t position) {
  const uint32_t frames = info.Header.FrameCount;
  // The decoded sample the position stands for, and the frame that makes
  // it; past the last frame, the last, whose block and filter tail the end
  // of the stream hands out.
  const uint64_t decoded = position > UINT64_MAX - DecoderDelay ? UINT64_MAX : position + DecoderDelay;
  uint64_t target = decoded / kFrameSamples;
  if (frames == 0) target = 0;
  else if (target > frames - 1) target = frames - 1;

  // The first frame to quantize, with the quantizer of a whole decode, and
  // through the filterbank the one before it (unless it is the first);
  // with noise shaping the last quantizer checkpoint at or before the
  // target, from which the frames up to it are decoded unwritten.
  uint32_t exact = uint32_t(target);
  if (index.WithQuantizers) {
    uint32_t i = exact / index.Interval;
    if (i >= index.QuantizersKept) i = index.QuantizersKept - 1;
    exact = i * index.Interval;
  }
  // The checkpoint to start the reader at: the last at or before the frame
  // the filterbank starts with.
  const uint32_t first = exact == 0 ? 0 : exact - 1;
  uint32_t i = first / index.Interval;
  if (i >= index.FramesKept) i = index.FramesKept - 1;
  const uint32_t resume = i * index.Interval;
  const FrameCheckpoint& c = index.Frames[i];

  const long long byte = streamStart + (long long)(c.Bit / 32 * 4);
  BitReader& r = s.Reader;
  if (r.Source.Seek(r.Source.User, byte, SEEK_SET) != byte) return false;
  PlaceBits(r, c.Bit);
  s.Frame = FrameData{};
  for (int b = 0; b < 32; ++b)
    for (int g = 0; g < 3; ++g) {
      s.Frame.ScfIdx_L[b][g] = c.ThirdScf[0][b];
      s.Frame.ScfIdx_R[b][g] = c.ThirdScf[1][b];
    }
  s.Synth = SynthesisState{};

  double gain;
  ChooseClipping(s.Settings, info.Header.ClipFactor, &gain);
  const uint64_t skip = decoded - uint64_t(resume) * kFrameSamples;
  // A start beyond what a 32-bit count reaches lies beyond every stream.
  StartFramesAt(s, info, gain, skip > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(skip), kNoSampleLimit, FramePass::Seek);
  PlaceQuantizer(s.Quant, index, exact);
  s.Loop.Frame = resume;
  s.Loop.ExactFrom = exact;
  s.Loop.Index = &index;
  return true;
}

}  // namespace zorvex
