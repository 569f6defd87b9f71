// SPDX-License-Identifier: BSD-3-Clause
// zrq_get_info against what the streams were made with and what the command
// line shows for them: version, frames, length (the sample frames it
// writes), the stream line's bitrate and profile, the stereo coding, the band
// limit, the peak level and the clipping gain, and the tag's fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "stream_writer.h"
#include "support/test_text.h"

namespace {

struct InfoCase {
  std::string name;
  zrq::StreamParams params;
  std::vector<zrq::FrameData> frames;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// Tags of several shapes: with a track number and a known genre, with a
// track byte of 0 (no track) and a genre beyond the named ones, fields of the
// full 30 bytes (the comment then leaves no room for a track), and a tag
// whose text fields are all empty (cut off the audio data, but not shown).
const std::optional<zrq::TagData> kTags[] = {
    zrq::TagData{"Title", "Artist", "Album", "1999", "comment", 7, 17},
    zrq::TagData{"Untracked", "Someone", "", "2024", "", 0, 200},
    zrq::TagData{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "abcdefghijklmnopqrstuvwxyz0123", "Full fields",
                 "1970", "012345678901234567890123456789", -1, 147},
    zrq::TagData{"", "", "", "", "", 5, 3},
    std::nullopt,
};

std::vector<InfoCase> InfoCases() {
  std::vector<InfoCase> cases;
  int n = 0;
  for (const api::StreamCase& s : api::AllStreamCases()) {
    const zrq::EncodedPcm& e = api::EncodedFrames(s);
    InfoCase c{api::Name(s), e.params, e.frames};
    const size_t tag = size_t(n++) % std::size(kTags);
    c.params.tag = kTags[tag];
    c.name += "_Tag" + std::to_string(tag);
    cases.push_back(c);
  }
  const zrq::EncodedPcm& sv7 = api::EncodedFrames({7, api::Coding::Plain});
  // Profile names exist for indices 0 to 4; without the flag there is none.
  for (int index : {0, 2, 4, 5, 7}) {
    InfoCase c{"SV7_Profile" + std::to_string(index), sv7.params, sv7.frames};
    c.params.profileFlag = true;
    c.params.profileIndex = index;
    cases.push_back(c);
  }
  cases.push_back({"SV7_ProfileIndexWithoutFlag", sv7.params, sv7.frames});
  cases.back().params.profileIndex = 3;
  for (int version = 4; version <= 7; ++version) {
    const zrq::EncodedPcm& e = api::EncodedFrames({version, api::Coding::Plain});
    const std::string v = "SV" + std::to_string(version);
    // One frame: SV4/SV5 write nothing of it, SV6/SV7 its valid samples.
    cases.push_back({v + "_OneFrame", e.params, {e.frames[0]}});
    cases.back().params.lastFrameSamples = 300;
    if (version >= 6) {
      cases.push_back({v + "_OneFullFrame", e.params, {e.frames[0]}});
      cases.back().params.lastFrameSamples = 1152;
    }
    cases.push_back({v + "_NoFrames", e.params, {}});
    cases.back().params.tag = kTags[0];
  }
  return cases;
}

// The tag lines of the console text, as the command line formats them.
std::string TagLines(const zrq_info& info) {
  char track[16] = "";
  if (info.track >= 0) std::snprintf(track, sizeof track, "[%2d] ", info.track);
  return Crlf("\n  " + std::string(info.artist) + " / " + info.album + "  (" + info.genre_label + ", " + info.year +
              ")\n  " + track + "\"" + info.title + "\"  (" + info.comment + ")\n");
}

std::string Field(const std::string& text, size_t bytes) { return text.substr(0, bytes); }

// A field as text: the bytes without the blanks after them (these are ASCII).
std::string Text(const std::string& text, size_t bytes) {
  std::string t = Field(text, bytes);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

class ApiInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ApiInfo, DescribesTheStreamAsItWasMadeAndAsTheCommandLineShowsIt) {
  const InfoCase& c = GetParam();
  const zrq::StreamParams& p = c.params;
  const std::string stream = zrq::WriteStream(p, c.frames);
  int error = 1;
  const api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
  ASSERT_TRUE(d) << zrq_strerror(error);
  zrq_info info;
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);

