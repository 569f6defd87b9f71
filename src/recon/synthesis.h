// The 32-band polyphase synthesis filterbank.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// 512 window taps as 32 rows of 16: SynthesisWindow[16j + i] = D[32i + j].
extern const float SynthesisWindow[512];

// One row of 32 subband samples into a 64-float slice of the history.
void Dct32(const float* row, float* slice);

// Turns the channel's 36 x 32 subband matrix into 1152 output words, written
// 2 words apart from out (the channel's word of consecutive SampleFrames),
// through the decoder's output quantizer, on the decoder's synthesis path.
void SynthesizeChannel(DecoderState& s, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                       int channel);

// The implementations behind SynthesizeChannel (SynthesisPath) all give the
// same words and leave the same state: the vector paths run the plain path's
// float and double operations lane by lane, in the plain path's order. The
// plain path stays as the reference they are checked against.

// Whether this processor can run the path.
bool SynthesisPathRuns(SynthesisPath path);

// The fastest path this processor runs, which every decoder starts with.
SynthesisPath BestSynthesisPath();
