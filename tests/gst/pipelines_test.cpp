// SPDX-License-Identifier: BSD-3-Clause
// Whole pipelines through gst-launch-1.0, gst-discoverer-1.0 and playbin:
// the words against the command line's, from files (pull mode) and from a
// pipe (push mode), damaged and cut streams, tags into FLAC.
#include <cstring>
#include <filesystem>
#include <sstream>

#include "gst/gst_support.h"

namespace {

using gsttest::CliWords;
using gsttest::RunTool;
using gsttest::StreamRecipe;
using gsttest::WordsOf;

const StreamRecipe kStreams[] = {
    {.version = 4},
    {.version = 5, .midSide = true, .blockSize = 3},
    {.version = 6, .intensity = true, .bitrate = 200},
    {.version = 7},
    {.version = 7, .midSide = true},
};

// An option set: the command line's switches and the same as properties of
// zrqdec inside decodebin (which names it zrqdec0).
struct OptionSet {
  const char* name;
  std::vector<std::string> switches;
  std::vector<std::string> properties;
};
const OptionSet kOptions[] = {
    {"defaults", {}, {}},
    {"bits16", {"--bits", "16"}, {"zrqdec0::bits=16"}},
    {"bits16_shape", {"--bits", "16", "--shape"}, {"zrqdec0::bits=16", "zrqdec0::shape=true"}},
    {"bits8_dither", {"--bits", "8", "--dither", "0.5"}, {"zrqdec0::bits=8", "zrqdec0::dither=0.5"}},
    {"scale_clip", {"--scale", "0.7", "--clip"}, {"zrqdec0::scale=0.7", "zrqdec0::clip=true"}},
};

std::string WriteTemp(const TempDir& dir, const std::string& name, const std::string& bytes) {
  WriteFileBytes(dir.file(name), bytes);
  return dir.file(name);
}

// An element and its properties, one argument each.
void AppendWords(std::vector<std::string>& args, const std::string& text) {
  std::istringstream words(text);
  for (std::string w; words >> w;) args.push_back(w);
}

// gst-launch-1.0 -q SOURCE ! decodebin PROPERTIES ! SINK location=OUT
RunResult Decode(const std::string& source, const std::vector<std::string>& properties, const std::string& out,
                 const std::string& stdinData = "", const std::string& sink = "filesink") {
  std::vector<std::string> args = {"-q"};
  AppendWords(args, source);
  args.insert(args.end(), {"!", "decodebin"});
  args.insert(args.end(), properties.begin(), properties.end());
  args.push_back("!");
  AppendWords(args, sink);
  args.push_back("location=" + out);
  return RunTool("gst-launch-1.0", args, stdinData);
}

using WordsCase = std::tuple<StreamRecipe, OptionSet>;
class Words : public ::testing::TestWithParam<WordsCase> {};

TEST_P(Words, DecodebinGivesTheCommandLinesWordsFromAFileAndFromAPipe) {
  REQUIRE_TOOL("gst-launch-1.0");
  const auto& [recipe, options] = GetParam();
  TempDir dir;
  const std::string& stream = gsttest::EncodedStream(recipe);
  const std::string in = WriteTemp(dir, "in.zrq", stream);
  const gsttest::CliDecode cli = CliWords(in, options.switches);
  ASSERT_EQ(cli.status, 0) << cli.err;
  ASSERT_GT(cli.words.size(), 2u * 44100);

  const RunResult pulled = Decode("filesrc location=" + in, options.properties, dir.file("pulled.raw"));
  ASSERT_EQ(pulled.status, 0) << pulled.err;
  EXPECT_EQ(WordsOf(ReadFileBytes(dir.file("pulled.raw"))), cli.words);

  // Standard input is a pipe here: fdsrc cannot offer random access, so the
  // element decodes what is pushed through its feed.
  const RunResult pushed = Decode("fdsrc fd=0", options.properties, dir.file("pushed.raw"), stream);
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(WordsOf(ReadFileBytes(dir.file("pushed.raw"))), cli.words);
}

INSTANTIATE_TEST_SUITE_P(StreamsAndOptions, Words,
                         ::testing::Combine(::testing::ValuesIn(kStreams), ::testing::ValuesIn(kOptions)),
                         [](const ::testing::TestParamInfo<WordsCase>& info) {
                           return Name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Damage: the good samples come out, then the pipeline fails with the
// command line's message, as the command line ends with status 2.
struct DamageCase {
  const char* name;
  StreamRecipe recipe;
  std::vector<std::pair<uint32_t, int32_t>> lengthFieldDelta;
  std::optional<size_t> truncateTo;
  const char* message;  // how the message starts
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamage[] = {
    {"SV7_broken_frame_40", {.version = 7}, {{40, 3}}, std::nullopt, "broken frame 40/"},
    {"SV5_broken_block", {.version = 5, .blockSize = 3}, {{30, -1}}, std::nullopt, "broken frame "},
    {"SV7_truncated", {.version = 7}, {}, 60000, "stream truncated in frame "},
    {"SV4_truncated", {.version = 4}, {}, 45000, "stream truncated in frame "},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, GoodSamplesThenAnErrorFromFileAndPipe) {
  REQUIRE_TOOL("gst-launch-1.0");
  const DamageCase& c = GetParam();
  TempDir dir;
  const std::string stream = gsttest::StreamWith(c.recipe, std::nullopt, c.lengthFieldDelta, c.truncateTo);
  const std::string in = WriteTemp(dir, "in.zrq", stream);
  const gsttest::CliDecode cli = CliWords(in);
  ASSERT_EQ(cli.status, 2) << cli.err;
  // More than a buffer of good samples: the error comes after the pipeline
  // has prerolled.
  ASSERT_GT(cli.words.size(), 2u * 2 * 4096);

  // filesink holds up to 64 KiB by default and writes it at the end of the
  // stream; a pipeline that stops at the error stops it before then, and
  // what it holds is lost. Unbuffered, it writes each buffer as it comes,
  // and zrqdec posts the error only once everything before it has reached
  // the sink, so the file has every good sample.
  const std::string sink = "filesink buffer-mode=unbuffered";
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "from a pipe" : "from a file");
    const std::string out = dir.file(pipe ? "pushed.raw" : "pulled.raw");
    const RunResult r = pipe ? Decode("fdsrc fd=0", {}, out, stream, sink)
                             : Decode("filesrc location=" + in, {}, out, "", sink);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string said = gsttest::ConsoleEnding(cli.err);
    EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
    EXPECT_NE(r.err.find("GstZrqDec:zrqdec0: " + said), std::string::npos) << r.err;
    const std::vector<int32_t> words = WordsOf(ReadFileBytes(out));
    EXPECT_EQ(words.size(), cli.words.size());
    EXPECT_EQ(words, cli.words);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Damage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// A WAVE file (made by GStreamer itself) through decodebin decodes as WAVE.
TEST(NotZrq, DecodebinLeavesWaveAlone) {
  REQUIRE_TOOL("gst-launch-1.0");
  TempDir dir;
  const std::string wav = dir.file("tone.wav");
  const RunResult made = RunTool("gst-launch-1.0", {"-q", "audiotestsrc", "num-buffers=20", "!", "wavenc", "!",
                                                    "filesink", "location=" + wav});
  ASSERT_EQ(made.status, 0) << made.err;

  const RunResult wave = RunTool("gst-launch-1.0", {"-v", "filesrc", "location=" + wav, "!", "decodebin", "!",
                                                    "fakesink"});
  EXPECT_EQ(wave.status, 0) << wave.err;
  EXPECT_EQ(wave.out.find("zrqdec"), std::string::npos) << wave.out;
  EXPECT_NE(wave.out.find("wavparse"), std::string::npos) << wave.out;

  // zrqdec itself refuses it (STREAM/WRONG_TYPE): see Errors in
  // element_test.cpp, run in the test process, since gst-launch-1.0 itself
  // can hang on an error before the pipeline prerolls, with any element.
}

TEST(Playbin, PlaysEveryVersionToTheEndAndFailsOnDamage) {
  REQUIRE_TOOL("gst-launch-1.0");
  TempDir dir;
  for (const StreamRecipe& recipe : kStreams) {
    SCOPED_TRACE(Name(recipe));
    const std::string in = WriteTemp(dir, Name(recipe) + ".zrq", gsttest::EncodedStream(recipe));
    const RunResult r = RunTool("gst-launch-1.0", {"playbin", "uri=file://" + in, "audio-sink=fakesink sync=false",
                                                   "video-sink=fakesink"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Got EOS from element \"playbin0\""), std::string::npos) << r.out;
  }
  const std::string damaged =
      WriteTemp(dir, "damaged.zrq", gsttest::StreamWith({.version = 7}, std::nullopt, {{20, 1}}));
  const RunResult r = RunTool("gst-launch-1.0", {"playbin", "uri=file://" + damaged,
                                                 "audio-sink=fakesink sync=false", "video-sink=fakesink"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken frame"), std::string::npos) << r.err;
}

// The README's first line, with a sink that needs no sound card and does
// not wait for the clock: the player plays the stream, knowing its length.
TEST(GstPlay, PlaysAStreamToTheEnd) {
  REQUIRE_TOOL("gst-play-1.0");
  TempDir dir;
  const std::string in = WriteTemp(dir, "song.zrq", gsttest::EncodedStream({.version = 7}));
  const RunResult r = RunTool("gst-play-1.0", {"--no-interactive", "--audiosink=fakesink sync=false", in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Now playing " + in), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0:00:03.0 / 0:00:03.0"), std::string::npos) << "position and duration at the end\n" << r.out;
  EXPECT_NE(r.out.find("Reached end of play list."), std::string::npos);
}

const zrq::TagData kTag{"Caf\xe9 del Mar", "Bj\xf6rk", "Hom\xe9g\xe9nic", "1997", "a comment", 4, 13};

TEST(Discoverer, ReportsTheExactDurationAndTheTags) {
  REQUIRE_TOOL("gst-discoverer-1.0");
  TempDir dir;
  for (const StreamRecipe& recipe : {StreamRecipe{.version = 7}, StreamRecipe{.version = 5, .blockSize = 3},
                                     StreamRecipe{.version = 4, .length = 6000, .blockSize = 9},
                                     StreamRecipe{.version = 6, .length = 30000, .blockSize = 40}}) {
    SCOPED_TRACE(Name(recipe));
    const std::string in = WriteTemp(dir, "tagged.zrq", gsttest::StreamWith(recipe, kTag));
    const size_t frames = CliWords(in).words.size() / 2;
    ASSERT_GT(frames, 0u);
    const RunResult r = RunTool("gst-discoverer-1.0", {"-v", in});
    ASSERT_EQ(r.status, 0) << r.err;
    char duration[64];
    const GstClockTime t = gst_util_uint64_scale_int(frames, GST_SECOND, 44100);
    std::snprintf(duration, sizeof duration, "Duration: %" GST_TIME_FORMAT "\n", GST_TIME_ARGS(t));
    EXPECT_NE(r.out.find(duration), std::string::npos) << duration << r.out;
    for (const char* line : {"title: Caf\xc3\xa9 del Mar", "artist: Bj\xc3\xb6rk", "album: Hom\xc3\xa9g\xc3\xa9nic",
                             "datetime: 1997", "comment: a comment", "track number: 4", "genre: Pop",
                             "Seekable: yes"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    const std::string codec = "audio codec: ZRQ stream version " + std::to_string(recipe.version);
    EXPECT_NE(r.out.find(codec), std::string::npos) << r.out;
    // A ZRQ stream, not raw audio in an ID3 container: the type finder
    // outbids the ID3 finder on a tagged file named .zrq.
    EXPECT_NE(r.out.find("  audio #0: audio/x-zrq, streamversion=(int)" + std::to_string(recipe.version)),
              std::string::npos)
        << r.out;
  }
}

// The README's transcoding line: the tags go into the Vorbis comments, and
// without dither the 24-bit words arrive in the FLAC file unchanged.
TEST(Flac, TranscodingKeepsTheTagsAndTheWords) {
  REQUIRE_TOOL("gst-launch-1.0");
  REQUIRE_TOOL("metaflac");
  REQUIRE_TOOL("flac");
  TempDir dir;
  const std::string in = WriteTemp(dir, "song.zrq", gsttest::StreamWith({.version = 7}, kTag));
  const std::string flac = dir.file("song.flac");
  const RunResult r = RunTool("gst-launch-1.0", {"-q", "filesrc", "location=" + in, "!", "decodebin", "!",
                                                 "audioconvert", "dithering=none", "!", "flacenc", "!", "filesink",
                                                 "location=" + flac});
  ASSERT_EQ(r.status, 0) << r.err;

  const RunResult tags = RunTool("metaflac", {"--export-tags-to=-", flac});
  ASSERT_EQ(tags.status, 0) << tags.err;
  for (const char* line : {"TITLE=Caf\xc3\xa9 del Mar\n", "ARTIST=Bj\xc3\xb6rk\n", "ALBUM=Hom\xc3\xa9g\xc3\xa9nic\n",
                           "DATE=1997\n", "TRACKNUMBER=4\n", "GENRE=Pop\n", "COMMENT=a comment\n"})
    EXPECT_NE(tags.out.find(line), std::string::npos) << line << tags.out;

  const RunResult pcm = RunTool("flac", {"-d", "-s", "-c", "--force-raw-format", "--endian=little",
                                         "--sign=signed", flac});
  ASSERT_EQ(pcm.status, 0) << pcm.err;
  const std::vector<int32_t> words = CliWords(in).words;
  ASSERT_EQ(pcm.out.size(), 3 * words.size());
  size_t differ = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(pcm.out.data() + 3 * i);
    const int32_t sample = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24);
    differ += sample != words[i];
  }
  EXPECT_EQ(differ, 0u) << "of " << words.size() << " words";
}

// The README's conversion of a collection with GStreamer, run as written on a
// tree with a space in its names and a damaged stream: the good ones become
// FLAC files with their tags and words, the run says that one failed, and
// the damaged one's older FLAC file is not written over.
TEST(Recipe, ReadmeCollectionConversionRunsAsWritten) {
  REQUIRE_TOOL("gst-launch-1.0");
  REQUIRE_TOOL("metaflac");
  const std::string readme = ReadFileBytes(ZORVEX_SOURCE_DIR "/README.md");
  const size_t section = readme.find("\n## Playing and converting with GStreamer");
  ASSERT_NE(section, std::string::npos);
  const size_t at = readme.find("```sh\n", section);
  ASSERT_LT(at, readme.find("\n## ", section + 1)) << "no sh block in the section";
  const std::string recipe = readme.substr(at + 6, readme.find("```", at + 6) - at - 6);

  TempDir dir;
  std::filesystem::create_directories(dir.file("music/live set"));
  const std::string good[] = {"music/live set/first song.zrq", "music/b.zrq"};
  WriteFileBytes(dir.file(good[0]), gsttest::StreamWith({.version = 7}, kTag));
  WriteFileBytes(dir.file(good[1]), gsttest::StreamWith({.version = 6}, kTag));
  WriteFileBytes(dir.file("music/damaged.zrq"), gsttest::StreamWith({.version = 7}, std::nullopt, {{12, 2}}));
  // What an earlier conversion made of the damaged stream stays.
  WriteFileBytes(dir.file("music/damaged.zrq.flac"), "an older FLAC file");
  const RunResult r = RunProgram("/bin/sh", {"-c", recipe}, "", dir.path());
  EXPECT_EQ(r.status, 123) << "xargs says that one conversion failed\n" << r.err;
  EXPECT_NE(r.err.find("broken frame"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.file("music/damaged.zrq.flac")), "an older FLAC file");
  for (const std::string& name : good) {
    SCOPED_TRACE(name);
    const std::string flac = dir.file(name + ".flac");
    const RunResult tags = RunTool("metaflac", {"--export-tags-to=-", flac});
    ASSERT_EQ(tags.status, 0) << tags.err;
    EXPECT_NE(tags.out.find("TITLE=Caf\xc3\xa9 del Mar\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("TRACKNUMBER=4\n"), std::string::npos) << tags.out;
    const RunResult info = RunTool("metaflac", {"--show-total-samples", "--show-bps", flac});
    EXPECT_EQ(info.out, std::to_string(CliWords(dir.file(name)).words.size() / 2) + "\n24\n");
  }
}

// The README's encodebin line, run as written: an Ogg Vorbis file.
TEST(Recipe, ReadmeEncodebinLineRunsAsWritten) {
  REQUIRE_TOOL("gst-launch-1.0");
  REQUIRE_TOOL("gst-discoverer-1.0");
  const std::string readme = ReadFileBytes(ZORVEX_SOURCE_DIR "/README.md");
  const size_t at = readme.find("```\ngst-launch-1.0 encodebin name=e");
  ASSERT_NE(at, std::string::npos);
  const std::string line = readme.substr(at + 4, readme.find("```", at + 4) - at - 4);
  TempDir dir;
  WriteFileBytes(dir.file("song.zrq"), gsttest::EncodedStream({.version = 5, .blockSize = 3}));
  const RunResult r = RunProgram("/bin/sh", {"-c", line}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult info = RunTool("gst-discoverer-1.0", {dir.file("song.ogg")});
  EXPECT_NE(info.out.find("container #0: Ogg"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("audio #1: Vorbis"), std::string::npos) << info.out;
}

}  // namespace
