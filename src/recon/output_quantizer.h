// SPDX-License-Identifier: BSD-3-Clause
// Dither, noise shaping, rounding to the output word length and saturation.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "util/vector.h"

namespace zorvex {

// Derives the quantizer's working parameters from the settings and clears its
// histories. factor < 0 chooses the automatic dither factor.
void SetupOutputQuantizer(QuantizerState& q, int bits, uint8_t shaping, double factor);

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

// QuantizeSampleWith where both shaping sums are known to be +0
// (ShapingSumsVanish), without forming them: the same word and histories.
int32_t QuantizeSampleUnshaped(QuantizerState& q, double x, int channel, int32_t r);

// The next value of the dither generator.
int32_t DitherNoise(QuantizerState& q);

// The next n values of the dither generator, as n calls of DitherNoise give them.
void FillDitherNoise(QuantizerState& q, int32_t* r, int n);

// Advances the dither generator by n values without forming them.
void SkipDitherNoise(QuantizerState& q, int n);

// The dither generator sixteen steps at a time. The bit that enters s0 at a
// step is the parity of old bits 25, 26, 30 and 31, so the next 16 entering
// bits depend only on the register before them: bit i of the 16-bit block is
// old bits 10 + i, 11 + i, 15 + i and 16 + i. Likewise s1's entering bit is
// the parity of old bits 0, 2, 4, 5, 6 and 7, and its next 16 are bits m,
// m + 2, m + 4, ..., m + 7 of the register before them. After j steps s0 is
// (s0:block) >> (16 - j) and s1 is (block:s1) >> j, in the low 32 bits.
struct NoiseBlock {
  uint64_t Left;   // s0, then the 16 bits that enter it
  uint64_t Right;  // the 16 bits that enter s1, then s1
};
ZORVEX_INLINE NoiseBlock NextNoiseBlock(uint32_t s0, uint32_t s1) {
  const uint32_t in0 = ((s0 >> 10) ^ (s0 >> 11) ^ (s0 >> 15) ^ (s0 >> 16)) & 0xFFFFu;
  const uint32_t in1 = (s1 ^ (s1 >> 2) ^ (s1 >> 4) ^ (s1 >> 5) ^ (s1 >> 6) ^ (s1 >> 7)) & 0xFFFFu;
  return {(uint64_t(s0) << 16) | in0, (uint64_t(in1) << 32) | s1};
}
// Value j (1..16) of the block, and the registers after all sixteen.
ZORVEX_INLINE int32_t NoiseBlockValue(const NoiseBlock& b, int j) {
  return int32_t(uint32_t(b.Left >> (16 - j)) ^ uint32_t(b.Right >> j));
}
ZORVEX_INLINE uint32_t LeftAfterBlock(const NoiseBlock& b) { return uint32_t(b.Left); }
ZORVEX_INLINE uint32_t RightAfterBlock(const NoiseBlock& b) { return uint32_t(b.Right >> 16); }

// 2^53 - 2^31: adding it puts any value of the 32-bit range into the binade
// [2^52, 2^53), whose unit in the last place is 1, so one addition rounds to
// an integer and the bit pattern minus this constant's pattern is that integer.
inline constexpr double kQuantRoundingBase = 9007197107257344.0;

// True when both 16-tap sums of QuantizeSample are +0 for this channel, for
// as long as the settings stay: then a caller may use +0 for them instead of
// forming them, and gets the same words and the same histories.
bool ShapingSumsVanish(const QuantizerState& q, int channel);

// The noise-shaping filter's 16 coefficients stored three times (48 floats).
extern const float* const ShapingCoefs;

}  // namespace zorvex
