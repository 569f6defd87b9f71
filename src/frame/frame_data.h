// Facts of the frame data shared by both frame parsers.
#pragma once

#include <cstdint>

// Width in bits of a plainly coded sample per class: classes 8 to 17 use
// class - 1 bits, the Huffman-coded classes none.
inline constexpr uint8_t RawBits[18] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
