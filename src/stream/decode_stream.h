// Decoding of one input stream: header, tag and stream lines, setup, frames.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Decodes the stream on inFd into outFd. start and duration are seconds, a
// negative value being a percentage of the stream's length; duration 0 means
// to the end. Returns the number of sample frames written (0 for a rejected
// header).
uint32_t DecodeStream(DecoderState& s, int outFd, uint8_t swapOnWrite, const InputSource& input, double start,
                      double duration);

// Gives a fresh record (made with `new DecoderState()` or `DecoderState s{}`,
// zero apart from the defaults its declaration writes) the output quantizer
// set up for its settings and the fastest synthesis path.
void PrepareDecoderState(DecoderState& s);

// Clears what every stream starts without: the quantized samples, the subband
// matrices and the synthesis histories. The settings, the output quantizer
// (dither and shaping state) and the rest of the frame data stay.
void ResetStreamState(DecoderState& s);
