// Requantization and stereo: frame data into the subband matrices Synth.Y.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Bands 0..limit as left/right or mid/side bands.
void RequantizeBands(DecoderState& s, int32_t limit);
// Bands first..last as intensity-stereo bands.
void RequantizeIntensityBands(DecoderState& s, int32_t first, int32_t last);
