// SPDX-License-Identifier: BSD-3-Clause
// The cosine transforms of a channel's 36 slots in plain loops, four slots
// side by side: each operation of the Lee transform (lee_dct.h) is a loop
// over the four lanes, which the compiler turns into vector operations, and
// each lane sees exactly the float operations of one slot's transform. The
// outputs go to the history entries of the frame's slots.
//
// Internal linkage keeps the compilations for different instruction sets
// apart (see lee_dct.h).
#pragma once

#include "decoder_state.h"
#include "recon/lee_dct.h"
#include "recon/synthesis_layout.h"
#include "util/vector.h"

namespace zorvex {

namespace {

constexpr int kTransformLanes = 4;
struct SlotLanes {
  float v[kTransformLanes];
};
ZORVEX_INLINE SlotLanes operator+(const SlotLanes& a, const SlotLanes& b) {
  SlotLanes r;
  for (int l = 0; l < kTransformLanes; ++l) r.v[l] = a.v[l] + b.v[l];
  return r;
}
ZORVEX_INLINE SlotLanes operator-(const SlotLanes& a, const SlotLanes& b) {
  SlotLanes r;
  for (int l = 0; l < kTransformLanes; ++l) r.v[l] = a.v[l] - b.v[l];
  return r;
}
ZORVEX_INLINE SlotLanes operator*(const SlotLanes& a, float f) {
  SlotLanes r;
  for (int l = 0; l < kTransformLanes; ++l) r.v[l] = a.v[l] * f;
  return r;
}

ZORVEX_INLINE void TransformSlotsInLanes(const float (*__restrict band)[kPaddedSlots],
                                         double (*__restrict history)[kHistoryStride]) {
  using namespace synthesis;
  static_assert(kSlotsPerFrame % kTransformLanes == 0, "the slots fill whole groups");
  for (int b = 0; b < kSlotsPerFrame; b += kTransformLanes) {
    SlotLanes x[32], out[32];
    for (int k = 0; k < 32; ++k)
      for (int l = 0; l < kTransformLanes; ++l) x[k].v[l] = band[k][b + l];
    LeeDct<32>(x, out);
#pragma GCC unroll 33
    for (int e = 0; e < kHistoryEntries; ++e)
      for (int l = 0; l < kTransformLanes; ++l) history[e][kOlderSlots + b + l] = double(out[RowSource(e)].v[l]);
  }
}

}  // namespace

}  // namespace zorvex
