// SPDX-License-Identifier: BSD-3-Clause
// Opening a stream: the reader's first fill, the header, the trailing tag,
// the clipping decision and the preparation of the frame loop. Nothing here
// prints or writes; the caller shows what the stream line and the tag line
// need from StreamInfo.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "stream/stream_header.h"
#include "stream/trailing_tag.h"

namespace zorvex {

// What opening a stream found out.
struct StreamInfo {
  HeaderResult Result;
  int32_t StreamVersion;  // as read, also for a rejected header
  StreamHeader Header;    // the header's other values
  double Bitrate;         // kbit/s: the header's, or the average over the audio data
  bool HasTag;            // a tag with at least one nonempty text field
  TrailingTag Tag;        // its fields, and where the audio data end
  uint64_t FirstFrameBit; // the stream bit where the first frame starts, right after the header
};

// Gives a fresh record (made with `new DecoderState()` or `DecoderState s{}`,
// zero apart from the defaults its declaration writes) the output quantizer
// set up for its settings and the fastest synthesis path.
void PrepareDecoderState(DecoderState& s);

// Clears everything a stream starts without, so that it decodes the same
// wherever it stands in a batch: the reader's position, the stream fields, the
// frame data (whose scale-factor indices the first frame's differences
// continue), the subband matrices, the synthesis histories and the frame
// loop. The settings and the output quantizer stay: its dither generator and
// noise-shaping histories run on from input to input, so that the noise is
// continuous where several streams play as one.
void ResetStreamState(DecoderState& s);

// Resets the stream state, starts the reader on the input, reads the header
// and looks for the trailing tag (which leaves the input where it was).
// Returns the header's verdict; the stream can be decoded only when it is
// Accepted.
HeaderResult OpenStream(DecoderState& s, const InputSource& input, StreamInfo* info);

// OpenStream in two steps, for input that is pushed in pieces: BeginStream
// resets the stream state and starts the reader on the input with its
// initial fill, which such a source finishes as its input arrives;
// ReadStreamStart then reads the header from the ring (once the fill holds
// it) and looks for the trailing tag. streamStart is where the stream starts
// in an input that can seek, else -1.
void BeginStream(DecoderState& s, const InputSource& input);
HeaderResult ReadStreamStart(DecoderState& s, long long streamStart, StreamInfo* info);

// The clipping decision for a stream's peak level, when clipping prevention
// is asked for: no peak level known, none needed, or the gain lowered by it.
enum class ClipVerdict { NotAsked, Missing, NotNecessary, Applied };

// Decides about clipping prevention and gives the overall gain to decode with.
ClipVerdict ChooseClipping(const DecoderSettings& settings, double clipFactor, double* gain);

// Prepares an opened stream's frames for a pass of the frame loop: band
// limits and dequantization tables for the gain, and the range to hand out:
// skipCount decoded samples to pass over (the start in samples plus
// DecoderDelay), at most sampleLimit sample frames (kNoSampleLimit: to the
// end).
void StartFramesAt(DecoderState& s, const StreamInfo& info, double gain, uint32_t skipCount, uint32_t sampleLimit,
                   FramePass pass);

// StartFramesAt for a start and duration in seconds, a negative value -p being
// p percent of the stream's length; duration 0 means to the end.
void StartFrames(DecoderState& s, const StreamInfo& info, double gain, double start, double duration);

// A decode from the stream's start to its end that hands out what lies from
// skipCount decoded samples on, with the noise of a whole decode: the output
// quantizer starts afresh, as in a decoder just made, the gain follows from
// the settings, and the frames before the start move the dither on.
void RestartFramesAt(DecoderState& s, const StreamInfo& info, uint32_t skipCount);

}  // namespace zorvex
