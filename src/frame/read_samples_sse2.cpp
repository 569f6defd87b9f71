// SPDX-License-Identifier: BSD-3-Clause
// The sample section for the x86-64 baseline instruction set.
#define ZORVEX_SAMPLES_WIDEN 1
#include "frame/read_samples.h"
#include "frame/sample_kernels.h"

namespace zorvex {

void ReadSamplesSse2(FrameBits& bits, FrameData& f, int lastBand) { ReadSamplesBody(bits, f, lastBand); }

}  // namespace zorvex
