// SPDX-License-Identifier: BSD-3-Clause
// The vector kernels for processors with AVX2 and fused multiply-add: the
// AVX2 kernels with each window step fused (see AddWindowTerm in
// window_sums.h for why that gives the same bits).

#define ZORVEX_KERNEL_AVX2 1
#define ZORVEX_KERNEL_FMA 1
#include "recon/recon_kernels.h"
#include "recon/synthesis_vector.h"

namespace zorvex {

void FilterAvx2Fma(SynthesisState& y, FrameScratch& w, int channel) { FilterVector(y, w, channel); }
void QuantizeAvx2Fma(QuantizerState& q, FrameScratch& w, SampleFrame* block) { QuantizeVector(q, w, block); }

}  // namespace zorvex
