// Facts of the frame data shared by both frame parsers.
#pragma once

#include <cstdint>

#include "frame/huffman_tables.h"

// Width in bits of a plainly coded sample per class: classes 8 to 17 use
// class - 1 bits, the Huffman-coded classes none.
inline constexpr uint8_t RawBits[18] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The most bits a frame body can take, whatever its bits say: the parsers
// read a fixed syntax, not a length. Per band and channel at most a class (a
// codeword, and an escape's 4 bits in SV7), a scale-factor pattern, three
// scale-factor indices (a codeword and an escape's 6 bits each), a table-set
// bit and 36 samples in at most 16 bits each (plain fields are up to 16 bits
// wide, codewords shorter, and those of classes 1 and 2 hold three and two
// samples), and per band a mid/side bit. The SV4-SV6 syntax takes less.
constexpr uint32_t kLongestFrameBodyBits =
    32 * (2 * ((kLongestCode + 4) + kLongestCode + 3 * (kLongestCode + 6) + 1 + 36 * 16) + 1);
