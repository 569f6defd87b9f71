// SPDX-License-Identifier: BSD-3-Clause
#include "recon/recon_kernels.h"
#include "recon/requantize_body.h"

namespace zorvex {

// The band bodies alone, for the tests (tests/support/core_internals.h).
void RequantizeBands(DecoderState& s, int32_t limit) { RequantizeBandsBody(s, limit); }

void RequantizeIntensityBands(DecoderState& s, int32_t first, int32_t last) {
  RequantizeIntensityBandsBody(s, first, last);
}

void RequantizePlain(DecoderState& s) { RequantizeFrameBody(s); }

}  // namespace zorvex
