#include "frontend/decode_stream.h"

#include <time.h>

#include "frontend/console.h"
#include "output/containers.h"
#include "stream/frame_loop.h"
#include "stream/stream_setup.h"

namespace {

// Elapsed real time in milliseconds; monotonic, so clock changes do not
// disturb the speed shown.
uint64_t MonotonicMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Reports a refused header; nothing else is shown for such an input.
void ReportRejectedHeader(const StreamInfo& info) {
  switch (info.Result) {
    case HeaderResult::BadMaxBand:
      ConsoleMessage("\nzorvex: Invalid maximum band %d in stream header (at most 31)\n\n", int(info.HeaderMaxBand));
      break;
    case HeaderResult::BadBlockSize:
      ConsoleMessage("\nzorvex: Invalid block size 0 in stream header\n\n");
      break;
    default:
      ConsoleMessage("\nzorvex: Invalid Bitstream or unknown StreamVersion (%u)\n\n", unsigned(info.StreamVersion));
      break;
  }
}

void ReportStream(const StreamInfo& info) {
  if (info.HasTag) {
    const TrailingTag& tag = info.Tag;
    ConsoleMessage("\n  %s / %s  (%s, %s)\n  %s\"%s\"  (%s)\n", tag.Artist, tag.Album, tag.GenreName, tag.Year,
                   tag.TrackText, tag.Title, tag.Comment);
  }
  // The time text always starts with the sign position, a space here; the
  // stream line leaves it out.
  const char* length = FormatTime(info.FrameCount * uint32_t(kSamplesPerFrame), ' ');
  ConsoleMessage("\n%7.1f kbps, %lu Frames,%s, StreamVersion %u, Profile %s\n", info.Bitrate,
                 (unsigned long)info.FrameCount, length + 1, unsigned(info.StreamVersion),
                 ProfileName(info.ProfileIndex));
}

void ReportClipping(ClipVerdict verdict, double clipFactor) {
  switch (verdict) {
    case ClipVerdict::Missing:
      ConsoleMessage("\n  Missing information for clipping prevention\n\n");
      break;
    case ClipVerdict::NotNecessary:
      ConsoleMessage("  Clipping prevention not necessary\n");
      break;
    case ClipVerdict::Applied:
      ConsoleMessage("  Clipping prevention enabled (%.3f)\n", clipFactor);
      break;
    case ClipVerdict::NotAsked:
      break;
  }
  ConsoleMessage("\n");
}

// About once a second of wall-clock time; after a stall of k seconds the
// next k frames each print.
void ReportProgress(const FrameLoopState& loop, time_t* nextProgress) {
  if (time(nullptr) < *nextProgress) return;
  const uint32_t frame = loop.Frame - 1;
  const bool jumping = loop.SkipCount != 0;
  ConsoleMessage("\rFrame %-7lu%s %s (%4.1f%%)", (unsigned long)frame,
                 jumping ? FormatTime(loop.SkipCount, '-') : FormatTime(loop.Written, ' '),
                 jumping ? "jumping" : "decoded", 100.0 * double(frame) / double(loop.FrameCount));
  ++*nextProgress;
}

// The frames of the stream, written as they come.
void DecodeFrames(DecoderState& d, const StreamOutput& out) {
  const FrameLoopState& loop = d.Loop;
  time_t nextProgress = time(nullptr);
  for (;;) {
    const FrameStep step = DecodeStep(d);
    WriteSampleFrames(out.Fd, step.Samples, step.Count, out.SwapOnWrite);
    if (step.Kind == StepKind::Frame) {
      ReportProgress(loop, &nextProgress);
    } else if (step.Kind != StepKind::Tail) {
      break;
    }
  }
  switch (loop.Ending) {
    case StepKind::Broken:
      ConsoleMessage("\n\nzorvex: broken frame %lu/%lu (decoded size=%lu, size in stream=%lu)\n\n",
                     (unsigned long)loop.Frame, (unsigned long)loop.FrameCount, (unsigned long)loop.BrokenSize,
                     (unsigned long)loop.LengthField);
      break;
    default:
      ConsoleMessage("\r%7lu Frames %s", (unsigned long)loop.Frame, FormatTime(loop.Written, ' '));
      break;
  }
}

}  // namespace

uint32_t DecodeStream(DecoderState& d, const StreamOutput& out, const InputSource& input, double start,
                      double duration) {
  StreamInfo info;
  if (OpenStream(d, input, &info) != HeaderResult::Accepted) {
    ReportRejectedHeader(info);
    return 0;
  }
  ReportStream(info);
  double gain;
  ReportClipping(ChooseClipping(d.Settings, info.ClipFactor, &gain), info.ClipFactor);
  StartFrames(d, info, gain, start, duration);

  const uint64_t t0 = MonotonicMillis();
  DecodeFrames(d, out);
  const uint64_t elapsed = MonotonicMillis() - t0;

  const uint32_t samples = d.Loop.Written;
  const uint64_t divisor = elapsed == 0 ? 1 : elapsed;
  // 1/44.1, held in single precision, turns samples into milliseconds of audio.
  ConsoleMessage(" (runtime: %.2f s  speed: %.2fx)\n", double(elapsed) * 0.001,
                 double(samples) * 0.022675737738609314 / double(divisor));
  return samples;
}
