// SPDX-License-Identifier: BSD-3-Clause
// The reader's ring of input words: 64 KiB, refilled 32 KiB at a time. A
// frame never advances the reader by more than half the ring, so refilling
// the half it left is always safe.
#pragma once

#include <cstdint>

namespace zorvex {

constexpr int kRingWords = 16384;      // 64 KiB of input
constexpr int kRingHalfWords = 8192;   // refilled 32 KiB at a time
constexpr uint32_t kRingMask = kRingWords - 1;

}  // namespace zorvex
