#include "recon/requantize.h"

#include "recon/recon_kernels.h"
#include "recon/requantize_body.h"

void RequantizeBands(DecoderState& s, int32_t limit) { RequantizeBandsBody(s, limit); }

void RequantizeIntensityBands(DecoderState& s, int32_t first, int32_t last) {
  RequantizeIntensityBandsBody(s, first, last);
}

void RequantizePlain(DecoderState& s) { RequantizeFrameBody(s); }
