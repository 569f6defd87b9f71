// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/stream_messages.h"

#include <cstdio>

namespace zorvex {

// Formats the reasons a stream was refused or ended early into a fixed buffer returned by value,
// so there is nothing to free. Each snprintf is bounded by that buffer's size, so a long text
// would be cut and still terminated.
EndingText RejectedHeaderText(const StreamInfo& info) {
  EndingText t;
  switch (info.Result) {
    case HeaderResult::BadMaxBand:
      std::snprintf(t.Text, sizeof t.Text, "Invalid maximum band %d in stream header (at most 31)",
                    int(info.Header.HeaderMaxBand));
      break;
    case HeaderResult::BadBlockSize:
      std::snprintf(t.Text, sizeof t.Text, "Invalid block size 0 in stream header");
      break;
    // Takes each result without a case of its own, so Text, which has no initializer, is filled on
    // every path.
    default:
      std::snprintf(t.Text, sizeof t.Text, "Invalid Bitstream or unknown StreamVersion (%u)",
                    unsigned(info.StreamVersion));
      break;
  }
  return t;
}

EndingText BrokenFrameText(uint32_t frame, uint32_t frameCount, uint32_t decodedSize, uint32_t lengthField) {
  EndingText t;
  // The casts match %lu on platforms where uint32_t is not unsigned long.
  std::snprintf(t.Text, sizeof t.Text, "broken frame %lu/%lu (decoded size=%lu, size in stream=%lu)",
                (unsigned long)frame, (unsigned long)frameCount, (unsigned long)decodedSize,
                (unsigned long)lengthField);
  return t;
}

EndingText TruncatedText(uint32_t frame, uint32_t frameCount) {
  EndingText t;
  std::snprintf(t.Text, sizeof t.Text, "stream truncated in frame %lu/%lu", (unsigned long)frame,
                (unsigned long)frameCount);
  return t;
}

}  // namespace zorvex
