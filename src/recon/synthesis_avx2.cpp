// SPDX-License-Identifier: BSD-3-Clause
// The vector kernels for processors with AVX2. Only this file is compiled for
// that instruction set, and the dispatch hands them out only after the
// processor has said it supports it.

#define ZORVEX_KERNEL_AVX2 1
#include "recon/recon_kernels.h"
#include "recon/synthesis_vector.h"

namespace zorvex {

void FilterAvx2(SynthesisState& y, FrameScratch& w, int channel) { FilterVector(y, w, channel); }
void QuantizeAvx2(QuantizerState& q, FrameScratch& w, SampleFrame* block) { QuantizeVector(q, w, block); }

}  // namespace zorvex
