// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/survey_report.h"

#include <cstring>
#include <string_view>

#include "frontend/json_text.h"
#include "frontend/stream_messages.h"
#include "core/stream_setup.h"
#include "platform/error_text.h"

namespace zorvex {

namespace {

std::string CannotOpenText(int error) { return std::string("cannot open: ") + ErrorText(error); }

const char* StatusName(SurveyStatus status) {
  switch (status) {
    case SurveyStatus::Ok: return "ok";
    case SurveyStatus::Broken: return "broken";
    case SurveyStatus::Truncated: return "truncated";
    case SurveyStatus::Rejected: return "rejected";
    case SurveyStatus::Unreadable: return "unreadable";
  }
  return "unreadable";
}

// A tag field: its bytes up to the first zero, without the blanks that pad
// it in many tags.
std::string_view TagText(const char* field) {
  std::string_view text(field);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The members are written in this order, each after a comma but the first.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  std::string& Key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void Null(const char* name) { Key(name) += "null"; }
  void Bool(const char* name, bool value) { Key(name) += value ? "true" : "false"; }
  void Number(const char* name, uint64_t value) { AppendJsonNumber(Key(name), value); }
  void Number(const char* name, double value) { AppendJsonNumber(Key(name), value); }
  void Text(const char* name, std::string_view utf8) { AppendJsonUtf8(Key(name), utf8); }
  void Latin1(const char* name, std::string_view text) { AppendJsonLatin1(Key(name), text); }
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

void AppendTag(std::string& out, const TrailingTag& tag) {
  JsonObject o(out);
  o.Latin1("title", TagText(tag.Title));
  o.Latin1("artist", TagText(tag.Artist));
  o.Latin1("album", TagText(tag.Album));
  o.Latin1("year", TagText(tag.Year));
  o.Latin1("comment", TagText(tag.Comment));
  if (tag.Track >= 0) {
    o.Number("track", uint64_t(tag.Track));
  } else {
    o.Null("track");
  }
  // A genre byte of no known genre (255 in most tags) means none.
  if (tag.GenreIndex >= 0) {
    o.Text("genre", tag.GenreName);
  } else {
    o.Null("genre");
  }
  o.Close();
}

}  // namespace

std::string SurveyTestLine(const char* name, const StreamSurvey& survey) {
  std::string line = name;
  line += ": ";
  switch (survey.Status) {
    case SurveyStatus::Ok:
      line += "ok";
      break;
    case SurveyStatus::Broken:
      line += "broken frame " + std::to_string(survey.Frame) + "/" + std::to_string(survey.FrameCount);
      break;
    case SurveyStatus::Truncated:
      line += TruncatedText(survey.Frame, survey.FrameCount).Text;
      break;
    case SurveyStatus::Rejected:
      line += "not a ZRQ stream";
      break;
    case SurveyStatus::Unreadable:
      line += CannotOpenText(survey.OpenError);
      break;
  }
  line += '\n';
  return line;
}

std::string SurveyInfoLine(const char* name, const StreamSurvey& survey) {
  std::string line;
  JsonObject o(line);
  o.Text("file", name);
  const bool decodable = survey.Status != SurveyStatus::Rejected && survey.Status != SurveyStatus::Unreadable;
  const StreamInfo& info = survey.Info;
  if (decodable) {
    o.Number("stream_version", uint64_t(info.StreamVersion));
    o.Number("frame_count", uint64_t(info.Header.FrameCount));
    o.Number("length", survey.Length);
    o.Number("duration", double(survey.Length) / kSampleRate);
    o.Number("bitrate_kbps", info.Bitrate);
    // The profile's name without the quotes the stream line puts around it;
    // an index without a name is none.
    const char* profile = ProfileName(info.Header.ProfileIndex);
    if (profile[0] == '\'') {
      o.Text("profile", std::string_view(profile + 1, std::strlen(profile) - 2));
    } else {
      o.Null("profile");
    }
    o.Bool("intensity_stereo", survey.IntensityStereo);
    o.Bool("mid_side", survey.MidSide);
    o.Number("max_band", uint64_t(survey.MaxBand));
    // Only SV7 headers carry a peak level.
    if (info.StreamVersion == 7) {
      o.Number("peak_level", uint64_t(info.Header.PeakLevel));
    } else {
      o.Null("peak_level");
    }
    if (info.HasTag) {
      AppendTag(o.Key("tag"), info.Tag);
    } else {
      o.Null("tag");
    }
  } else {
    for (const char* key : {"stream_version", "frame_count", "length", "duration", "bitrate_kbps", "profile",
                            "intensity_stereo", "mid_side", "max_band", "peak_level", "tag"})
      o.Null(key);
  }
  o.Text("status", StatusName(survey.Status));
  switch (survey.Status) {
    case SurveyStatus::Ok:
      o.Null("error");
      break;
    case SurveyStatus::Broken:
      o.Text("error",
             BrokenFrameText(survey.Frame, survey.FrameCount, survey.BrokenSize, survey.LengthField).Text);
      break;
    case SurveyStatus::Truncated:
      o.Text("error", TruncatedText(survey.Frame, survey.FrameCount).Text);
      break;
    case SurveyStatus::Rejected:
      o.Text("error", RejectedHeaderText(info).Text);
      break;
    case SurveyStatus::Unreadable:
      o.Text("error", CannotOpenText(survey.OpenError));
      break;
  }
  o.Close();
  line += '\n';
  return line;
}

}  // namespace zorvex