  const api::CliDecode cli = api::CliWords(stream);
  ASSERT_EQ(cli.status, 0) << cli.err;
  const api::StreamLine line = api::ParseStreamLine(cli.err);
  ASSERT_TRUE(line.found) << cli.err;

  const bool sv7 = p.version == 7;
  const uint32_t frames = uint32_t(c.frames.size());
  EXPECT_EQ(info.stream_version, p.version);
  EXPECT_EQ(line.version, p.version);
  EXPECT_EQ(info.frame_count, frames);
  EXPECT_EQ(line.frames, frames);
  EXPECT_EQ(info.length, cli.words.size() / 2);
  // The format's lengths: SV6/SV7 every valid sample, SV4/SV5 all frames
  // but the last, less the filter's delay.
  const uint64_t length = frames == 0 ? 0
                          : p.version >= 6 ? uint64_t(frames - 1) * 1152 + uint64_t(p.lastFrameSamples)
                          : frames >= 2   ? uint64_t(frames - 1) * 1152 - 481
                                          : 0;
  EXPECT_EQ(info.length, length);
  EXPECT_EQ(info.length_exact, 1);
  EXPECT_EQ(info.sample_rate, 44100);
  EXPECT_EQ(info.channels, 2);

  EXPECT_EQ(api::ShownKbps(info.bitrate_kbps), line.kbps);
  // The header's bitrate, or the average over the audio data (the stream
  // without its tag) at 1152 samples per frame.
  const size_t dataBytes = stream.size() - (p.tag ? 128 : 0);
  EXPECT_EQ(info.bitrate_kbps, p.bitrate != 0 ? double(p.bitrate)
                               : frames == 0  ? 0.0
                                              : double(dataBytes) * 0.30625 / double(frames));

  const int profile = sv7 && p.profileFlag ? p.profileIndex : -1;
  EXPECT_EQ(info.profile, profile);
  ASSERT_NE(info.profile_label, nullptr);
  EXPECT_EQ(info.profile_label, line.profile);
  static const char* const kNames[] = {"Thumb", "Radio", "Standard", "Xtreme", "Insane"};
  const bool named = profile >= 0 && profile <= 4;
  EXPECT_EQ(info.profile_label, named ? "'" + std::string(kNames[profile]) + "'" : std::string("n.a."));
  if (named) {
    EXPECT_STREQ(info.profile_name, kNames[profile]);
  } else {
    EXPECT_EQ(info.profile_name, nullptr);
  }

  EXPECT_EQ(info.intensity_stereo, int(p.isStereo));
  EXPECT_EQ(info.mid_side, int(p.msStereo));
  EXPECT_EQ(info.max_band, zrq::StreamBandLimits(p).maxBand);
  EXPECT_EQ(info.peak_level, sv7 ? int(p.peakLevel) : 0);

