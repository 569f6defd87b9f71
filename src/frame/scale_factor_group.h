// SPDX-License-Identifier: BSD-3-Clause
// The three scale-factor indices of one band and channel, the same in every
// stream version: one index per 12-slot group, sent as three, as two shared
// as (x, y, y) or (x, x, y), or as one for all three groups. Only how one
// index is coded differs between the versions.
#pragma once

#include <cstdint>

#include "frame/frame_bits.h"

namespace zorvex {

// Only damaged frames leave the range the scale table covers.
ZORVEX_INLINE bool IsValidScf(int n) { return n >= -4 && n <= 127; }

// How the indices of a band are shared among its groups.
enum class ScfSharing { Three = 0, SecondTwice = 1, FirstTwice = 2, One = 3 };

// Reads the indices with readIndex(bits, reference), each coded relative to
// the one before it, the first relative to the third index the band and
// channel had when last coded, which idx still holds. False, with idx left
// alone, when an index leaves the scale table's range. A lambda given as
// readIndex needs the always-inline attribute as well, or the parser's
// reader leaves its registers.
template <typename ReadIndex>
ZORVEX_INLINE bool ReadScfGroup(FrameBits& bits, ScfSharing sharing, int8_t* idx, ReadIndex readIndex) {
  const int i0 = readIndex(bits, idx[2]);
  if (!IsValidScf(i0)) return false;
  int i1 = i0;
  int i2 = i0;
  switch (sharing) {
    case ScfSharing::Three:
      i1 = readIndex(bits, i0);
      if (!IsValidScf(i1)) return false;
      i2 = readIndex(bits, i1);
      break;
    case ScfSharing::SecondTwice:
      i1 = i2 = readIndex(bits, i0);
      break;
    case ScfSharing::FirstTwice:
      i2 = readIndex(bits, i1);
      break;
    default:  // ScfSharing::One
      break;
  }
  if (!IsValidScf(i2)) return false;
  idx[0] = int8_t(i0);
  idx[1] = int8_t(i1);
  idx[2] = int8_t(i2);
  return true;
}

}  // namespace zorvex
