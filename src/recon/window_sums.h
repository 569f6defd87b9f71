// SPDX-License-Identifier: BSD-3-Clause
// The window sums of one channel's frame in lane order, written once for
// every kernel set: plain loops whose lanes are the frame's 36 slots, so
// that the compiler's own vectorization runs them on whatever vector unit
// the file is compiled for (SSE2 or AVX2 on x86, NEON on ARM, SIMD128 in
// WebAssembly), with no intrinsic and no branch inside.
//
// Output sample p of a slot and its partner 32 - p read the same entries
// (synthesis_layout.h), so each history value loaded serves both sums, and
// a history entry is a row over the slots, so that the value a tap needs for
// slot s lies next to the one it needs for slot s + 1. Each sum still runs
// over taps 0..15 in order, one product and one addition at a time in
// double: a vector holds the same sum for neighbouring slots, never parts of
// one sum. The tap tables are constants of the compilation, one loop per
// sample pair.
//
// Internal linkage keeps the compilations for different instruction sets
// apart (see lee_dct.h).
#pragma once

#include <cstring>
#include <utility>

#include "decoder_state.h"
#include "recon/synthesis_layout.h"
#include "util/vector.h"

namespace zorvex {

namespace {

// acc + v * c for a history value v (a float widened to double) and a window
// coefficient c (an integer below 2^17). Their product is exact in double:
// the significands have at most 24 and 17 bits, 41 <= 53, and the exponents
// stay far inside the double range. With the product exact, rounding
// acc + v * c once, as a fused multiply-add does, is the same as rounding the
// product (a no-op) and then the sum: the two operations of the plain form,
// bit for bit. So the sets for processors with fused multiply-adds (Fused)
// take them here, and nowhere else.
template <bool Fused>
ZORVEX_INLINE double AddWindowTerm(double acc, double v, double c) {
  if constexpr (Fused) {
    return __builtin_fma(v, c, acc);
  } else {
    return acc + v * c;
  }
}

// What sample 16 reads at its even taps.
alignas(64) constexpr double kZeroHistoryRow[kHistoryStride] = {};

// Samples P and 32 - P of every slot of the frame (sample P alone for P = 0
// and 16), into the frame's windowed values x in time order.
template <bool Fused, int P>
ZORVEX_INLINE void WindowSamplePair(const double (*__restrict history)[kHistoryStride], double* __restrict x) {
  using namespace synthesis;
  constexpr PairTaps t = PairTapsOf(P);
  constexpr bool hasPartner = P % 16 != 0;
  const double* __restrict even = (t.Even == kZeroEntry ? kZeroHistoryRow : history[t.Even]) + kOlderSlots;
  const double* __restrict odd = history[t.Odd] + kOlderSlots;
  for (int s = 0; s < kSlotsPerFrame; ++s) {
    double main = even[s] * t.Main[0];
    double partner = even[s] * t.Partner[0];
#pragma GCC unroll 16
    for (int i = 1; i < kTaps; ++i) {
      const double v = i % 2 ? odd[s - i] : even[s - i];
      main = AddWindowTerm<Fused>(main, v, t.Main[i]);
      if (hasPartner) partner = AddWindowTerm<Fused>(partner, v, t.Partner[i]);
    }
    x[32 * s + P] = main;
    if (hasPartner) x[32 * s + 32 - P] = partner;
  }
}

template <bool Fused, int... P>
ZORVEX_INLINE void WindowSamplePairs(const double (*history)[kHistoryStride], double* x,
                                     std::integer_sequence<int, P...>) {
  (WindowSamplePair<Fused, P>(history, x), ...);
}

// The frame's 1152 windowed values of a channel, from the history that holds
// the transforms of the frame's slots and the 15 before them. A function of
// its own: inlined into a kernel, the loops get an address register per tap
// instead of one per history entry, and more of them than the processor has.
template <bool Fused>
__attribute__((noinline)) void WindowFrame(const double (*history)[kHistoryStride], double* x) {
  WindowSamplePairs<Fused>(history, x, std::make_integer_sequence<int, 17>());
}

// The history moves on by the frame: its last 15 slots become the older ones
// (which lie apart from them: 15 < 36).
ZORVEX_INLINE void ShiftHistory(double (*history)[kHistoryStride]) {
  static_assert(kOlderSlots <= kSlotsPerFrame);
  for (int e = 0; e < kHistoryEntries; ++e)
    std::memcpy(history[e], history[e] + kSlotsPerFrame, kOlderSlots * sizeof(double));
}

}  // namespace

}  // namespace zorvex
