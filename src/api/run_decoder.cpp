// SPDX-License-Identifier: BSD-3-Clause
#include "api/run_decoder.h"

#include <new>

#include "api/decoder_record.h"
#include "core/frame_loop.h"
#include "core/stream_length.h"
#include "core/stream_setup.h"

namespace zorvex {

namespace {

// With no default case, a compiler can warn when a new ClipVerdict is not mapped here.
Clipping ClippingOf(ClipVerdict verdict) {
  switch (verdict) {
    case ClipVerdict::Missing: return Clipping::Missing;
    case ClipVerdict::NotNecessary: return Clipping::NotNecessary;
    case ClipVerdict::Applied: return Clipping::Applied;
    case ClipVerdict::NotAsked: break;
  }
  return Clipping::NotAsked;
}

}  // namespace

zrq_decoder* NewRunDecoder() {
  zrq_decoder* d = new (std::nothrow) zrq_decoder();
  if (!d) return nullptr;
  d->marks.reset(new (std::nothrow) StepMark[kRunMarks]);
  if (!d->marks) {
    delete d;
    return nullptr;
  }
  // Makes zrq_clipped_words report the loop's own count; clippedRead grows only in ReadFrames,
  // which a run's steps bypass.
  d->byCommandLine = true;
  PrepareDecoderState(d->state);
  return d;
}

int OpenRunStream(zrq_decoder* d, const zrq_io& io, void* user) {
  // Must precede ReadHeader: an error kept from the previous stream would turn this one's clean
  // end into Failed. The options and the output quantizer in d->state are not touched by it.
  ClearStreamFields(d);
  UseCallbacks(d, io, user);
  return ReadHeader(d);
}

Clipping StartRunRange(zrq_decoder* d, double start, double duration) {
  double gain;
  const ClipVerdict verdict = ChooseClipping(d->state.Settings, d->info.Header.ClipFactor, &gain);
  // d->started stays false, so zrq_set_option still takes options between streams.
  StartFrames(d->state, d->info, gain, start, duration);
  return ClippingOf(verdict);
}

RunStep NextRunStep(zrq_decoder* d, int32_t* target) {
  // A sample frame is the left and the right word, side by side.
  static_assert(sizeof(SampleFrame) == 2 * sizeof(int32_t) && alignof(SampleFrame) <= alignof(int32_t));
  const bool inPlace = target && NextStepHandsOutWholeFrame(d->state);
  if (inPlace) SetReconstructionTarget(d->state, reinterpret_cast<SampleFrame*>(target));
  const FrameStep step = DecodeStep(d->state);
  // Withdrawn at once, so that a later step cannot write into memory the caller has since reused.
  if (inPlace) SetReconstructionTarget(d->state, nullptr);
  const int32_t* words = &step.Samples->L;
  switch (step.Kind) {
    case StepKind::Frame: return {RunStepKind::Frame, words, step.Count};
    case StepKind::Tail: return {RunStepKind::Tail, words, step.Count};
    case StepKind::End:
    case StepKind::Broken:
    case StepKind::Truncated: break;
  }
  // Sets d->error for Broken and Truncated but not for End, which the next line relies on.
  NoteStreamOver(d, step);
  return {d->error != 0 ? RunStepKind::Failed : RunStepKind::End, words, 0};
}

RunProgress ProgressOf(const zrq_decoder* d) {
  const FrameLoopState& loop = d->state.Loop;
  return {loop.Frame, loop.FrameCount, loop.SkipCount, loop.HandedOut};
}

void MarkRunStep(zrq_decoder* d, uint32_t slot) {
  // Slot 33 shares entry 1 with slot 1 (33 % 32), so a mark lasts until the slot 32 further on is
  // marked.
  StepMark& mark = d->marks[slot % kRunMarks];
  mark.Quant = d->state.Quant;
  mark.ClippedWords = d->state.Loop.ClippedWords;
  mark.HandedOut = d->state.Loop.HandedOut;
}

// The reader and the frame position stay where later steps left them, so decoding does not resume
// at the mark.
void RewindRunStep(zrq_decoder* d, uint32_t slot) {
  const StepMark& mark = d->marks[slot % kRunMarks];
  d->state.Quant = mark.Quant;
  d->state.Loop.ClippedWords = mark.ClippedWords;
  d->state.Loop.HandedOut = mark.HandedOut;
}

int CheckRunStream(zrq_decoder* d) {
  const uint64_t length = CountedLength(d->state, d->info);
  NoteStreamOver(d, {d->state.Loop.Ending, d->state.Loop.Block, 0});
  // Set here as well because NoteStreamOver leaves the length alone for a source that cannot seek.
  d->publicInfo.length = length;
  d->publicInfo.length_exact = 1;
  return d->error;
}

}  // namespace zorvex
