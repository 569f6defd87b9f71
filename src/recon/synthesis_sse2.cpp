// SynthesizeChannel for the x86-64 baseline instruction set.
#define ZORVEX_KERNEL_AVX2 0
#include "recon/synthesis_kernel.h"
#include "recon/synthesis_paths.h"

void SynthesizeChannelSse2(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                         int channel) {
  SynthesizeChannelVector(q, out, vOffset, v, y, channel);
}
