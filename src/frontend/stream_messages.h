// SPDX-License-Identifier: BSD-3-Clause
// The texts that say why a stream was not decoded to its end: the console
// shows them as error messages, and --info gives them as a stream's error.
#pragma once

#include <cstdint>

#include "core/stream_setup.h"

namespace zorvex {

// One such text, held by value.
struct EndingText {
  char Text[160];
};

// A refused header: an unknown version, a maximum band or block size no
// stream can be decoded with.
EndingText RejectedHeaderText(const StreamInfo& info);

// "broken frame F/N (decoded size=..., size in stream=...)"
EndingText BrokenFrameText(uint32_t frame, uint32_t frameCount, uint32_t decodedSize, uint32_t lengthField);

// "stream truncated in frame F/N"
EndingText TruncatedText(uint32_t frame, uint32_t frameCount);

}  // namespace zorvex
