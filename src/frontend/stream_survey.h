// SPDX-License-Identifier: BSD-3-Clause
// Going through a stream as a decode does, to check it or to describe it,
// without writing anything: every frame is parsed and held to its length
// field, nothing is reconstructed. A fault a decode meets is always met in
// the parsing (the size check, values no undamaged frame holds, the end of
// the input), so the verdict, the frame it names and the count of sample
// frames are those of a decode with the default settings.
#pragma once

#include <cstdint>

#include "core/decoder.h"
#include "core/stream_setup.h"

namespace zorvex {

enum class SurveyStatus {
  Ok,          // decodes to its end
  Broken,      // a decode ends at a broken frame
  Truncated,   // the input ends inside the stream
  Rejected,    // the header is refused: no stream to decode
  Unreadable,  // the input cannot be opened (the caller's verdict)
};

struct StreamSurvey {
  SurveyStatus Status = SurveyStatus::Unreadable;
  int OpenError = 0;  // errno, for Unreadable
  StreamInfo Info{};  // header and tag; Info.Result also for a rejected header
  // Below only for a stream whose header was accepted.
  uint64_t Length = 0;  // sample frames a decode writes, up to where it ends
  // Broken and Truncated: where the decode ends, as its message says it.
  uint32_t Frame = 0;
  uint32_t FrameCount = 0;
  uint32_t BrokenSize = 0;
  uint32_t LengthField = 0;
  int32_t MaxBand = 0;  // the highest band the frames code
  bool IntensityStereo = false;
  bool MidSide = false;
};

// Surveys the stream the input holds (its read position is the stream's
// start). The decoder's output quantizer is left as it was.
void SurveyStream(DecoderState& d, const InputSource& input, StreamSurvey* survey);

}  // namespace zorvex
