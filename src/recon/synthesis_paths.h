// The vectorised bodies of SynthesizeChannel, one per instruction set; only
// synthesis.cpp calls them, after checking that the processor has that set.
#pragma once

#include <cstdint>

void SynthesizeChannelSse2(int32_t* out, int32_t* vOffset, float* v, const float (*y)[32], int channel);
void SynthesizeChannelAvx2(int32_t* out, int32_t* vOffset, float* v, const float (*y)[32], int channel);
void SynthesizeChannelAvx2Fma(int32_t* out, int32_t* vOffset, float* v, const float (*y)[32], int channel);
