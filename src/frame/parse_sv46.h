// SPDX-License-Identifier: BSD-3-Clause
// The frame syntax shared by SV4, SV5 and SV6 streams.
#pragma once

#include "decoder_state.h"

namespace zorvex {

// Parses one frame into the frame data. Returns false when a scale-factor
// index leaves the range the scale table covers (only damaged frames do);
// parsing then stops at once, so the frame loop treats the frame as broken.
bool ParseFrameSV4(DecoderState& s);

// The frame's side information alone (classes, mid/side bits, scale-factor
// patterns and indices), leaving the reader where the samples begin: what a
// frame passes on to the next, for skipping it along its length field.
// Returns false as ParseFrameSV4 does.
bool ParseSideInfoSV4(DecoderState& s);

}  // namespace zorvex
