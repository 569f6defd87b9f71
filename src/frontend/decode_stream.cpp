// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/decode_stream.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "frontend/console.h"
#include "frontend/interruption.h"
#include "frontend/stream_messages.h"
#include "output/containers.h"
#include "core/frame_loop.h"
#include "core/stream_setup.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace zorvex {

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
  ConsoleError("\n", "\n\n", "%s", RejectedHeaderText(info).Text);
}

void ReportStream(const StreamInfo& info) {
  if (info.HasTag) {
    const TrailingTag& tag = info.Tag;
    ConsoleNote("\n  %s / %s  (%s, %s)\n  %s\"%s\"  (%s)\n", tag.Artist, tag.Album, tag.GenreName, tag.Year,
                   tag.TrackText, tag.Title, tag.Comment);
  }
  // The time text always starts with the sign position, a space here; the
  // stream line leaves it out.
  const char* length = FormatTime(info.Header.FrameCount * uint32_t(kSamplesPerFrame), ' ');
  ConsoleNote("\n%7.1f kbps, %lu Frames,%s, StreamVersion %u, Profile %s\n", info.Bitrate,
                 (unsigned long)info.Header.FrameCount, length + 1, unsigned(info.StreamVersion),
                 ProfileName(info.Header.ProfileIndex));
}

void ReportClipping(ClipVerdict verdict, double clipFactor) {
  switch (verdict) {
    case ClipVerdict::Missing:
      ConsoleNote("\n  Missing information for clipping prevention\n\n");
      break;
    case ClipVerdict::NotNecessary:
      ConsoleNote("  Clipping prevention not necessary\n");
      break;
    case ClipVerdict::Applied:
      ConsoleNote("  Clipping prevention enabled (%.3f)\n", clipFactor);
      break;
    case ClipVerdict::NotAsked:
      break;
  }
  ConsoleNote("\n");
}

// About once a second of wall-clock time; after a stall of k seconds the
// next k frames each print.
void ReportProgress(const FrameLoopState& loop, time_t* nextProgress) {
  if (time(nullptr) < *nextProgress) return;
  const uint32_t frame = loop.Frame - 1;
  const bool jumping = loop.SkipCount != 0;
  ConsoleNote("\rFrame %-7lu%s %s (%4.1f%%)", (unsigned long)frame,
                 jumping ? FormatTime(loop.SkipCount, '-') : FormatTime(loop.HandedOut, ' '),
                 jumping ? "jumping" : "decoded", 100.0 * double(frame) / double(loop.FrameCount));
  ++*nextProgress;
}

// A write that did not get through: reported once, unless the run is being
// ended by a signal, whose interrupted write is no fault of the output.
bool WroteAll(StreamOutput& out, uint32_t written, uint32_t expected) {
  if (written == expected) return true;
  const int error = errno;
  if (!out.Failed && !InterruptSignal) ConsoleError("\n", "\n", "write error: %s\a", ErrorText(error));
  out.Failed = true;
  return false;
}

// A step whose samples are not all written yet, with what its decoding left
// that outlives the stream: the quantizer's histories and dither generator
// carry over to the next input, and the clipped words and samples handed out
// are shown for this one.
struct PendingStep {
  uint64_t End;  // the output's DataBytes once the step's samples are written
  QuantizerState Quant;
  uint64_t ClippedWords;
  uint32_t HandedOut;
};

// A buffer holds about 15 steps of packed 16-bit words, 7 of 32-bit ones;
// more steps (short ones, at a start or an end) make an earlier write.
constexpr uint32_t kMaxPendingSteps = 32;

struct OutputBuffer {
  uint32_t Used = 0;   // bytes waiting in Bytes
  uint32_t Steps = 0;  // entries of Pending
  PendingStep Pending[kMaxPendingSteps];
  alignas(64) uint8_t Bytes[kOutputBufferBytes];
};

// Writes what the buffer holds. What a run writes, and where a failed write
// stops the decoding of an input, are to be those of writing every step's
// samples as soon as they are decoded: decoding stops in the step whose
// samples a write failed in. A buffered failure shows some steps later, so
// the decoder is taken back to the end of that step, where it outlives the
// stream: the next input starts from the same quantizer state, and the
// console shows the same counts.
bool FlushOutput(DecoderState& d, StreamOutput& out, OutputBuffer& buffer) {
  const uint32_t bytes = buffer.Used;
  buffer.Used = 0;
  if (bytes == 0) return true;
  // An output that cannot start takes nothing, as if its first write failed.
  const bool open = !out.Failed && (out.Started || !out.Start || out.Start(out.StartContext));
  const uint32_t written = open ? WriteBlock(out.Fd, buffer.Bytes, bytes, &InterruptSignal) : 0;
  out.DataBytes += written;
  uint32_t first = 0;  // the first step not all written
  while (first < buffer.Steps && buffer.Pending[first].End <= out.DataBytes) ++first;
  if (!WroteAll(out, written, bytes)) {
    if (first < buffer.Steps) {
      const PendingStep& failed = buffer.Pending[first];
      d.Quant = failed.Quant;
      d.Loop.ClippedWords = failed.ClippedWords;
      d.Loop.HandedOut = failed.HandedOut;
    }
    buffer.Steps = 0;
    return false;
  }
  // What remains is at most the step whose samples go on beyond the buffer.
  for (uint32_t i = first; i < buffer.Steps; ++i) buffer.Pending[i - first] = buffer.Pending[i];
  buffer.Steps -= first;
  return true;
}

