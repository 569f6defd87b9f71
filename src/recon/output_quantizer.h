// Dither, noise shaping, rounding to the output word length and saturation.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Derives the quantizer's working parameters from the settings and clears its
// histories. factor < 0 chooses the automatic dither factor. Returns 2^bits.
int64_t SetupOutputQuantizer(QuantizerState& q, int bits, uint8_t shaping, double factor);

// Clears the histories and sample counts and puts the dither generator back
// to its starting state, keeping the working parameters: the quantizer as a
// decoder that has just been set up, before its first sample.
void RestartOutputQuantizer(QuantizerState& q);

// Marks a saturated word at position n (mod 1152) of the channel's block.
inline void NoteClippedWord(QuantizerState& q, int channel, uint32_t n) {
  const uint32_t at = n % uint32_t(kSamplesPerFrame);
  q.ClipMap[channel][at / 64] |= uint64_t{1} << (at % 64);
}

// One windowed value (on the scale of the 32-bit word) into an output word.
int32_t QuantizeSample(QuantizerState& q, double x, int channel);

// The same with the dither generator's next value r drawn already.
int32_t QuantizeSampleWith(QuantizerState& q, double x, int channel, int32_t r);

// The next value of the dither generator.
int32_t DitherNoise(QuantizerState& q);

// The next n values of the dither generator, as n calls of DitherNoise give them.
void FillDitherNoise(QuantizerState& q, int32_t* r, int n);

// Advances the dither generator by n values without forming them.
void SkipDitherNoise(QuantizerState& q, int n);

// 2^53 - 2^31: adding it puts any value of the 32-bit range into the binade
// [2^52, 2^53), whose unit in the last place is 1, so one addition rounds to
// an integer and the bit pattern minus this constant's pattern is that integer.
inline constexpr double QuantRoundingBase = 9007197107257344.0;

// True when both 16-tap sums of QuantizeSample are +0 for this channel, for
// as long as the settings stay: then a caller may use +0 for them instead of
// forming them, and gets the same words and the same histories.
bool ShapingSumsVanish(const QuantizerState& q, int channel);

// The noise-shaping filter's 16 coefficients stored three times (48 floats).
extern const float* const ShapingCoefs;
