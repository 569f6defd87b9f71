// SPDX-License-Identifier: BSD-3-Clause
// The sample section in plain C++, for every processor.
#define ZORVEX_SAMPLES_WIDEN 0
#include "frame/read_samples.h"
#include "frame/sample_kernels.h"

namespace zorvex {

void ReadSamplesPlain(FrameBits& bits, FrameData& f, int lastBand) { ReadSamplesBody(bits, f, lastBand); }

}  // namespace zorvex
