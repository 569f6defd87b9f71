// SPDX-License-Identifier: BSD-3-Clause
// The sample section for aarch64, whose every processor has NEON.
#define ZORVEX_SAMPLES_WIDEN 3
#include "frame/read_samples.h"
#include "frame/sample_kernels.h"

namespace zorvex {

void ReadSamplesNeon(FrameBits& bits, FrameData& f, int lastBand) { ReadSamplesBody(bits, f, lastBand); }

}  // namespace zorvex
