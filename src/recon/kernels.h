// The reconstruction kernels and the table that chooses them.
//
// The filterbank and the output quantizer exist as a plain C++ set, built
// everywhere, and as vector sets for x86 instruction sets, each in files of
// its own compiled for that set. All sets give the same words and leave the
// same state; the plain one is the reference the others are tested against.
#pragma once

#include <cstdint>

#include "decoder_state.h"

struct ReconKernels {
  const char* Name;
  // The channel's 36 slots of Y through the filterbank into X[channel]; the
  // history moves on by the frame.
  void (*Filter)(SynthesisState& y, int channel);
  // Both channels' X through the output quantizer into the block's words,
  // the left channel drawing its dither values first.
  void (*Quantize)(QuantizerState& q, SynthesisState& y, SampleFrame* block);
};

enum class KernelSet : uint8_t { Plain, Sse2, Avx2, Avx2Fma };

// Every set there is, built or not.
inline constexpr KernelSet kKernelSets[] = {KernelSet::Plain, KernelSet::Sse2, KernelSet::Avx2,
                                            KernelSet::Avx2Fma};

// Whether this build has the set and this processor runs it.
bool KernelSetRuns(KernelSet set);

// The set's kernels; the plain ones for a set that does not run here.
const ReconKernels& KernelsOf(KernelSet set);

// The fastest set this processor runs, which every decoder starts with.
const ReconKernels& BestKernels();

// The plain set's kernels, for the vector sets' rare cases.
void FilterPlain(SynthesisState& y, int channel);
void QuantizePlain(QuantizerState& q, SynthesisState& y, SampleFrame* block);