  // The clipping gain, as --clip shows and applies it.
  const api::CliDecode clip = api::CliWords(stream, {"--clip"});
  if (!sv7) {
    EXPECT_EQ(info.clip_factor, 0.0);
    EXPECT_NE(clip.err.find("Missing information for clipping prevention"), std::string::npos) << clip.err;
  } else if (info.clip_factor < 1.0) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "Clipping prevention enabled (%.3f)", info.clip_factor);
    EXPECT_NE(clip.err.find(shown), std::string::npos) << clip.err;
  } else {
    EXPECT_NE(clip.err.find("Clipping prevention not necessary"), std::string::npos) << clip.err;
  }
  if (sv7) {
    EXPECT_DOUBLE_EQ(info.clip_factor, 32767.0 / 1.18 / (p.peakLevel + 1.0));
  }

  const zrq::TagData* tag = p.tag ? &*p.tag : nullptr;
  const bool shown = tag && !(tag->title + tag->artist + tag->album + tag->year + tag->comment).empty();
  EXPECT_EQ(info.has_tag, int(shown));
  if (shown) {
    EXPECT_EQ(info.title, Field(tag->title, 30));
    EXPECT_EQ(info.artist, Field(tag->artist, 30));
    EXPECT_EQ(info.album, Field(tag->album, 30));
    EXPECT_EQ(info.year, Field(tag->year, 4));
    EXPECT_EQ(info.comment, Field(tag->comment, 30));
    EXPECT_EQ(info.track, tag->track > 0 ? tag->track : -1);
    ASSERT_NE(info.genre_label, nullptr);
    EXPECT_EQ(std::string(info.genre_label) == "???", tag->genre >= 148) << info.genre_label;
    EXPECT_EQ(info.genre_index, int(tag->genre));
    if (tag->genre >= 148) {
      EXPECT_EQ(info.genre, nullptr);
    } else {
      EXPECT_STREQ(info.genre, info.genre_label);
    }
    EXPECT_EQ(info.title_utf8, Text(tag->title, 30));
    EXPECT_EQ(info.artist_utf8, Text(tag->artist, 30));
    EXPECT_EQ(info.album_utf8, Text(tag->album, 30));
    EXPECT_EQ(info.year_utf8, Text(tag->year, 4));
    EXPECT_EQ(info.comment_utf8, Text(tag->comment, 30));
    EXPECT_NE(cli.err.find(TagLines(info)), std::string::npos) << cli.err;
  } else {
    EXPECT_EQ(info.genre_label, nullptr);
    EXPECT_EQ(info.genre, nullptr);
    EXPECT_EQ(info.genre_index, -1);
    EXPECT_EQ(info.track, -1);
    EXPECT_STREQ(info.title, "");
    EXPECT_STREQ(info.comment, "");
    for (const char* text : {info.title_utf8, info.artist_utf8, info.album_utf8, info.year_utf8, info.comment_utf8})
      EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.reserved), sizeof info.reserved),
            std::string(sizeof info.reserved, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Streams, ApiInfo, ::testing::ValuesIn(InfoCases()),
                         [](const auto& info) { return info.param.name; });

// The genre names are those the command line shows: one stream per genre
// byte would be many; the tag line above checks the cases' genres, this the
// names of the first and last known ones against each other.
TEST(ApiInfoGenres, KnownGenresHaveDistinctNames) {
  std::vector<std::string> names;
  for (int genre : {0, 17, 79, 80, 147}) {
    zrq::EncodedPcm e = api::EncodedFrames({7, api::Coding::Plain});
    e.params.tag = zrq::TagData{"t", "", "", "", "", -1, uint8_t(genre)};
    const std::string stream = zrq::WriteStream(e.params, {e.frames[0]});
    int error = 1;
    const api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
    ASSERT_TRUE(d);
    zrq_info info;
    ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
    ASSERT_NE(info.genre, nullptr);
    EXPECT_STRNE(info.genre, "???") << genre;
    EXPECT_STRNE(info.genre, "") << genre;
    const api::CliDecode cli = api::CliWords(stream);
    EXPECT_NE(cli.err.find("(" + std::string(info.genre) + ", )"), std::string::npos) << cli.err;
    for (const std::string& other : names) EXPECT_NE(other, info.genre) << genre;
    names.push_back(info.genre);
  }
}

