// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/survey_report.h"

#include <string_view>

#include "frontend/json_text.h"
#include "platform/error_text.h"

namespace zorvex {

namespace {

// Turns a finished survey into one line of text, either a short verdict or a JSON object. The JSON
// is appended member by member to a single string, which JsonObject holds by reference. A nested
// object is a second JsonObject on the same string, and it must be closed before the outer one
// gets its next member.
std::string CannotOpenText(int error) { return std::string("cannot open: ") + ErrorText(error); }

const char* StatusName(SurveyStatus status) {
  switch (status) {
    case SurveyStatus::Ok: return "ok";
    case SurveyStatus::Broken: return "broken";
    case SurveyStatus::Truncated: return "truncated";
    case SurveyStatus::Rejected: return "rejected";
    case SurveyStatus::Unreadable: return "unreadable";
  }
  // Reached only by a value outside the enumeration.
  return "unreadable";
}

// The members are written in this order, each after a comma but the first.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  // Writes the separator, the quoted name and the colon, then returns the string so that the
  // caller can append exactly one value. The name is not escaped, so it must hold no quotes,
  // backslashes or control characters.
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
  // Integer arguments of other types need a cast to uint64_t, as a plain int would be ambiguous
  // between the two overloads.
  void Number(const char* name, uint64_t value) { AppendJsonNumber(Key(name), value); }
  void Number(const char* name, double value) { AppendJsonNumber(Key(name), value); }
  void Text(const char* name, std::string_view utf8) { AppendJsonUtf8(Key(name), utf8); }
  // A text, or null where there is none.
  void TextOrNull(const char* name, const char* utf8) {
    if (utf8) {
      Text(name, utf8);
    } else {
      Null(name);
    }
  }
  // No destructor does this, so each object needs its own call after its last member.
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

// The tag's texts as the library gives them (from Latin-1, without their
// padding), its track number and its genre (null for a genre byte of no
// known genre, 255 in most tags).
void AppendTag(std::string& out, const zrq_info& info) {
  JsonObject o(out);
  o.Text("title", info.title_utf8);
  o.Text("artist", info.artist_utf8);
  o.Text("album", info.album_utf8);
  o.Text("year", info.year_utf8);
  o.Text("comment", info.comment_utf8);
  // Tested before the cast, which would turn -1 into 18446744073709551615. Track 0 is written as a
  // number.
  if (info.track >= 0) {
    o.Number("track", uint64_t(info.track));
  } else {
    o.Null("track");
  }
  o.TextOrNull("genre", info.genre);
  o.Close();
}

// What stands after the name in --test's line and as --info's error.
std::string EndingText(const StreamSurvey& survey) {
  // OpenError is 0 when the input was opened but reading it failed, and then the library's message
  // is used.
  if (survey.Status == SurveyStatus::Unreadable && survey.OpenError != 0) return CannotOpenText(survey.OpenError);
  return survey.Error.message;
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
      // Only the position is given, as in "broken frame 12/340"; the info line takes the library's
      // whole message instead.
      line += "broken frame " + std::to_string(survey.Error.frame) + "/" + std::to_string(survey.Error.frame_count);
      break;
    case SurveyStatus::Rejected:
      line += "not a ZRQ stream";
      break;
    case SurveyStatus::Truncated:
    case SurveyStatus::Unreadable:
      line += EndingText(survey);
      break;
  }
  line += '\n';
  return line;
}

std::string SurveyInfoLine(const char* name, const StreamSurvey& survey) {
  std::string line;
  JsonObject o(line);
  o.Text("file", name);
  // Broken and truncated streams count as decodable: their header was accepted, so their facts
  // appear beside the error.
  const bool decodable = survey.Status != SurveyStatus::Rejected && survey.Status != SurveyStatus::Unreadable;
  const zrq_info& info = survey.Info;
  if (decodable) {
    o.Number("stream_version", uint64_t(info.stream_version));
    o.Number("frame_count", uint64_t(info.frame_count));
    o.Number("length", info.length);
    // Divided as doubles to keep the fraction: a length of 66150 at 44100 Hz gives 1.5 seconds.
    o.Number("duration", double(info.length) / info.sample_rate);
    o.Number("bitrate_kbps", info.bitrate_kbps);
    o.TextOrNull("profile", info.profile_name);
    o.Bool("intensity_stereo", info.intensity_stereo != 0);
    o.Bool("mid_side", info.mid_side != 0);
    o.Number("max_band", uint64_t(info.max_band));
    // Only SV7 headers carry a peak level.
    if (info.stream_version == 7) {
      o.Number("peak_level", uint64_t(info.peak_level));
    } else {
      o.Null("peak_level");
    }
    if (info.has_tag) {
      AppendTag(o.Key("tag"), info);
    } else {
      o.Null("tag");
    }
  } else {
    // The same keys in the same order as in the branch above, so each line has the same members
    // whatever the status. A key added there must be added here too.
    for (const char* key : {"stream_version", "frame_count", "length", "duration", "bitrate_kbps", "profile",
                            "intensity_stereo", "mid_side", "max_band", "peak_level", "tag"})
      o.Null(key);
  }
  o.Text("status", StatusName(survey.Status));
  if (survey.Status == SurveyStatus::Ok) {
    o.Null("error");
  } else {
    o.Text("error", EndingText(survey));
  }
  o.Close();
  // The only raw line feed in the line, since those inside names and tag texts are escaped.
  line += '\n';
  return line;
}

}  // namespace zorvex
