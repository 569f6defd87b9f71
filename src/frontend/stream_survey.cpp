// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/stream_survey.h"

#include "core/stream_length.h"

namespace zorvex {

void SurveyStream(DecoderState& d, const InputSource& input, StreamSurvey* survey) {
  *survey = StreamSurvey{};
  if (OpenStream(d, input, &survey->Info) != HeaderResult::Accepted) {
    survey->Status = SurveyStatus::Rejected;
    return;
  }
  survey->Length = CountedLength(d, survey->Info);
  const FrameLoopState& loop = d.Loop;
  switch (loop.Ending) {
    case StepKind::Broken:
      survey->Status = SurveyStatus::Broken;
      break;
    case StepKind::Truncated:
      survey->Status = SurveyStatus::Truncated;
      break;
    default:
      survey->Status = SurveyStatus::Ok;
      break;
  }
  survey->Frame = loop.Frame;
  survey->FrameCount = loop.FrameCount;
  survey->BrokenSize = loop.BrokenSize;
  survey->LengthField = loop.LengthField;
  survey->MaxBand = d.Stream.MaxBand;
  survey->IntensityStereo = d.Stream.IsStereo != 0;
  survey->MidSide = d.Stream.MsStereo != 0;
}

}  // namespace zorvex
