// SPDX-License-Identifier: BSD-3-Clause
// Going through a stream as a decode does, to check it or to describe it,
// without writing anything: every frame is parsed and held to its length
// field, nothing is reconstructed. A fault a decode meets is always met in
// the parsing (the size check, values no undamaged frame holds, the end of
// the input), so the verdict, the frame it names and the count of sample
// frames are those of a decode with the default settings.
#pragma once

#include "zorvex.h"

namespace zorvex {

enum class SurveyStatus {
  Ok,          // decodes to its end
  Broken,      // a decode ends at a broken frame
  Truncated,   // the input ends inside the stream
  Rejected,    // the header is refused: no stream to decode
  Unreadable,  // the input cannot be opened (the caller's verdict) or read
};

struct StreamSurvey {
  SurveyStatus Status = SurveyStatus::Unreadable;
  int OpenError = 0;  // errno, for an input that cannot be opened
  // The stream's facts, for a stream whose header was accepted; its length
  // is what a decode writes, up to where it ends.
  zrq_info Info{};
  zrq_error_detail Error{};  // what refused the stream or ended it early
};

// Surveys the stream that the callbacks read (from their user's current
// position) on the run's decoder, which it leaves with no stream to decode.
void SurveyStream(zrq_decoder* run, const zrq_io& io, void* user, StreamSurvey* survey);

}  // namespace zorvex
