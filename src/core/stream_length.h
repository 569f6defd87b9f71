// SPDX-License-Identifier: BSD-3-Clause
// How many sample frames a whole decode of a stream yields, found without
// decoding it.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "core/stream_setup.h"

namespace zorvex {

// For a stream OpenStream has just opened. SV4 and SV5 streams say it in
// their header: (frames - 1) x 1152 - 481. SV6 and SV7 streams end with the
// count of valid samples in their last frame, (frames - 1) x 1152 + that
// count, which is found by hopping from frame to frame along their length
// fields. False where those do not lead there: blocks of several frames
// share one field, or the stream is cut short. For SV6 and SV7 this reads
// the stream to its end.
bool DeclaredLength(DecoderState& s, const StreamInfo& info, uint64_t* length);

// What a decode of the whole stream yields, damaged or not: the frame loop
// runs over the stream as from its start, counting only. It reads the stream
// to its end.
uint64_t CountedLength(DecoderState& s, const StreamInfo& info);

}  // namespace zorvex
