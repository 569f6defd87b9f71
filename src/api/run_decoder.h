// SPDX-License-Identifier: BSD-3-Clause
// What the zorvex command line needs of the library beyond include/zorvex.h,
// for the command line alone (it is not installed, and the shared library
// does not export it): the few things whose behaviour is the command line's
// own, which no other caller should have. A library decoder's words depend
// on its stream and options only, and a seek gives a whole decode's words;
// the command line's differ in three ways, which its users and its tests
// have always seen:
// - One decoder for the whole run: every input's stream is opened on it,
//   and its output quantizer (dither, noise shaping) runs on from one
//   stream to the next, as one output of several inputs plays them.
// - Its start and duration: the frames before the start are parsed and
//   checked, one step each (the console shows them "jumping"), and leave
//   the dither where it is, so the noise starts with the first sample
//   written.
// - Marks of its latest steps: it writes the samples of many steps at once,
//   and where a write fails, the decoder goes back to the end of the step
//   whose samples did not get through, as if each had been written at once.
// And --test and --info check every frame of a stream without decoding it.
//
// Everything else it uses is the public API: options, the stream's facts,
// the error detail, the clipped words, the kernels' name.
#pragma once

#include <cstdint>

#include "zorvex.h"

namespace zorvex {

// A decoder for a run, with no stream yet; the switches set its options
// with zrq_set_option, also between streams. Null without memory. zrq_close
// frees it.
zrq_decoder* NewRunDecoder();

// Opens the next input's stream on the run's decoder, read through the
// callbacks from their current position: the header and the tag, without
// looking for the exact length. Returns the header's verdict (ZRQ_OK,
// ZRQ_EFORMAT, ZRQ_EHEADER, or ZRQ_EREAD where a read failed), whose detail
// zrq_last_error gives; once it is ZRQ_OK, zrq_get_info has the stream's
// facts. The callbacks are used until the next stream is opened.
int OpenRunStream(zrq_decoder* d, const zrq_io& io, void* user);

// The clipping prevention a stream is decoded with: not asked for, asked
// for but the stream has no peak level, not needed, or applied.
enum class Clipping { NotAsked, Missing, NotNecessary, Applied };

// Prepares the decode of the opened stream from `start` for `duration`,
// both in seconds, a negative value -p being p percent of the stream's
// length (duration 0: to the end), with the options as they are. Returns
// how clipping prevention is applied.
Clipping StartRunRange(zrq_decoder* d, double start, double duration);

// One step of the decode: a frame handled (its samples in the range, if
// any, come with it), samples of the stream's end, or the end of the range:
// the stream's end (or the duration's), or a stream that ended badly, which
// zrq_last_error describes.
enum class RunStepKind { Frame, Tail, End, Failed };
struct RunStep {
  RunStepKind Kind;
  const int32_t* Words;  // Count sample frames, left and right interleaved; valid until the next step
  uint32_t Count;
};
// A target (null: none) has room for a frame's 1152 sample frames and holds
// what the step hands out if it makes a whole frame: the words are then made
// there and Words points into it.
RunStep NextRunStep(zrq_decoder* d, int32_t* target);

// Where the decode stands, as the console's progress and final lines show it.
struct RunProgress {
  uint32_t Frames;      // frames handled
  uint32_t FrameCount;  // frames in the stream
  uint32_t SkipCount;   // decoded samples still to pass over before the range starts (0 in it)
  uint32_t HandedOut;   // sample frames handed out in the range
};
RunProgress ProgressOf(const zrq_decoder* d);

// Marks: what a step left that outlives it (the output quantizer, the
// clipped words, the samples handed out), kept in one of kRunMarks slots
// and taken back by RewindRunStep (slot numbers are taken modulo kRunMarks).
constexpr uint32_t kRunMarks = 32;
void MarkRunStep(zrq_decoder* d, uint32_t slot);
void RewindRunStep(zrq_decoder* d, uint32_t slot);

// Goes through the opened stream as a decode does, parsing every frame and
// holding it to its length field, without making samples: returns ZRQ_OK
// when a decode reaches the stream's end, otherwise the error it ends with
// (zrq_last_error tells where). zrq_get_info's length is then what the
// decode yields. The stream is read to its end: nothing is left to decode.
int CheckRunStream(zrq_decoder* d);

}  // namespace zorvex
