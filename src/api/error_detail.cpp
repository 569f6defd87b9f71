// SPDX-License-Identifier: BSD-3-Clause
// What zrq_last_error tells: the facts of what ended a stream early or
// refused it, and the text the command line shows for them, which every
// front end takes from here.
#include <cstdio>
#include <cstring>

#include "api/decoder_record.h"
#include "core/stream_length.h"

namespace zorvex {

namespace {

void RejectedHeaderText(const StreamInfo& info, char* text, size_t size) {
  switch (info.Result) {
    case HeaderResult::BadMaxBand:
      std::snprintf(text, size, "Invalid maximum band %d in stream header (at most 31)", int(info.Header.HeaderMaxBand));
      break;
    case HeaderResult::BadBlockSize:
      std::snprintf(text, size, "Invalid block size 0 in stream header");
      break;
    default:
      std::snprintf(text, size, "Invalid Bitstream or unknown StreamVersion (%u)", unsigned(info.StreamVersion));
      break;
  }
}

// The frame and the frame count as the messages show them.
void FailureText(const char* what, const StreamFailure& f, char* text, size_t size) {
  std::snprintf(text, size, "%s %lu/%lu", what, (unsigned long)f.Frame, (unsigned long)f.FrameCount);
}

}  // namespace

void DescribeError(const zrq_decoder* d, int error, zrq_error_detail* out) {
  std::memset(out, 0, sizeof *out);
  out->error = error;
  char* text = out->message;
  const size_t size = sizeof out->message;
  std::snprintf(text, size, "%s", zrq_strerror(error));
  if (!d) return;
  const StreamInfo& info = d->info;
  out->version = int(info.StreamVersion);
  out->max_band = int(info.Header.HeaderMaxBand);
  if (d->headerRead) out->frame_count = info.Header.FrameCount;
  const bool inStream = d->headerRead && (error == ZRQ_EBROKEN || error == ZRQ_ETRUNCATED || error == ZRQ_EREAD);
  if (inStream) {
    const StreamFailure& f = d->failure;
    out->frame = f.Frame;
    out->good_length = LengthBeforeDamage(f.FrameCount, f.Frame);
    if (error == ZRQ_EBROKEN) {
      out->decoded_size = f.BrokenSize;
      out->stored_size = f.LengthField;
      std::snprintf(text, size, "broken frame %lu/%lu (decoded size=%lu, size in stream=%lu)", (unsigned long)f.Frame,
                    (unsigned long)f.FrameCount, (unsigned long)f.BrokenSize, (unsigned long)f.LengthField);
    } else {
      FailureText(error == ZRQ_ETRUNCATED ? "stream truncated in frame" : "reading the input failed in frame", f, text,
                  size);
    }
  } else if (!d->headerRead && (error == ZRQ_EFORMAT || error == ZRQ_EHEADER)) {
    RejectedHeaderText(info, text, size);
  }
}

}  // namespace zorvex