// The bound-only open reads the header and the tag alone: its length is the
// header's bound (for SV4 and SV5 what it promises, for SV6 and SV7 whole
// frames), not exact. zrq_find_length then finds what the default open
// finds, at once or in the middle of a decode, which goes on undisturbed;
// the end of a decode makes the length exact as well.
TEST(ApiInfoBoundOnly, FindLengthGivesTheDefaultOpensLength) {
  for (const api::StreamCase& s : api::AllStreamCases()) {
    const std::string& stream = api::EncodedLongStream(s);
    const api::Decoded whole = api::DecodeMemory(stream);
    const uint64_t length = whole.words.size() / 2;
    for (const api::Opening how : api::kOpenings) {
      SCOPED_TRACE(api::Name(s) + ", " + api::OpeningName(how));
      for (const uint64_t readFirst : {uint64_t(0), uint64_t(70000)}) {
        const api::OpenedStream d(stream, how, ZRQ_OPEN_BOUND_ONLY);
        ASSERT_TRUE(d) << zrq_strerror(d.error());
        zrq_info info;
        ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
        EXPECT_EQ(info.length_exact, 0);
        EXPECT_EQ(info.length, s.version < 6 ? length : uint64_t(info.frame_count) * 1152);
        std::vector<int32_t> words(2 * readFirst);
        ASSERT_EQ(zrq_read_s32(d.get(), words.data(), readFirst), long(readFirst));
        ASSERT_EQ(zrq_find_length(d.get()), ZRQ_OK);
        ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
        EXPECT_EQ(info.length_exact, 1);
        EXPECT_EQ(info.length, length);
        EXPECT_EQ(zrq_find_length(d.get()), ZRQ_OK);
        const api::Decoded rest = api::ReadToEnd(d.get());
        words.insert(words.end(), rest.words.begin(), rest.words.end());
        EXPECT_TRUE(api::SameWords(whole.words, words));
      }
      const api::OpenedStream read(stream, how, ZRQ_OPEN_BOUND_ONLY);
      ASSERT_TRUE(read);
      EXPECT_TRUE(api::SameWords(whole.words, api::ReadToEnd(read.get()).words));
      zrq_info info;
      ASSERT_EQ(zrq_get_info(read.get(), &info), ZRQ_OK);
      EXPECT_EQ(info.length_exact, 1);
      EXPECT_EQ(info.length, length);
    }
  }
}

// A source without seek and a fed decoder cannot look ahead: they refuse to
// find the length (ZRQ_ESEEK) and keep the bound, also once their decode is
// over. An open with a flag the library does not know is refused.
TEST(ApiInfoBoundOnly, SourcesWithoutSeekKeepTheBound) {
  const std::string& stream = api::EncodedLongStream({7, api::Coding::Plain});
  const uint64_t length = api::DecodeMemory(stream).words.size() / 2;
  api::ByteSource source{stream};
  int error = 1;
  const api::Decoder piped = api::OpenSource(source, false, &error);
  ASSERT_TRUE(piped);
  const api::Decoder fed(zrq_open_feed(&error));
  ASSERT_TRUE(fed);
  ASSERT_EQ(zrq_feed(fed.get(), stream.data(), stream.size()), ZRQ_OK);
  ASSERT_EQ(zrq_feed_end(fed.get()), ZRQ_OK);
  for (zrq_decoder* d : {piped.get(), fed.get()}) {
    SCOPED_TRACE(d == fed.get() ? "fed" : "without seek");
    zrq_info info;
    ASSERT_EQ(zrq_get_info(d, &info), ZRQ_OK);
    EXPECT_EQ(info.length_exact, 0);
    EXPECT_EQ(zrq_find_length(d), ZRQ_ESEEK);
    EXPECT_EQ(info.length, uint64_t(info.frame_count) * 1152);
    EXPECT_EQ(api::ReadToEnd(d).words.size() / 2, length);
    ASSERT_EQ(zrq_get_info(d, &info), ZRQ_OK);
    EXPECT_EQ(info.length_exact, 0);
    EXPECT_EQ(info.length, uint64_t(info.frame_count) * 1152);
    EXPECT_EQ(zrq_find_length(d), ZRQ_ESEEK);
  }
  EXPECT_EQ(zrq_find_length(nullptr), ZRQ_EINVAL);
  for (const unsigned flags : {2u, 0x80000000u, unsigned(ZRQ_OPEN_BOUND_ONLY) | 4u}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    error = 1;
    EXPECT_EQ(zrq_open_memory_ex(stream.data(), stream.size(), flags, &error), nullptr);
    EXPECT_EQ(error, ZRQ_EINVAL);
  }
}

}  // namespace
