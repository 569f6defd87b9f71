// SPDX-License-Identifier: BSD-3-Clause
// The frame loop as a step the caller drives: length fields, parsing, size
// check, refills, reconstruction, the requested range, and the end of the
// stream with the samples the filter still holds.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "format/frame_syntax.h"

namespace zorvex {

struct FrameStep {
  StepKind Kind;
  // The sample frames to write, in the decoder's block (or the target the
  // caller gave), valid until the next step. Count may be 0.
  const SampleFrame* Samples;
  uint32_t Count;
};

// One step of the stream that StartFrames prepared:
// - Frame: the next frame was handled (the loop's Frame counts it); its
//   samples inside the requested range, if any, come with it.
// - Tail: samples from the end of the stream (the last frame, the flush pass).
// - End: the stream is over, at its end or at the requested limit.
// - Broken: the frame Loop.Frame failed the size check (its size is
//   Loop.BrokenSize, its length field Loop.LengthField) or held values no
//   undamaged stream holds; nothing of it was handed out.
// - Truncated: the input ends inside frame Loop.Frame (FrameCount: inside
//   the last frame's sample count); nothing of it was handed out.
// Once End, Broken or Truncated has come, every further step says so again.
FrameStep DecodeStep(DecoderState& s);

// The steps after this call reconstruct into target, which has room for a
// frame's kSamplesPerFrame sample frames, instead of the decoder's own block
// (null: the block again), so that a caller can have the words made where
// it wants them. A step's samples are where the frame they come from was
// reconstructed: the last frame's are handed out a step or two later, so
// the memory a target took must stay as it is until its samples are handed
// out.
void SetReconstructionTarget(DecoderState& s, SampleFrame* target);

// Where the latest reconstruction put its words: the target it was given,
// or the decoder's own block.
const SampleFrame* LatestReconstruction(const DecoderState& s);

// Whether the next step makes a whole frame's words and hands them all out
// at once (a frame before the last, wholly inside the range), so that a
// target given for that step alone gets exactly the samples the step hands
// out, and nothing beyond them.
bool NextStepHandsOutWholeFrame(const DecoderState& s);

// The saturated words (left and right counted apart) among the entries
// first .. first + count - 1 of the latest reconstruction's block.
uint64_t ClippedWordsIn(const QuantizerState& q, uint32_t first, uint32_t count);

}  // namespace zorvex
