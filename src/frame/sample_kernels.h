// SPDX-License-Identifier: BSD-3-Clause
// The sample section of an SV7 frame in each instruction-set build (see
// read_samples.h); the kernel table chooses one per decoder.
#pragma once

#include "decoder_state.h"
#include "frame/frame_bits.h"

namespace zorvex {

void ReadSamplesPlain(FrameBits& bits, FrameData& f, int lastBand);
#if ZORVEX_X86_VARIANTS
void ReadSamplesSse2(FrameBits& bits, FrameData& f, int lastBand);
void ReadSamplesAvx2(FrameBits& bits, FrameData& f, int lastBand);
#endif
#if ZORVEX_NEON_VARIANTS
void ReadSamplesNeon(FrameBits& bits, FrameData& f, int lastBand);
#endif

}  // namespace zorvex
