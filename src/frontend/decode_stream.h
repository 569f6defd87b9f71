// Decoding one input into the current output, with everything the console
// shows of it: the tag and stream lines, the clipping verdict, progress, the
// final line or what ended the stream early, and the runtime line.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Where the samples go: a descriptor, and whether the container wants the
// words byte-reversed (big-endian).
struct StreamOutput {
  int Fd;
  uint8_t SwapOnWrite;
};

// Decodes the stream the input holds. start and duration are seconds, a
// negative value being a percentage of the stream's length; duration 0 means
// to the end. Returns the number of sample frames written (0 for a rejected
// header).
uint32_t DecodeStream(DecoderState& d, const StreamOutput& out, const InputSource& input, double start,
                      double duration);
