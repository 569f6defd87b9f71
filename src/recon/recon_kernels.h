// Requantization, the filterbank and the output quantizer in each
// instruction-set build: the
// plain C++ kernels, built everywhere and the reference for the others, and
// the vector kernels of synthesis_vector.h for x86.
#pragma once

#include "decoder_state.h"

void RequantizePlain(DecoderState& s);
void FilterPlain(SynthesisState& y, int channel);
void QuantizePlain(QuantizerState& q, SynthesisState& y, SampleFrame* block);
#if ZORVEX_X86_VARIANTS
void FilterSse2(SynthesisState& y, int channel);
void QuantizeSse2(QuantizerState& q, SynthesisState& y, SampleFrame* block);
void RequantizeAvx2(DecoderState& s);
void FilterAvx2(SynthesisState& y, int channel);
void QuantizeAvx2(QuantizerState& q, SynthesisState& y, SampleFrame* block);
void FilterAvx2Fma(SynthesisState& y, int channel);
void QuantizeAvx2Fma(QuantizerState& q, SynthesisState& y, SampleFrame* block);
#endif
