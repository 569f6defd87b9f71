// SPDX-License-Identifier: BSD-3-Clause
// Requantization, the filterbank and the output quantizer in each
// instruction-set build: the plain C++ kernels, built everywhere and the
// reference for the others, and the vector kernels of synthesis_vector.h for
// x86 and aarch64.
#pragma once

#include "decoder_state.h"

namespace zorvex {

void RequantizePlain(DecoderState& s);
void FilterPlain(SynthesisState& y, FrameScratch& w, int channel);
void QuantizePlain(QuantizerState& q, FrameScratch& w, SampleFrame* block);
#if ZORVEX_X86_VARIANTS
void FilterSse2(SynthesisState& y, FrameScratch& w, int channel);
void QuantizeSse2(QuantizerState& q, FrameScratch& w, SampleFrame* block);
void RequantizeAvx2(DecoderState& s);
void FilterAvx2(SynthesisState& y, FrameScratch& w, int channel);
void QuantizeAvx2(QuantizerState& q, FrameScratch& w, SampleFrame* block);
void FilterAvx2Fma(SynthesisState& y, FrameScratch& w, int channel);
void QuantizeAvx2Fma(QuantizerState& q, FrameScratch& w, SampleFrame* block);
#endif
#if ZORVEX_NEON_VARIANTS
void FilterNeon(SynthesisState& y, FrameScratch& w, int channel);
void QuantizeNeon(QuantizerState& q, FrameScratch& w, SampleFrame* block);
#endif

}  // namespace zorvex
