// SPDX-License-Identifier: BSD-3-Clause
// Seeking without decoding from the start: checkpoints of what a decode
// needs to go on from a frame, recorded every so many frames as decodes pass
// them, and the restart of the frame loop from the nearest one.
//
// A frame depends on the frames before it in three ways, and a checkpoint
// holds what each needs:
// - Where the frame starts: a bit position (frames are not byte-aligned).
// - The scale factors: a band's first index is coded relative to the third
//   index it had when it was last coded, however many frames ago that was.
//   Each band's third index in both channels carries on; nothing else of the
//   frame data does (every other field is rewritten by the frame that uses
//   it).
// - The output quantizer. The dither generator runs 2 x 1152 steps per
//   frame, so its state at any frame follows from its start in a few
//   operations (see noise_jump.h). Noise shaping feeds every rounding error
//   back into the next samples: its histories at a frame are known only to a
//   decode that has quantized every sample before it, so they are recorded
//   where such a decode passes a checkpoint, and only when shaping is on.
// The synthesis filterbank needs no checkpoint: its history is the last 15
// of the 36 slots of the frame before, so decoding one frame (through the
// filterbank, without the quantizer) rebuilds it exactly.
//
// A seek restarts the reader at the checkpoint at or before the frame it
// needs, passes over the frames up to there, runs the frame before the
// target through the filterbank and decodes on. Checkpoints are recorded by
// every pass that goes beyond the last one, the seeks' and the reads' alike,
// once a decoder has an index at all (a decode that never seeks keeps none),
// and such a pass parses every frame whole, with the checks of a decode:
// a seek meets whatever damage a decode from the start would meet before
// its target, and ends there as that decode does. Frames before the last
// checkpoint have passed those checks, so a seek passes over them by their
// side information and their length fields alone (the samples, the bulk of
// every frame, are skipped).
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "core/stream_setup.h"

namespace zorvex {

// Frames between checkpoints (a multiple of the stream's frames per length
// field, so that every checkpoint stands before a field): a seek passes over
// at most this many frames' side information.
constexpr uint32_t kCheckpointFrames = 64;

struct FrameCheckpoint {
  uint64_t Bit;          // the stream bit where the frame (its length field) starts
  int8_t ThirdScf[2][32];  // each band's third scale-factor index before the frame, left and right
};

// The output quantizer before a frame, as a decode from the stream's start
// has it.
struct QuantizerCheckpoint {
  float ErrorHistory[2][16];
  float DitherHistory[2][16];
  uint32_t QuantCount[2];
  uint32_t NoiseReg0, NoiseReg1;
};

struct SeekIndex {
  uint32_t Interval = 0;  // frames from one checkpoint to the next; 0 until the index is made
  uint32_t Most = 0;      // checkpoints the stream has room for
  // Checkpoint i stands before frame i * Interval. Frames[0] is the stream's
  // first frame; both arrays fill from the start without gaps.
  FrameCheckpoint* Frames = nullptr;
  uint32_t FramesKept = 0, FramesRoom = 0;
  // Only with noise shaping; the quantizer before frame 0 is the one a
  // decoder starts with, so Quantizers[0] is never looked at.
  QuantizerCheckpoint* Quantizers = nullptr;
  uint32_t QuantizersKept = 0, QuantizersRoom = 0;
  bool WithQuantizers = false;
};

// Makes the index of an opened stream, with room for its first checkpoint
// (the first frame) and growing as far as the header's frame count goes.
// Quantizer checkpoints are kept when the decoder shapes its noise. False
// when there is no memory for it.
bool MakeSeekIndex(SeekIndex& index, const DecoderState& s, const StreamInfo& info);

void FreeSeekIndex(SeekIndex& index);

// The memory the index holds, in bytes.
uint64_t SeekIndexBytes(const SeekIndex& index);

// Frames a decode has parsed whole from the stream's start: those before the
// last checkpoint.
inline uint64_t CheckedFrames(const SeekIndex& index) { return uint64_t(index.FramesKept - 1) * index.Interval; }

// Called by the frame loop before each frame of a pass that has the index:
// records the checkpoint of the frame if it is the next one to be kept, and
// the quantizer's if the pass quantizes as a whole decode does from this
// frame on (s.Loop.ExactFrom). Memory that runs out only ends the
// recording; seeks then pass over more frames.
void NoteFrameStart(SeekIndex& index, const DecoderState& s, uint32_t frame);

// Prepares the frame loop to hand out what RestartFramesAt(s, info,
// DecoderDelay) hands out from sample frame `position` on, word for word,
// starting from the nearest checkpoint: moves the source (which must seek)
// to the checkpoint's word and restarts the reader there. streamStart is
// where the stream starts in the source. False when the source fails to
// seek there.
bool SeekFrames(DecoderState& s, const StreamInfo& info, SeekIndex& index, long long streamStart, uint64_t position);

}  // namespace zorvex
