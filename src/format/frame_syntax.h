// SPDX-License-Identifier: BSD-3-Clause
// What the frame syntax bounds: the fields around frames, and the most bits
// a frame can take whatever its bits say.
#pragma once

#include <cstdint>

#include "format/huffman_codes.h"
#include "format/ring_geometry.h"

namespace zorvex {

// The most bits a frame body can take, whatever its bits say: the parsers
// read a fixed syntax, not a length. Per band and channel at most a class (a
// codeword, and an escape's 4 bits in SV7), a scale-factor pattern, three
// scale-factor indices (a codeword and an escape's 6 bits each), a table-set
// bit and 36 samples in at most 16 bits each (plain fields are up to 16 bits
// wide, codewords shorter, and those of classes 1 and 2 hold three and two
// samples), and per band a mid/side bit. The SV4-SV6 syntax takes less.
constexpr uint32_t kLongestFrameBodyBits =
    32 * (2 * ((kLongestCode + 4) + kLongestCode + 3 * (kLongestCode + 6) + 1 + 36 * 16) + 1);

// Bits of the length field before a frame (or a block of frames), and of the
// count of valid samples in the last frame of SV6 and SV7 streams.
constexpr uint32_t kFrameLengthBits = 20;
constexpr uint32_t kLastFrameSamplesBits = 11;

// The most input one step reads beyond the reader's position: a length field,
// the longest frame body, and the look at the count after the last frame.
constexpr uint32_t kLongestStepBits = kFrameLengthBits + kLongestFrameBodyBits + 32;
static_assert(kLongestStepBits < kRingHalfWords * 32, "a step stays within half the ring");

}  // namespace zorvex
