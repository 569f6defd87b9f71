// SPDX-License-Identifier: BSD-3-Clause
#include "core/stream_setup.h"

#include <cstdio>
#include <cstring>

#include "recon/dequant_tables.h"
#include "recon/output_quantizer.h"
#include "core/kernel_table.h"
#include "core/stream_range.h"
#include "stream/bit_reader.h"

namespace zorvex {

// Derives the quantizer set-up and the kernel choice from s.Settings, so the settings must be in
// place first. It leaves the reader and the stream's fields alone.
void PrepareDecoderState(DecoderState& s) {
  const DecoderSettings& o = s.Settings;
  SetupOutputQuantizer(s.Quant, o.OutputBits, o.NoiseShaping, o.DitherFactor);
  s.Kernels = &BestKernels();
}

// Settings, Quant and Kernels are kept, so the set-up made by PrepareDecoderState carries over to
// the next stream; the quantizer's histories are therefore not restarted here.
void ResetStreamState(DecoderState& s) {
  ResetBits(s.Reader);
  s.Stream = StreamFields{};
  s.Frame = FrameData{};
  s.Synth = SynthesisState{};
  s.Loop = FrameLoopState{};
}

void BeginStream(DecoderState& s, const InputSource& input) {
  ResetStreamState(s);
  s.Reader.Source = input;
  FillRing(s.Reader);
}

// Expects the ring filled by BeginStream. Info is filled in for a refused header too, with no tag
// and a bitrate of 0.
HeaderResult ReadStreamStart(DecoderState& s, long long streamStart, StreamInfo* info) {
  const InputSource& input = s.Reader.Source;
  info->Result = ReadStreamHeader(s, uint32_t(s.Reader.BytesLoaded), &info->Header);
  info->StreamVersion = s.Stream.StreamVersion;
  info->FirstFrameBit = StreamBitPosition(s.Reader);
  info->HasTag = false;
  info->Bitrate = 0.0;
  std::memset(&info->Tag, 0, sizeof info->Tag);
  if (info->Result != HeaderResult::Accepted) return info->Result;

  info->HasTag = ReadTrailingTag(input, &info->Tag) != 0;
  // The bitrate counts the stream's own bytes, wherever it starts in its input.
  long long streamBytes = info->Tag.EndPosition;
  // With the stream at byte 1000 and the audio ending at 5000, 4000 bytes count. A streamStart of
  // -1, from an input that cannot seek, leaves the number as it is.
  if (streamStart > 0 && streamBytes >= streamStart) streamBytes -= streamStart;
  info->Bitrate = ShownBitrate(s.Stream.Bitrate, streamBytes, info->Header.FrameCount);
  // A length of 0 means the tag reader could not find it out.
  if (streamStart >= 0 && info->Tag.EndPosition > 0 && info->Tag.EndPosition >= streamStart)
    s.Reader.DataEnd = uint64_t(info->Tag.EndPosition - streamStart);
  return info->Result;
}

HeaderResult OpenStream(DecoderState& s, const InputSource& input, StreamInfo* info) {
  // Where the stream starts in the input, so that the end of the audio data,
  // which the tag reader finds as a position in the input, can be placed.
  const long long streamStart = input.Seek ? input.Seek(input.User, 0, SEEK_CUR) : -1;
  BeginStream(s, input);
  return ReadStreamStart(s, streamStart, info);
}

// The gain is set on every path, so callers may ignore the verdict. A scale of 2 with a clip
// factor of 0.8 gives 1.6; a factor of 1 or more never raises the gain.
ClipVerdict ChooseClipping(const DecoderSettings& settings, double clipFactor, double* gain) {
  *gain = double(settings.Scale);
  if (!settings.ClipPrevention) return ClipVerdict::NotAsked;
  if (clipFactor == 0.0) return ClipVerdict::Missing;
  if (clipFactor >= 1.0) return ClipVerdict::NotNecessary;
  *gain = double(settings.Scale) * clipFactor;
  return ClipVerdict::Applied;
}

// Neither moves the reader nor sets loop.Frame: the caller sees to both.
void StartFramesAt(DecoderState& s, const StreamInfo& info, double gain, uint32_t skipCount, uint32_t sampleLimit,
                   FramePass pass) {
  BuildDequantTables(s.Stream, info.Header.HeaderMaxBand, s.Stream.IsStereo, gain);
  FrameLoopState& loop = s.Loop;
  loop.FrameCount = info.Header.FrameCount;
  loop.SkipCount = skipCount;
  loop.SampleLimit = sampleLimit;
  loop.Pass = pass;
  // Keeps NoteFrameStart from recording quantizer checkpoints until a caller names an earlier
  // frame, which it must do after this call.
  loop.ExactFrom = UINT32_MAX;
  loop.Index = nullptr;
  loop.Phase = LoopPhase::Frames;
}

// A start of -50 in a stream of 1000 frames becomes about 13.06 seconds, then 576000 samples plus
// DecoderDelay to skip.
void StartFrames(DecoderState& s, const StreamInfo& info, double gain, double start, double duration) {
  StartFramesAt(s, info, gain, StartToSkipCount(PercentToSeconds(start, info.Header.FrameCount)),
                DurationToSampleLimit(PercentToSeconds(duration, info.Header.FrameCount)), FramePass::Decode);
}

void RestartFramesAt(DecoderState& s, const StreamInfo& info, uint32_t skipCount) {
  RestartOutputQuantizer(s.Quant);
  double gain;
  ChooseClipping(s.Settings, info.Header.ClipFactor, &gain);
  StartFramesAt(s, info, gain, skipCount, kNoSampleLimit, FramePass::DecodeAligningNoise);
  // The quantizer was just restarted, so its state is exact from frame 0 on.
  s.Loop.ExactFrom = 0;
}

}  // namespace zorvex
