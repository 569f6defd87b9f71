#include "stream/decode_stream.h"

#include <time.h>

#include <cstring>

#include "decoder_state.h"
#include "frontend/console.h"
#include "recon/dequant_tables.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"
#include "stream/bit_reader.h"
#include "stream/frame_loop.h"
#include "stream/stream_header.h"
#include "stream/trailing_tag.h"

namespace {

// Elapsed real time in milliseconds; monotonic, so clock changes do not
// disturb the speed shown.
uint64_t MonotonicMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Reports a refused header; nothing else is shown for such an input.
void ReportRejectedHeader(const DecoderState& s, HeaderResult result, const StreamHeader& header) {
  switch (result) {
    case HeaderResult::BadMaxBand:
      ConsoleMessage("\nzorvex: Invalid maximum band %d in stream header (at most 31)\n\n",
                     int(header.HeaderMaxBand));
      break;
    case HeaderResult::BadBlockSize:
      ConsoleMessage("\nzorvex: Invalid block size 0 in stream header\n\n");
      break;
    default:
      ConsoleMessage("\nzorvex: Invalid Bitstream or unknown StreamVersion (%u)\n\n",
                     unsigned(s.Stream.StreamVersion));
      break;
  }
}

// Decides about clipping prevention and prints the verdict; returns the gain
// the dequantization tables take.
double ChooseGain(const DecoderSettings& settings, double clipFactor) {
  bool applied = false;
  if (settings.ClipPrevention) {
    if (clipFactor == 0.0) {
      ConsoleMessage("\n  Missing information for clipping prevention\n\n");
    } else if (clipFactor >= 1.0) {
      ConsoleMessage("  Clipping prevention not necessary\n");
    } else {
      ConsoleMessage("  Clipping prevention enabled (%.3f)\n", clipFactor);
      applied = true;
    }
  }
  ConsoleMessage("\n");
  return applied ? double(settings.Scale) * clipFactor : double(settings.Scale);
}

}  // namespace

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

uint32_t DecodeStream(DecoderState& s, int outFd, uint8_t swapOnWrite, const InputSource& input, double start,
                      double duration) {
  s.Reader.Source = input;
  ResetBits(s.Reader);
  const uint32_t filled = FillRing(s.Reader);

  StreamHeader header;
  const HeaderResult result = ReadStreamHeader(s, filled, &header);
  if (result != HeaderResult::Accepted) {
    ReportRejectedHeader(s, result, header);
    return 0;
  }

  TrailingTag tag;
  if (ReadTrailingTag(input, &tag))
    ConsoleMessage("\n  %s / %s  (%s, %s)\n  %s\"%s\"  (%s)\n", tag.Artist, tag.Album,
                   tag.GenreName, tag.Year, tag.TrackText, tag.Title, tag.Comment);

  const uint32_t frameCount = header.FrameCount;
  const double bitrate = ShownBitrate(s.Stream.Bitrate, tag.EndPosition, frameCount);
  start = PercentToSeconds(start, frameCount);
  duration = PercentToSeconds(duration, frameCount);

  // The time text always starts with the sign position, a space here; the
  // stream line leaves it out.
  const char* length = FormatTime(frameCount * uint32_t(kSamplesPerFrame), ' ');
  ConsoleMessage("\n%7.1f kbps, %lu Frames,%s, StreamVersion %u, Profile %s\n", bitrate,
                 (unsigned long)frameCount, length + 1, unsigned(s.Stream.StreamVersion),
                 ProfileName(header.ProfileIndex));

  BuildDequantTables(s.Stream, header.HeaderMaxBand, s.Stream.IsStereo, ChooseGain(s.Settings, header.ClipFactor));
  ResetStreamState(s);

  const uint64_t t0 = MonotonicMillis();
  const uint32_t sampleLimit = DurationToSampleLimit(duration);
  const uint32_t skipCount = StartToSkipCount(start);
  const uint32_t samples = DecodeFrames(s, outFd, swapOnWrite, frameCount, skipCount, sampleLimit);
  const uint64_t elapsed = MonotonicMillis() - t0;

  const uint64_t divisor = elapsed == 0 ? 1 : elapsed;
  // 1/44.1, held in single precision, turns samples into milliseconds of audio.
  ConsoleMessage(" (runtime: %.2f s  speed: %.2fx)\n", double(elapsed) * 0.001,
                 double(samples) * 0.022675737738609314 / double(divisor));
  return samples;
}
