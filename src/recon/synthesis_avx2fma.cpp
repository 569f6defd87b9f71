// SynthesizeChannel for processors with AVX2 and fused multiply-add: the AVX2
// body with each windowing step fused (see AddWindowTap for why that gives
// the same bits). synthesis.cpp calls it only after the processor has said
// it supports both sets.
#pragma GCC target("avx2,fma")

#define ZORVEX_KERNEL_AVX2 1
#define ZORVEX_KERNEL_FMA 1
#include "recon/synthesis_kernel.h"
#include "recon/synthesis_paths.h"

void SynthesizeChannelAvx2Fma(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel) {
  SynthesizeChannelVector(q, out, vOffset, v, y, channel);
}
