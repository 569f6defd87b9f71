/*
 * Brings a decoder from its settings to the point where frames can be decoded. PrepareDecoderState
 * serves the record as a whole; then, for a stream, OpenStream reads header and tag,
 * ChooseClipping turns the clip factor into a gain, and StartFrames builds the tables with that
 * gain and rewinds the loop state. StartFrames relies on the stream fields OpenStream left in the
 * state, so it belongs after an accepted header.
 */
#include "stream/stream_setup.h"

#include <cstring>

#include "recon/dequant_tables.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"
#include "stream/bit_reader.h"

void PrepareDecoderState(DecoderState& s) {
  const DecoderSettings& o = s.Settings;
  SetupOutputQuantizer(s.Quant, o.OutputBits, o.NoiseShaping, o.DitherFactor);
  s.Path = BestSynthesisPath();
}

// Every stream starts from silence in the subband matrices and the filter.
void ResetStreamState(DecoderState& s) {
  std::memset(s.Frame.QSmp_L, 0, sizeof s.Frame.QSmp_L);
  std::memset(s.Frame.QSmp_R, 0, sizeof s.Frame.QSmp_R);
  s.Synth = SynthesisState{};
}

HeaderResult OpenStream(DecoderState& s, const InputSource& input, StreamInfo* info) {
  s.Reader.Source = input;
  ResetBits(s.Reader);
  const uint32_t filled = FillRing(s.Reader);

  StreamHeader header;
  info->Result = ReadStreamHeader(s, filled, &header);
  info->StreamVersion = s.Stream.StreamVersion;
  info->FrameCount = header.FrameCount;
  info->HeaderMaxBand = header.HeaderMaxBand;
  info->ProfileIndex = header.ProfileIndex;
  info->ClipFactor = header.ClipFactor;
  info->HasTag = false;
  info->Bitrate = 0.0;
  // Cleared ahead of the early return, so a refused header leaves an empty tag rather than old
  // contents.
  std::memset(&info->Tag, 0, sizeof info->Tag);
  if (info->Result != HeaderResult::Accepted) return info->Result;

  info->HasTag = ReadTrailingTag(input, &info->Tag) != 0;
  // EndPosition can be set even when HasTag is false, since it also serves inputs without a tag.
  info->Bitrate = ShownBitrate(s.Stream.Bitrate, info->Tag.EndPosition, header.FrameCount);
  return info->Result;
}

ClipVerdict ChooseClipping(const DecoderSettings& settings, double clipFactor, double* gain) {
  *gain = double(settings.Scale);
  if (!settings.ClipPrevention) return ClipVerdict::NotAsked;
  // The exact comparison works because 0.0 is assigned, not computed, for headers without a peak
  // level.
  if (clipFactor == 0.0) return ClipVerdict::Missing;
  // A factor of 1 or more is not used, so clipping prevention can lower the gain but not raise it.
  if (clipFactor >= 1.0) return ClipVerdict::NotNecessary;
  *gain = double(settings.Scale) * clipFactor;
  return ClipVerdict::Applied;
}

void StartFrames(DecoderState& s, const StreamInfo& info, double gain, double start, double duration) {
  BuildDequantTables(s.Stream, info.HeaderMaxBand, s.Stream.IsStereo, gain);
  ResetStreamState(s);

  FrameLoopState& loop = s.Loop;
  loop.FrameCount = info.FrameCount;
  loop.Frame = 0;
  // A negative duration or start is a percentage, which needs the frame count to become seconds.
  loop.SampleLimit = DurationToSampleLimit(PercentToSeconds(duration, info.FrameCount));
  loop.SkipCount = StartToSkipCount(PercentToSeconds(start, info.FrameCount));
  loop.Written = 0;
  loop.LengthField = 0;
  loop.BrokenSize = 0;
  loop.Phase = LoopPhase::Frames;
  loop.Ending = StepKind::End;
  loop.LastReconstructed = 0;
  std::memset(loop.Block, 0, sizeof loop.Block);
}
