// Band limits and the tables that turn quantized frame data into subband
// samples.
#pragma once

#include <cstdint>

// Largest quantized magnitude per class: classes 0..4 their own number, class
// c from 5 to 17 2^(c-2) - 1.
inline constexpr uint32_t ClassLevel[18] = {0,   1,   2,    3,    4,    7,    15,    31,    63,
                                            127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

// Fixes MaxBand and IsBand, fills ClassBits, ClassMap, ClassCoef and ScfTable
// (the gain folded into the latter).
void BuildDequantTables(int32_t headerMaxBand, uint8_t intensityStereo, double gain);
void SetBandLimits(int32_t headerMaxBand, uint8_t intensityStereo);
