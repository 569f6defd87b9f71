// SPDX-License-Identifier: BSD-3-Clause
// The sample section for processors with AVX2. Only this file is compiled
// for that instruction set, and the kernel table hands it out only after the
// processor has said it supports it.

#define ZORVEX_SAMPLES_WIDEN 2
#include "frame/read_samples.h"
#include "frame/sample_kernels.h"

namespace zorvex {

void ReadSamplesAvx2(FrameBits& bits, FrameData& f, int lastBand) { ReadSamplesBody(bits, f, lastBand); }

}  // namespace zorvex
