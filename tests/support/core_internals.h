// SPDX-License-Identifier: BSD-3-Clause
// Functions of the core that no other part of it calls, only the tests: the
// library defines them (in the files named below), its headers do not
// declare them.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// stream/bit_reader.cpp: reads up to 4 * nwords bytes into dest as
// ReadBytes does and returns the number of whole words stored. Words the
// read leaves unloaded are zeroed.
uint32_t ReadWords(const InputSource& source, uint32_t* dest, uint32_t nwords);

// recon/requantize.cpp: bands 0..limit as left/right or mid/side bands, and
// bands first..last as intensity-stereo bands, into the subband matrices
// (the frame's requantization calls the same bodies through its kernel).
void RequantizeBands(DecoderState& s, int32_t limit);
void RequantizeIntensityBands(DecoderState& s, int32_t first, int32_t last);

}  // namespace zorvex
