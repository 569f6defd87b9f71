// SPDX-License-Identifier: BSD-3-Clause
// Requantization for processors with AVX2. Only this file is compiled for
// that instruction set, and the kernel table hands it out only after the
// processor has said it supports it.

#include "recon/recon_kernels.h"
#include "recon/requantize_body.h"

namespace zorvex {

void RequantizeAvx2(DecoderState& s) { RequantizeFrameBody(s); }

}  // namespace zorvex
