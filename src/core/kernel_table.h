// SPDX-License-Identifier: BSD-3-Clause
// The table of kernel sets: which instruction-set builds of the decoding
// kernels exist here, and which one a decoder takes.
//
// The plain set is built everywhere and is the reference; the x86 sets exist
// only in builds for x86 with ZORVEX_SIMD on, each in files of its own
// compiled for its instruction set, and run only where the processor has it;
// the NEON set exists in builds for aarch64 with ZORVEX_SIMD on and runs on
// every aarch64 processor.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

enum class KernelSet : uint8_t { Plain, Sse2, Avx2, Avx2Fma, Neon };

// Every set there is, built or not.
inline constexpr KernelSet kKernelSets[] = {KernelSet::Plain, KernelSet::Sse2, KernelSet::Avx2, KernelSet::Avx2Fma,
                                            KernelSet::Neon};

// Whether this build has the set and this processor runs it.
bool KernelSetRuns(KernelSet set);

// The set's kernels; the plain ones for a set that does not run here.
const DecoderKernels& KernelsOf(KernelSet set);

// The fastest set this processor runs, which every decoder starts with.
const DecoderKernels& BestKernels();

}  // namespace zorvex