// Stores the step's samples in the buffer in the container's form, writing
// it whenever it is full.
bool BufferSamples(DecoderState& d, StreamOutput& out, OutputBuffer& buffer, const FrameStep& step) {
  if (out.Failed) return false;
  if (buffer.Steps == kMaxPendingSteps && !FlushOutput(d, out, buffer)) return false;
  const uint32_t frameBytes = out.FrameBytes();
  PendingStep& pending = buffer.Pending[buffer.Steps++];
  pending.End = out.DataBytes + buffer.Used + uint64_t(step.Count) * frameBytes;
  pending.Quant = d.Quant;
  pending.ClippedWords = d.Loop.ClippedWords;
  pending.HandedOut = d.Loop.HandedOut;

  const SampleFrame* samples = step.Samples;
  uint32_t count = step.Count;
  while (count > 0) {
    const uint32_t room = (kOutputBufferBytes - buffer.Used) / frameBytes;
    const uint32_t n = count < room ? count : room;
    buffer.Used += StoreSampleFrames(buffer.Bytes + buffer.Used, samples, n, out.Order, out.BytesPerSample);
    samples += n;
    count -= n;
    if (n == room && !FlushOutput(d, out, buffer)) return false;
  }
  return true;
}

// After a signal: the buffered words go to an output that can seek (a file,
// whose final header is to count them), not to a pipe, whose reader may have
// stopped.
void FlushAfterSignal(DecoderState& d, StreamOutput& out, OutputBuffer& buffer) {
  if (!out.Failed && (out.Fd < 0 || SeekFd(out.Fd, 0, SEEK_CUR) >= 0)) FlushOutput(d, out, buffer);
}

// How a stream ends whose samples the output did not take.
StreamOutcome WriteFailure(const StreamOutput& out) {
  if (InterruptSignal) return StreamOutcome::Interrupted;
  return out.Started || !out.Start ? StreamOutcome::WriteFailed : StreamOutcome::NoOutput;
}

// The frames of the stream, written as they come, and the line that says how
// the stream ended.
StreamOutcome DecodeFrames(DecoderState& d, StreamOutput& out, OutputBuffer& buffer) {
  const FrameLoopState& loop = d.Loop;
  time_t nextProgress = time(nullptr);
  for (;;) {
    const FrameStep step = DecodeStep(d);
    if (InterruptSignal) {
      FlushAfterSignal(d, out, buffer);
      return StreamOutcome::Interrupted;
    }
    if (step.Count != 0 && !BufferSamples(d, out, buffer, step)) return WriteFailure(out);
    if (step.Kind == StepKind::Frame) {
      ReportProgress(loop, &nextProgress);
    } else if (step.Kind != StepKind::Tail) {
      break;
    }
  }
  // Everything is written before the line that says how the stream ended.
  if (!FlushOutput(d, out, buffer)) return WriteFailure(out);
  switch (loop.Ending) {
    case StepKind::Broken:
      ConsoleError("\n\n", "\n\n", "%s",
                   BrokenFrameText(loop.Frame, loop.FrameCount, loop.BrokenSize, loop.LengthField).Text);
      return StreamOutcome::Broken;
    case StepKind::Truncated:
      ConsoleError("\n\n", "\n\n", "%s", TruncatedText(loop.Frame, loop.FrameCount).Text);
      return StreamOutcome::Truncated;
    default:
      ConsoleNote("\r%7lu Frames %s", (unsigned long)loop.Frame, FormatTime(loop.HandedOut, ' '));
      return StreamOutcome::Complete;
  }
}

}  // namespace

bool WriteOutputHeader(StreamOutput& out, const OutputFormat& format, uint32_t frames) {
  if (out.Failed) return false;
  return WroteAll(out, WriteFormatHeader(out.Fd, format, frames, out.ContainerBits()), format.HeaderBytes);
}

StreamOutcome DecodeStream(DecoderState& d, StreamOutput& out, const InputSource& input, double start,
                           double duration) {
  StreamInfo info;
  const HeaderResult header = OpenStream(d, input, &info);
  if (InterruptSignal) return StreamOutcome::Interrupted;
  if (header != HeaderResult::Accepted) {
    ReportRejectedHeader(info);
    return StreamOutcome::Rejected;
  }
  ReportStream(info);
  double gain;
  ReportClipping(ChooseClipping(d.Settings, info.Header.ClipFactor, &gain), info.Header.ClipFactor);
  StartFrames(d, info, gain, start, duration);

  const uint64_t t0 = MonotonicMillis();
  OutputBuffer buffer;
  const StreamOutcome outcome = DecodeFrames(d, out, buffer);
  if (outcome == StreamOutcome::Interrupted || outcome == StreamOutcome::NoOutput) return outcome;
  const uint64_t elapsed = MonotonicMillis() - t0;

  const uint32_t samples = d.Loop.HandedOut;
  const uint64_t divisor = elapsed == 0 ? 1 : elapsed;
  // 1/44.1, held in single precision, turns samples into milliseconds of audio.
  ConsoleNote(" (runtime: %.2f s  speed: %.2fx)\n", double(elapsed) * 0.001,
              double(samples) * 0.022675737738609314 / double(divisor));
  // Words the quantizer had to hold at full scale: distortion the user can
  // avoid, so it is not kept quiet about (unless everything is). Clipping
  // prevention is worth a word only where it would lower the level: it is
  // off, and the stream's peak level asks for a gain below 1.
  if (const uint64_t clipped = d.Loop.ClippedWords) {
    DecoderSettings withClip = d.Settings;
    withClip.ClipPrevention = 1;
    double lowered;
    const bool clipWouldHelp =
        !d.Settings.ClipPrevention && ChooseClipping(withClip, info.Header.ClipFactor, &lowered) == ClipVerdict::Applied;
    ConsoleNote("zorvex: %lu samples clipped; lower the level with --scale%s\n", (unsigned long)clipped,
                clipWouldHelp ? " or use --clip" : "");
  }
  return outcome;
}

}  // namespace zorvex
