// SPDX-License-Identifier: BSD-3-Clause
#include "recon/synthesis.h"

#include <cstring>

#include "recon/recon_kernels.h"
#include "recon/lee_dct.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis_layout.h"

namespace zorvex {

void SynthesizeFrame(DecoderState& s, SampleFrame* block) {
  const DecoderKernels& k = *s.Kernels;
  k.Filter(s.Synth, s.Scratch, 0);
  k.Filter(s.Synth, s.Scratch, 1);
  k.Quantize(s.Quant, s.Scratch, block);
}

// The plain filterbank, slot by slot: the cosine transform of the slot's
// subband samples into the history, then each output sample's 16 taps summed
// in tap order, one double product and one double addition at a time. The
// vector kernels give exactly these sums.
void FilterPlain(SynthesisState& y, FrameScratch& w, int channel) {
  using namespace synthesis;
  double(*rows)[32] = y.History[channel];
  double* centre = y.Centre[channel];
  double* x = w.X[channel];
  for (int s = 0; s < kSlotsPerFrame; ++s) {
    float column[32], out[32];
    for (int k = 0; k < 32; ++k) column[k] = y.Y[channel][k][s];
    LeeDct<32>(column, out);
    const int now = kOlderSlots + s;
    for (int e = 0; e < 32; ++e) rows[now][e] = double(out[RowSource(e)]);
    centre[now] = double(out[0]);

    for (int j = 0; j < 32; ++j) {
      double sum = 0.0;
      for (int i = 0; i < kTaps; ++i) {
        const WindowTap tap = TapOf(i, j);
        const int slot = now - i;
        const double v = tap.Entry < 32 ? rows[slot][tap.Entry] : tap.Entry == kCentreEntry ? centre[slot] : 0.0;
        if (i == 0) {
          sum = v * tap.Coef;
        } else {
          sum += v * tap.Coef;
        }
      }
      x[32 * s + j] = sum;
    }
  }
  std::memmove(rows, rows + kSlotsPerFrame, kOlderSlots * sizeof rows[0]);
  std::memmove(centre, centre + kSlotsPerFrame, kOlderSlots * sizeof centre[0]);
}

// The plain output quantizer: every sample through QuantizeSample, the left
// channel's 1152 before the right channel's.
void QuantizePlain(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  for (int n = 0; n < kSamplesPerFrame; ++n) block[n].L = QuantizeSample(q, w.X[0][n], 0);
  for (int n = 0; n < kSamplesPerFrame; ++n) block[n].R = QuantizeSample(q, w.X[1][n], 1);
}

}  // namespace zorvex
