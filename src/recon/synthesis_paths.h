// The vectorised bodies of SynthesizeChannel, one per instruction set; only
// synthesis.cpp calls them, after checking that the processor has that set.
#pragma once

#include <cstdint>

#include "decoder_state.h"

void SynthesizeChannelSse2(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel);
void SynthesizeChannelAvx2(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel);
void SynthesizeChannelAvx2Fma(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel);
