// SPDX-License-Identifier: BSD-3-Clause
// The dither generator's state far ahead, without stepping through it.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// Sets the dither generator's registers to where a decoder that has just
// started (both registers 1) has them after `frames` frames: 2 x 1152 values
// per frame, one per sample of either channel.
void JumpNoiseToFrame(QuantizerState& q, uint64_t frames);

}  // namespace zorvex
