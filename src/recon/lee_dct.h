// SPDX-License-Identifier: BSD-3-Clause
// The 32-point matrixing as a recursive even/odd split (Lee's fast cosine
// transform), written once for any lane type with +, - and * (float, or a
// vector of floats that carries several independent rows side by side).
//
// Every lane goes through the same float operations in the same order, so a
// vector instantiation gives, lane for lane, the bits of the scalar one. The
// templates have internal linkage: each translation unit that includes this
// header compiles its own copy for its own instruction set, and a copy built
// for AVX2 can never be picked by the linker for the plain path.
#pragma once

#include "util/vector.h"

namespace zorvex {

namespace {

// Lee's split of an N-point DCT-II, X[i] = sum_k x[k] cos((2k+1) i pi / 2N):
// the even outputs are the N/2-point transform of x[k] + x[N-1-k], the odd ones
// are B[i] + B[i+1] where B is the N/2-point transform of
// (x[k] - x[N-1-k]) / (2 cos((2k+1) pi / 2N)). The differences are multiplied
// by these factors 1 / (2 cos((2k+1) pi / 2N)), float constants for N = 32,
// 16, 8, 4, 2.
constexpr float kLee32[16] = {0.50060302f, 0.505470932f, 0.515447319f, 0.531042576f,
                              0.553103924f, 0.582934976f, 0.622504115f, 0.674808323f,
                              0.744536281f, 0.839349627f, 0.972568214f, 1.16943991f,
                              1.4841646f,   2.05778098f,  3.40760851f,  10.1900082f};
constexpr float kLee16[8] = {0.502419293f, 0.522498608f, 0.566944063f, 0.646821797f,
                             0.788154602f, 1.06067765f,  1.72244716f,  5.10114861f};
constexpr float kLee8[4] = {0.509795606f, 0.601344883f, 0.899976194f, 2.56291556f};
constexpr float kLee4[2] = {0.541196108f, 1.30656302f};
constexpr float kLee2[1] = {0.707106769f};

template <int N>
constexpr const float* LeeFactors() {
  if constexpr (N == 32) return kLee32;
  if constexpr (N == 16) return kLee16;
  if constexpr (N == 8) return kLee8;
  if constexpr (N == 4) return kLee4;
  if constexpr (N == 2) return kLee2;
}

// All intermediate values are floats (per lane).
template <int N, typename Lane>
ZORVEX_INLINE void LeeDct(const Lane* x, Lane* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int H = N / 2;
    const float* factor = LeeFactors<N>();
    Lane sums[H], diffs[H], even[H], odd[H];
#pragma GCC unroll 16
    for (int k = 0; k < H; ++k) {
      sums[k] = x[k] + x[N - 1 - k];
      diffs[k] = (x[k] - x[N - 1 - k]) * factor[k];
    }
    LeeDct<H>(sums, even);
    LeeDct<H>(diffs, odd);
#pragma GCC unroll 16
    for (int i = 0; i < H - 1; ++i) {
      out[2 * i] = even[i];
      out[2 * i + 1] = odd[i] + odd[i + 1];
    }
    out[N - 2] = even[H - 1];
    out[N - 1] = odd[H - 1];
  }
}

}  // namespace

}  // namespace zorvex
