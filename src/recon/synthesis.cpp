// SPDX-License-Identifier: BSD-3-Clause
#include "recon/synthesis.h"

#include <bit>
#include <cstring>

#include "recon/recon_kernels.h"
#include "recon/output_quantizer.h"
#include "recon/slot_transform.h"
#include "recon/window_sums.h"

namespace zorvex {

void SynthesizeFrame(DecoderState& s, SampleFrame* block) {
  const DecoderKernels& k = *s.Kernels;
  k.Filter(s.Synth, s.Scratch, 0);
  k.Filter(s.Synth, s.Scratch, 1);
  k.Quantize(s.Quant, s.Scratch, block);
}

// The plain filterbank: the cosine transform of every slot's subband
// samples into the history, then each output sample's 16 taps summed in tap
// order, one double product and one double addition at a time, for all
// slots side by side (window_sums.h). The other sets give exactly these sums.
void FilterPlain(SynthesisState& y, FrameScratch& w, int channel) {
  TransformSlotsInLanes(y.Y[channel], y.History[channel]);
  WindowFrame<false>(y.History[channel], w.X[channel]);
  ShiftHistory(y.History[channel]);
}

namespace {

// Samples handled side by side while the shaping sums vanish; the frame's
// last 16 of each channel are formed one by one, for the histories.
constexpr int kSideBySide = kSamplesPerFrame - 16;

// Both channels' words of the samples before the last 16, as
// QuantizeSampleWith forms them while both shaping sums are +0: dither
// r * amplitude - (+0), which is r * amplitude, U = X + dither and
// T = ((base + bias) + U) + (+0), whose last addition changes nothing (T is
// never -0). Without dither the amplitude is +-0, the dither a zero, and U
// differs from X at most in the sign of a zero, which the addition to
// base + bias does not see: the words are those of X. Each word is stored as
// the low 32 bits of its 64-bit value; returns whether any lies outside the
// 32-bit range, where the word must saturate instead.
template <bool Dither>
bool UnshapedWords(const QuantizerState& q, const FrameScratch& w, SampleFrame* __restrict block) {
  const double biased = kQuantRoundingBase + q.RoundingBias;
  const double amplitude = double(q.DitherAmplitude);
  const uint64_t mask = q.QuantMask;
  const uint64_t base = std::bit_cast<uint64_t>(kQuantRoundingBase);
  const double* __restrict left = w.X[0];
  const double* __restrict right = w.X[1];
  const int32_t* __restrict noiseLeft = w.Noise[0];
  const int32_t* __restrict noiseRight = w.Noise[1];
  uint64_t outside = 0;
  for (int n = 0; n < kSideBySide; ++n) {
    double ul = left[n], ur = right[n];
    if (Dither) {
      ul += double(noiseLeft[n]) * amplitude;
      ur += double(noiseRight[n]) * amplitude;
    }
    // A word fits in 32 signed bits exactly when word + 2^31 has no bit
    // above bit 31.
    const uint64_t wl = (std::bit_cast<uint64_t>(biased + ul) - base) & mask;
    const uint64_t wr = (std::bit_cast<uint64_t>(biased + ur) - base) & mask;
    outside |= (wl + 0x80000000u) | (wr + 0x80000000u);
    block[n].L = int32_t(uint32_t(wl));
    block[n].R = int32_t(uint32_t(wr));
  }
  return outside >> 32 != 0;
}

// The words of those samples again one by one, after UnshapedWords found
// one outside the range: saturated, and marked as clipped. (Without dither
// the noise values were not drawn, but any integer times the amplitude +-0
// is a zero, as before.)
void SaturateUnshapedWords(QuantizerState& q, const FrameScratch& w, SampleFrame* block) {
  for (int c = 0; c < 2; ++c) {
    for (int n = 0; n < kSideBySide; ++n) {
      const double dither = double(w.Noise[c][n]) * double(q.DitherAmplitude);
      const double t = (kQuantRoundingBase + q.RoundingBias) + (w.X[c][n] + dither);
      const int64_t word =
          int64_t((std::bit_cast<uint64_t>(t) - std::bit_cast<uint64_t>(kQuantRoundingBase)) & q.QuantMask);
      if (word >= INT32_MIN && word <= INT32_MAX) continue;
      NoteClippedWord(q, c, q.QuantCount[c] + uint32_t(n));
      (c ? block[n].R : block[n].L) = word > 0 ? INT32_MAX : INT32_MIN;
    }
  }
}

}  // namespace

// The plain output quantizer. With noise shaping every sample goes through
// QuantizeSample in turn, the left channel's 1152 before the right
// channel's, since each one's sums take in the errors of those before it.
// Without (the shaping sums are then +0, see ShapingSumsVanish) each word
// depends on its own value and dither value alone: the dither values are
// drawn first, in the same order, and all but the last 16 samples of each
// channel are formed side by side. Only those 16 leave their mark in the
// histories, so they go through QuantizeSampleWith as before.
void QuantizePlain(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  if (!ShapingSumsVanish(q, 0) || !ShapingSumsVanish(q, 1)) {
    for (int n = 0; n < kSamplesPerFrame; ++n) block[n].L = QuantizeSample(q, w.X[0][n], 0);
    for (int n = 0; n < kSamplesPerFrame; ++n) block[n].R = QuantizeSample(q, w.X[1][n], 1);
    return;
  }
  const bool dither = q.DitherAmplitude != 0.0f;
  for (int c = 0; c < 2; ++c) {
    // Without dither only the values of the last 16 samples are used; the
    // others only move the generator on.
    if (dither) {
      FillDitherNoise(q, w.Noise[c], kSamplesPerFrame);
    } else {
      SkipDitherNoise(q, kSideBySide);
      FillDitherNoise(q, w.Noise[c] + kSideBySide, 16);
    }
  }
  if (dither ? UnshapedWords<true>(q, w, block) : UnshapedWords<false>(q, w, block))
    SaturateUnshapedWords(q, w, block);
  for (int c = 0; c < 2; ++c) {
    q.QuantCount[c] += kSideBySide;
    int32_t* out = c ? &block[kSideBySide].R : &block[kSideBySide].L;
    for (int n = kSideBySide; n < kSamplesPerFrame; ++n, out += 2)
      *out = QuantizeSampleUnshaped(q, w.X[c][n], c, w.Noise[c][n]);
  }
}

}  // namespace zorvex
