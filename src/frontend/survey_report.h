// SPDX-License-Identifier: BSD-3-Clause
// The lines --test and --info write for each input, on standard output.
#pragma once

#include <string>

#include "frontend/stream_survey.h"

namespace zorvex {

// "NAME: ok", "NAME: broken frame F/N", "NAME: stream truncated in frame
// F/N", "NAME: not a ZRQ stream" or "NAME: cannot open: <system text>", and
// a line feed; the name as it was given.
std::string SurveyTestLine(const char* name, const StreamSurvey& survey);

// One JSON object and a line feed: file, stream_version, frame_count,
// length, duration, bitrate_kbps, profile, intensity_stereo, mid_side,
// max_band, peak_level, tag, status and error. The stream's facts are null
// where its header was refused or the input could not be opened.
std::string SurveyInfoLine(const char* name, const StreamSurvey& survey);

}  // namespace zorvex
