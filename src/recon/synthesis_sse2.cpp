// SPDX-License-Identifier: BSD-3-Clause
// The vector kernels for the x86-64 baseline instruction set.
#define ZORVEX_KERNEL_AVX2 0
#include "recon/recon_kernels.h"
#include "recon/synthesis_vector.h"

namespace zorvex {

void FilterSse2(SynthesisState& y, FrameScratch& w, int channel) { FilterVector(y, w, channel); }
void QuantizeSse2(QuantizerState& q, FrameScratch& w, SampleFrame* block) { QuantizeVector(q, w, block); }

}  // namespace zorvex
