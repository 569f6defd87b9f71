// SPDX-License-Identifier: BSD-3-Clause
#include "core/noise_jump.h"

#include "recon/output_quantizer.h"

namespace zorvex {

namespace {

// Each register steps by a map that is linear over GF(2) (a shift and the
// parity of some of its bits), so any number of steps is a 32 x 32 bit
// matrix: its columns are the images of the 32 single-bit registers, and a
// register's image is the exclusive or of the columns of its set bits. The
// matrices of 2^k frames, k = 0..63, come from the one frame's by squaring;
// a jump of n frames multiplies those of n's set bits.
struct BitMatrix {
  uint32_t Column[32];
};

uint32_t Apply(const BitMatrix& m, uint32_t v) {
  uint32_t out = 0;
  for (int b = 0; b < 32; ++b)
    if (v >> b & 1) out ^= m.Column[b];
  return out;
}

BitMatrix Square(const BitMatrix& m) {
  BitMatrix out;
  for (int b = 0; b < 32; ++b) out.Column[b] = Apply(m, m.Column[b]);
  return out;
}

struct FramePowers {
  BitMatrix Left[64];   // the register s0
  BitMatrix Right[64];  // the register s1
};

FramePowers MakeFramePowers() {
  FramePowers p;
  // One frame's steps, taken by the generator itself on single bits.
  for (int b = 0; b < 32; ++b) {
    QuantizerState q{};
    q.NoiseReg0 = q.NoiseReg1 = uint32_t{1} << b;
    SkipDitherNoise(q, 2 * kSamplesPerFrame);
    p.Left[0].Column[b] = q.NoiseReg0;
    p.Right[0].Column[b] = q.NoiseReg1;
  }
  for (int k = 1; k < 64; ++k) {
    p.Left[k] = Square(p.Left[k - 1]);
    p.Right[k] = Square(p.Right[k - 1]);
  }
  return p;
}

}  // namespace

void JumpNoiseToFrame(QuantizerState& q, uint64_t frames) {
  // Made once, by the first call of any thread (a static's initialisation
  // is thread-safe).
  static const FramePowers powers = MakeFramePowers();
  uint32_t s0 = 1, s1 = 1;
  for (int k = 0; k < 64; ++k) {
    if (!(frames >> k & 1)) continue;
    s0 = Apply(powers.Left[k], s0);
    s1 = Apply(powers.Right[k], s1);
  }
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
}

}  // namespace zorvex
