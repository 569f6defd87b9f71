// Dither, noise shaping, rounding to the output word length and saturation.
#pragma once

#include <cstdint>

// Derives the quantizer's working parameters from the settings and clears its
// histories. factor < 0 chooses the automatic dither factor. Returns 2^bits.
int64_t SetupOutputQuantizer(int bits, uint8_t shaping, double factor);

// One windowed value (on the scale of the 32-bit word) into an output word.
int32_t QuantizeSample(double x, int channel);

// The next value of the dither generator.
int32_t DitherNoise();

// The noise-shaping filter's 16 coefficients stored three times (48 floats).
extern const float* const ShapingCoefs;
// Automatic dither factor in hundredths (10 entries): index bits - 11 without
// shaping, bits - 8 with it, clamped to 0..9.
extern const uint8_t* const AutoDitherTable;
