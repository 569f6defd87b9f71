// SynthesizeChannel for processors with AVX2. Only this file is compiled for
// that instruction set, and synthesis.cpp calls it only after the processor
// has said it supports it.
#pragma GCC target("avx2")

#define ZORVEX_KERNEL_AVX2 1
#include "recon/synthesis_kernel.h"
#include "recon/synthesis_paths.h"

void SynthesizeChannelAvx2(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel) {
  SynthesizeChannelVector(q, out, vOffset, v, y, channel);
}
