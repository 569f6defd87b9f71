// SPDX-License-Identifier: BSD-3-Clause
// The filterbank and the output quantizer for aarch64, whose every processor
// has NEON: two double lanes per register, 32 registers, and fused
// multiply-adds.
//
// The window sums take one output sample of all 36 slots at a time, 18
// registers of two slots, each tap's coefficient in one register for all 18:
// each history value is loaded once and each coefficient once per sample.
// Each sum still runs over taps 0..15 in order, every step fused (see
// AddWindowTerm in window_sums.h for why that gives the plain steps' bits).
// The cosine transform is the plain one (slot_transform.h), which the
// compiler vectorizes for NEON; so is the quantizer without noise shaping,
// and with noise shaping the vector kernels' one (synthesis_vector.h).
#define ZORVEX_KERNEL_AVX2 0
#define ZORVEX_KERNEL_NEON 1
#include <arm_neon.h>

#include <utility>

#include "recon/recon_kernels.h"
#include "recon/slot_transform.h"
#include "recon/synthesis_vector.h"
#include "recon/window_sums.h"

namespace zorvex {

namespace {

constexpr int kSlotPairs = kSlotsPerFrame / 2;

template <int J>
ZORVEX_INLINE void WindowSampleOfAllSlots(const double (*history)[kHistoryStride], double* x) {
  using namespace synthesis;
  constexpr int P = J <= 16 ? J : 32 - J;
  constexpr PairTaps t = PairTapsOf(P);
  const double* even = (t.Even == kZeroEntry ? kZeroHistoryRow : history[t.Even]) + kOlderSlots;
  const double* odd = history[t.Odd] + kOlderSlots;
  float64x2_t sum[kSlotPairs];
  {
    const float64x2_t c = vdupq_n_f64(J <= 16 ? t.Main[0] : t.Partner[0]);
#pragma GCC unroll 18
    for (int k = 0; k < kSlotPairs; ++k) sum[k] = vmulq_f64(vld1q_f64(even + 2 * k), c);
  }
#pragma GCC unroll 15
  for (int i = 1; i < kTaps; ++i) {
    const float64x2_t c = vdupq_n_f64(J <= 16 ? t.Main[i] : t.Partner[i]);
    // The loads from an address of the tap's own, as offsets from which
    // they pair up.
    const double* row = (i % 2 ? odd : even) - i;
    __asm__("" : "+r"(row));
#pragma GCC unroll 18
    for (int k = 0; k < kSlotPairs; ++k) sum[k] = vfmaq_f64(sum[k], vld1q_f64(row + 2 * k), c);
    // Tap i + 2 loads the registers of tap i moved on by one: left to
    // itself the compiler keeps them all from one tap to the next instead,
    // more than there are registers, and spills the sums.
    __asm__ volatile("" ::: "memory");
  }
#pragma GCC unroll 18
  for (int k = 0; k < kSlotPairs; ++k) {
    x[32 * (2 * k) + J] = vgetq_lane_f64(sum[k], 0);
    x[32 * (2 * k + 1) + J] = vgetq_lane_f64(sum[k], 1);
  }
  // Samples J and 32 - J load the same values; without this the compiler
  // would keep them all in registers from one to the other, and spill.
  __asm__ volatile("" ::: "memory");
}

template <int... J>
ZORVEX_INLINE void WindowSamplesOfAllSlots(const double (*history)[kHistoryStride], double* x,
                                           std::integer_sequence<int, J...>) {
  (WindowSampleOfAllSlots<J>(history, x), ...);
}

__attribute__((noinline)) void WindowFrameNeon(const double (*history)[kHistoryStride], double* x) {
  WindowSamplesOfAllSlots(history, x, std::make_integer_sequence<int, 32>());
}

}  // namespace

void FilterNeon(SynthesisState& y, FrameScratch& w, int channel) {
  TransformSlotsInLanes(y.Y[channel], y.History[channel]);
  WindowFrameNeon(y.History[channel], w.X[channel]);
  ShiftHistory(y.History[channel]);
}

void QuantizeNeon(QuantizerState& q, FrameScratch& w, SampleFrame* block) { QuantizeVector(q, w, block); }

}  // namespace zorvex
