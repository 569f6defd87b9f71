// SPDX-License-Identifier: BSD-3-Clause
// The frame syntax of SV7 streams.
#pragma once

#include "decoder_state.h"

namespace zorvex {

// Parses one frame body into the frame data. Returns false when the frame
// holds a value no undamaged stream can hold (a class outside -4..17 or a
// scale-factor index outside -4..127); parsing then stops at once, so the
// frame loop treats the frame as broken.
bool ParseFrameSV7(DecoderState& s);

// The frame's side information alone (classes, mid/side bits, scale-factor
// patterns and indices), leaving the reader where the samples begin: what a
// frame passes on to the next, for skipping it along its length field.
// Returns false as ParseFrameSV7 does.
bool ParseSideInfoSV7(DecoderState& s);

}  // namespace zorvex
