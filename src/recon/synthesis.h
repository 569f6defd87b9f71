// SPDX-License-Identifier: BSD-3-Clause
// The 32-band polyphase synthesis filterbank.
#pragma once

#include "decoder_state.h"

namespace zorvex {

// Both channels of the frame matrices in Synth.Y through the filterbank and
// the output quantizer into the frame's 1152 sample frames, on the decoder's
// kernels: the left channel's words first (the dither generator is shared).
void SynthesizeFrame(DecoderState& s, SampleFrame* block);

}  // namespace zorvex
