// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/decode_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/run_decoder.h"
#include "frontend/console.h"
#include "frontend/interruption.h"
#include "frontend/progress_schedule.h"
#include "output/containers.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace zorvex {

namespace {

// Samples per stream frame, as the stream line counts the length.
constexpr uint32_t kFrameSamples = 1152;
// The bytes of a sample frame's two words, as the decoder makes them.
constexpr uint32_t kFrameWordsBytes = 2 * sizeof(int32_t);

// Reports a refused header; nothing else is shown for such an input.
void ReportRejectedHeader(const zrq_error_detail& detail) { ConsoleError("\n", "\n\n", "%s", detail.message); }

void ReportStream(const zrq_info& info) {
  if (info.has_tag) {
    // The tag's bytes as they are, and the track number as "[ 7] ".
    char track[16] = "";
    if (info.track >= 0) std::snprintf(track, sizeof track, "[%2u] ", unsigned(info.track));
    ConsoleNote("\n  %s / %s  (%s, %s)\n  %s\"%s\"  (%s)\n", info.artist, info.album, info.genre_label, info.year,
                track, info.title, info.comment);
  }
  // The time text always starts with the sign position, a space here; the
  // stream line leaves it out.
  const char* length = FormatTime(info.frame_count * kFrameSamples, ' ');
  ConsoleNote("\n%7.1f kbps, %lu Frames,%s, StreamVersion %u, Profile %s\n", info.bitrate_kbps,
              (unsigned long)info.frame_count, length + 1, unsigned(info.stream_version), info.profile_label);
}

void ReportClipping(Clipping verdict, double clipFactor) {
  switch (verdict) {
    case Clipping::Missing:
      ConsoleNote("\n  Missing information for clipping prevention\n\n");
      break;
    case Clipping::NotNecessary:
      ConsoleNote("  Clipping prevention not necessary\n");
      break;
    case Clipping::Applied:
      ConsoleNote("  Clipping prevention enabled (%.3f)\n", clipFactor);
      break;
    case Clipping::NotAsked:
      break;
  }
  ConsoleNote("\n");
}

void ReportProgress(const RunProgress& p) {
  const uint32_t frame = p.Frames - 1;
  const bool jumping = p.SkipCount != 0;
  ConsoleNote("\rFrame %-7lu%s %s (%4.1f%%)", (unsigned long)frame,
              jumping ? FormatTime(p.SkipCount, '-') : FormatTime(p.HandedOut, ' '), jumping ? "jumping" : "decoded",
              100.0 * double(frame) / double(p.FrameCount));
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

// A step whose samples are not all written yet: the output's DataBytes once
// they are, and the mark the decoder keeps of what the step left that
// outlives the stream (the quantizer's histories and dither generator carry
// over to the next input) and of the counts the console shows.
struct PendingStep {
  uint64_t End;
  uint32_t Mark;
};

// A buffer holds about 15 steps of packed 16-bit words, 7 of 32-bit ones;
// more steps (short ones, at a start or an end) make an earlier write.
constexpr uint32_t kMaxPendingSteps = kRunMarks;

struct OutputBuffer {
  uint32_t Used = 0;   // bytes waiting in Bytes
  uint32_t Steps = 0;  // entries of Pending
  uint32_t Marks = 0;  // marks made so far, which numbers the next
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
bool FlushOutput(zrq_decoder* run, StreamOutput& out, OutputBuffer& buffer) {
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
    if (first < buffer.Steps) RewindRunStep(run, buffer.Pending[first].Mark);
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
bool BufferSamples(zrq_decoder* run, StreamOutput& out, OutputBuffer& buffer, const RunStep& step) {
  if (out.Failed) return false;
  if (buffer.Steps == kMaxPendingSteps && !FlushOutput(run, out, buffer)) return false;
  const uint32_t frameBytes = out.FrameBytes();
  PendingStep& pending = buffer.Pending[buffer.Steps++];
  pending.End = out.DataBytes + buffer.Used + uint64_t(step.Count) * frameBytes;
  pending.Mark = buffer.Marks++;
  MarkRunStep(run, pending.Mark);

  const int32_t* words = step.Words;
  uint32_t count = step.Count;
  // Words the decoder made in the buffer (see NextTarget) need no copy, or
  // only a move to the buffer's end where the step hands out a later part of
  // them.
  const uintptr_t at = reinterpret_cast<uintptr_t>(words) - reinterpret_cast<uintptr_t>(buffer.Bytes);
  if (at < kOutputBufferBytes) {
    if (at != buffer.Used) std::memmove(buffer.Bytes + buffer.Used, words, count * kFrameWordsBytes);
    buffer.Used += count * kFrameWordsBytes;
    return true;
  }
  while (count > 0) {
    const uint32_t room = (kOutputBufferBytes - buffer.Used) / frameBytes;
    const uint32_t n = count < room ? count : room;
    buffer.Used += StoreSampleFrames(buffer.Bytes + buffer.Used, words, n, out.Order, out.BytesPerSample);
    words += 2 * n;
    count -= n;
    if (n == room && !FlushOutput(run, out, buffer)) return false;
  }
  return true;
}

// Where the next step is to make its words: at the end of the buffer, when
// they go out as the machine holds them and a whole frame of them fits
// before the buffer must be written (BufferSamples then only counts them),
// else in the decoder's own block.
int32_t* NextTarget(const StreamOutput& out, OutputBuffer& buffer) {
  const bool asHeld = out.BytesPerSample == 4 && out.Order == kHostByteOrder;
  const bool fits = kOutputBufferBytes - buffer.Used >= kFrameSamples * kFrameWordsBytes;
  if (!asHeld || !fits || buffer.Steps == kMaxPendingSteps) return nullptr;
  return reinterpret_cast<int32_t*>(buffer.Bytes + buffer.Used);
}

// After a signal: the buffered words go to an output that can seek (a file,
// whose final header is to count them), not to a pipe, whose reader may have
// stopped.
void FlushAfterSignal(zrq_decoder* run, StreamOutput& out, OutputBuffer& buffer) {
  if (!out.Failed && (out.Fd < 0 || SeekFd(out.Fd, 0, SEEK_CUR) >= 0)) FlushOutput(run, out, buffer);
}

// How a stream ends whose samples the output did not take.
StreamOutcome WriteFailure(const StreamOutput& out) {
  if (InterruptSignal) return StreamOutcome::Interrupted;
  return out.Started || !out.Start ? StreamOutcome::WriteFailed : StreamOutcome::NoOutput;
}

// The outcome of a stream that ended badly.
StreamOutcome FailureOutcome(int error) {
  switch (error) {
    case ZRQ_EBROKEN: return StreamOutcome::Broken;
    case ZRQ_ETRUNCATED: return StreamOutcome::Truncated;
    default: return StreamOutcome::ReadFailed;
  }
}

// The frames of the stream, written as they come, and the line that says how
// the stream ended. The progress line is shown only where the console shows
// it, and the clock read only when a line may be due.
StreamOutcome DecodeFrames(zrq_decoder* run, StreamOutput& out, OutputBuffer& buffer, uint64_t t0) {
  const bool showProgress = !ConsoleQuiet();
  ProgressSchedule progress(t0);
  RunStep step;
  for (uint32_t frame = 0;;) {
    step = NextRunStep(run, NextTarget(out, buffer));
    if (InterruptSignal) {
      FlushAfterSignal(run, out, buffer);
      return StreamOutcome::Interrupted;
    }
    if (step.Count != 0 && !BufferSamples(run, out, buffer, step)) return WriteFailure(out);
    if (step.Kind == RunStepKind::Frame) {
      if (showProgress && progress.WantsClock(frame) && progress.Due(frame, MonotonicMillis()))
        ReportProgress(ProgressOf(run));
      ++frame;
    } else if (step.Kind != RunStepKind::Tail) {
      break;
    }
  }
  // Everything is written before the line that says how the stream ended.
  if (!FlushOutput(run, out, buffer)) return WriteFailure(out);
  if (step.Kind == RunStepKind::Failed) {
    zrq_error_detail detail;
    const int error = zrq_last_error(run, &detail);
    ConsoleError("\n\n", "\n\n", "%s", detail.message);
    return FailureOutcome(error);
  }
  const RunProgress p = ProgressOf(run);
  ConsoleNote("\r%7lu Frames %s", (unsigned long)p.Frames, FormatTime(p.HandedOut, ' '));
  return StreamOutcome::Complete;
}

}  // namespace

bool WriteOutputHeader(StreamOutput& out, const OutputFormat& format, uint32_t frames) {
  if (out.Failed) return false;
  return WroteAll(out, WriteFormatHeader(out.Fd, format, frames, out.ContainerBits()), format.HeaderBytes);
}

StreamOutcome DecodeStream(zrq_decoder* run, StreamOutput& out, const zrq_io& io, void* user, double start,
                           double duration) {
  const int header = OpenRunStream(run, io, user);
  if (InterruptSignal) return StreamOutcome::Interrupted;
  if (header != ZRQ_OK) {
    zrq_error_detail detail;
    zrq_last_error(run, &detail);
    ReportRejectedHeader(detail);
    return header == ZRQ_EREAD ? StreamOutcome::ReadFailed : StreamOutcome::Rejected;
  }
  zrq_info info;
  zrq_get_info(run, &info);
  ReportStream(info);
  const Clipping clipping = StartRunRange(run, start, duration);
  ReportClipping(clipping, info.clip_factor);

  const uint64_t t0 = MonotonicMillis();
  OutputBuffer buffer;
  const StreamOutcome outcome = DecodeFrames(run, out, buffer, t0);
  if (outcome == StreamOutcome::Interrupted || outcome == StreamOutcome::NoOutput) return outcome;
  const uint64_t elapsed = MonotonicMillis() - t0;

  const uint32_t samples = ProgressOf(run).HandedOut;
  const uint64_t divisor = elapsed == 0 ? 1 : elapsed;
  // 1/44.1, held in single precision, turns samples into milliseconds of audio.
  ConsoleNote(" (runtime: %.2f s  speed: %.2fx)\n", double(elapsed) * 0.001,
              double(samples) * 0.022675737738609314 / double(divisor));
  // Words the quantizer had to hold at full scale: distortion the user can
  // avoid, so it is not kept quiet about (unless everything is). Clipping
  // prevention is worth a word only where it would lower the level: it is
  // off, and the stream's peak level asks for a gain below 1.
  if (const uint64_t clipped = zrq_clipped_words(run)) {
    const bool clipWouldHelp = clipping == Clipping::NotAsked && info.clip_factor > 0.0 && info.clip_factor < 1.0;
    ConsoleNote("zorvex: %lu samples clipped; lower the level with --scale%s\n", (unsigned long)clipped,
                clipWouldHelp ? " or use --clip" : "");
  }
  return outcome;
}

}  // namespace zorvex
