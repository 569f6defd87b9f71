// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/stream_survey.h"

#include "api/run_decoder.h"

namespace zorvex {

namespace {

// Opens a stream, checks it to its end and sorts the resulting error code into a status. The check
// runs only if the opening succeeded, so the first error is the one reported.
SurveyStatus StatusOf(int error) {
  switch (error) {
    case ZRQ_OK: return SurveyStatus::Ok;
    case ZRQ_EBROKEN: return SurveyStatus::Broken;
    case ZRQ_ETRUNCATED: return SurveyStatus::Truncated;
    case ZRQ_EFORMAT:
    case ZRQ_EHEADER: return SurveyStatus::Rejected;
    default: return SurveyStatus::Unreadable;
  }
}

}  // namespace

void SurveyStream(zrq_decoder* run, const zrq_io& io, void* user, StreamSurvey* survey) {
  *survey = StreamSurvey{};
  int error = OpenRunStream(run, io, user);
  if (error == ZRQ_OK) error = CheckRunStream(run);
  zrq_last_error(run, &survey->Error);
  survey->Status = StatusOf(error);
  // Without an accepted header, Info keeps its zeros from the reset above.
  if (survey->Status != SurveyStatus::Rejected) zrq_get_info(run, &survey->Info);
}

}  // namespace zorvex
