// SPDX-License-Identifier: BSD-3-Clause
// The API's edges: option values it refuses (and that then leave the option
// as it was), options after decoding began, null arguments, opening files,
// the error texts and the version string.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "support/run_binary.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

api::Decoder Open(const std::string& stream) {
  int error = 1;
  api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
  EXPECT_TRUE(d) << zrq_strerror(error);
  return d;
}

const std::string& Stream() { return api::EncodedStream({7, api::Coding::MidSide}); }

TEST(ApiOptions, RefusedValuesGiveEinvalAndLeaveTheOptionAsItWas) {
  const struct {
    int option;
    double value;
  } refused[] = {
      {0, 1.0},  {6, 1.0},  {-1, 1.0}, {1000, 0.0},  // no such option
      {ZRQ_OPT_BITS, 0.0},   {ZRQ_OPT_BITS, 33.0},  {ZRQ_OPT_BITS, -16.0}, {ZRQ_OPT_BITS, 16.5},
      {ZRQ_OPT_BITS, kNan},  {ZRQ_OPT_BITS, kInf},  {ZRQ_OPT_BITS, 4294967312.0},
      {ZRQ_OPT_CLIP, 2.0},   {ZRQ_OPT_CLIP, 0.5},   {ZRQ_OPT_CLIP, -1.0}, {ZRQ_OPT_CLIP, kNan},
      {ZRQ_OPT_SHAPE, 2.0},  {ZRQ_OPT_SHAPE, 0.5},  {ZRQ_OPT_SHAPE, kNan},
      // Gains and dither factors that are no finite number in single
      // precision, where the decoder keeps them.
      {ZRQ_OPT_SCALE, kNan}, {ZRQ_OPT_SCALE, kInf}, {ZRQ_OPT_SCALE, -kInf}, {ZRQ_OPT_SCALE, 1e39},
      {ZRQ_OPT_DITHER, kNan}, {ZRQ_OPT_DITHER, kInf}, {ZRQ_OPT_DITHER, -kInf}, {ZRQ_OPT_DITHER, -1e39},
  };
  // Each refusal comes after valid settings of 16 bits with shaping: the
  // decode must still be that of those settings.
  const std::vector<int32_t> expected = api::CliWords(Stream(), {"--bits", "16", "--shape"}).words;
  ASSERT_FALSE(expected.empty());
  for (const auto& r : refused) {
    SCOPED_TRACE("option " + std::to_string(r.option) + " = " + std::to_string(r.value));
    const api::Decoder d = Open(Stream());
    ASSERT_EQ(zrq_set_option(d.get(), ZRQ_OPT_BITS, 16), ZRQ_OK);
    ASSERT_EQ(zrq_set_option(d.get(), ZRQ_OPT_SHAPE, 1), ZRQ_OK);
    EXPECT_EQ(zrq_set_option(d.get(), r.option, r.value), ZRQ_EINVAL);
    EXPECT_TRUE(api::SameWords(expected, api::ReadToEnd(d.get()).words));
  }
}

// Values at the edges of their ranges are taken, and give the words of the
// command line's switch with the same value. Each comes after 16 bits, where
// the automatic dither is not 0 and shaping changes the words, on a stream
// whose peak level makes clipping prevention act; the words must differ from
// those of 16 bits alone, unless the value is the default.
TEST(ApiOptions, ValuesAtTheEdgesOfTheirRangesGiveTheSwitchesWords) {
  const struct {
    int option;
    double value;
    std::vector<std::string> switches;  // the command line's for the same value
    bool isTheDefault;
  } taken[] = {
      {ZRQ_OPT_BITS, 1.0, {"--bits", "1"}, false},
      {ZRQ_OPT_BITS, 32.0, {"--bits", "32"}, false},
      {ZRQ_OPT_CLIP, 0.0, {"--noclip"}, true},
      {ZRQ_OPT_CLIP, 1.0, {"--clip"}, false},
      {ZRQ_OPT_SHAPE, 0.0, {}, true},
      {ZRQ_OPT_SHAPE, 1.0, {"--shape"}, false},
      {ZRQ_OPT_SCALE, 0.0, {"--scale", "0"}, false},
      {ZRQ_OPT_SCALE, -1.0, {"--scale", "-1"}, false},
      {ZRQ_OPT_SCALE, 1e30, {"--scale", "1e30"}, false},
      {ZRQ_OPT_DITHER, -1.0, {"--dither", "-1"}, true},  // automatic
      {ZRQ_OPT_DITHER, 0.0, {"--dither", "0"}, false},
      {ZRQ_OPT_DITHER, 1.7, {"--dither", "1.7"}, false},
      // The largest finite floats.
      {ZRQ_OPT_SCALE, 3.4028234663852886e38, {"--scale", "3.4028234663852886e38"}, false},
      {ZRQ_OPT_DITHER, -3.4028234663852886e38, {"--dither", "-3.4028234663852886e38"}, true},  // negative: automatic
  };
  const std::string& stream = api::EncodedStream({7, api::Coding::LoudPeak});
  const std::vector<std::string> base = {"--bits", "16"};
  const api::CliDecode plain = api::CliWords(stream, base);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.words.empty());
  for (const auto& t : taken) {
    std::string line = "--bits 16";
    for (const std::string& s : t.switches) line += " " + s;
    SCOPED_TRACE(line);
    std::vector<std::string> switches = base;
    switches.insert(switches.end(), t.switches.begin(), t.switches.end());
    const api::CliDecode cli = api::CliWords(stream, switches);
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(cli.words == plain.words, t.isTheDefault);

    const api::Decoder d = Open(stream);
    ASSERT_EQ(zrq_set_option(d.get(), ZRQ_OPT_BITS, 16), ZRQ_OK);
    EXPECT_EQ(zrq_set_option(d.get(), t.option, t.value), ZRQ_OK) << t.option << " = " << t.value;
    const api::Decoded lib = api::ReadToEnd(d.get());
    EXPECT_EQ(lib.ending, 0) << zrq_strerror(int(lib.ending));
    EXPECT_TRUE(api::SameWords(cli.words, lib.words));
  }
}

// Once the first read or seek has started the decode, options are refused
// and the decode goes on with the settings it started with.
TEST(ApiOptions, OptionsAfterTheFirstReadOrSeekGiveEstate) {
  const std::vector<int32_t> whole = api::DecodeMemory(Stream()).words;
  enum class First { Read, Seek, SeekWithoutCallback };
  for (First first : {First::Read, First::Seek, First::SeekWithoutCallback}) {
    SCOPED_TRACE(first == First::Read ? "after the first read"
                 : first == First::Seek ? "after the first seek"
                                        : "after the first seek without a seek callback");
    api::ByteSource source{Stream()};
    int error = 1;
    const api::Decoder d =
        first == First::Read ? Open(Stream()) : api::OpenSource(source, first == First::Seek, &error);
    ASSERT_TRUE(d);
    std::vector<int32_t> words(2 * 100);
    if (first == First::Read) {
      ASSERT_EQ(zrq_read_s32(d.get(), words.data(), 100), 100);
    } else {
      ASSERT_EQ(zrq_seek(d.get(), 100), ZRQ_OK);
      words.assign(whole.begin(), whole.begin() + 200);
    }
    EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_BITS, 16), ZRQ_ESTATE);
    EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_SHAPE, 1), ZRQ_ESTATE);
    EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_SCALE, 0.5), ZRQ_ESTATE);
    EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_CLIP, 1), ZRQ_ESTATE);
    EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_DITHER, 1), ZRQ_ESTATE);
    const std::vector<int32_t> rest = api::ReadToEnd(d.get()).words;
    words.insert(words.end(), rest.begin(), rest.end());
    EXPECT_TRUE(api::SameWords(whole, words));
  }
}

TEST(ApiArguments, NullArgumentsGiveEinval) {
  const api::Decoder d = Open(Stream());
  zrq_info info;
  int32_t words[2];
  float floats[2];
  EXPECT_EQ(zrq_set_option(nullptr, ZRQ_OPT_BITS, 16), ZRQ_EINVAL);
  EXPECT_EQ(zrq_get_info(nullptr, &info), ZRQ_EINVAL);
  EXPECT_EQ(zrq_get_info(d.get(), nullptr), ZRQ_EINVAL);
  EXPECT_EQ(zrq_read_s32(nullptr, words, 1), ZRQ_EINVAL);
  EXPECT_EQ(zrq_read_float(nullptr, floats, 1), ZRQ_EINVAL);
  EXPECT_EQ(zrq_read_s32(d.get(), nullptr, 1), ZRQ_EINVAL);
  EXPECT_EQ(zrq_read_float(d.get(), nullptr, 1), ZRQ_EINVAL);
  EXPECT_EQ(zrq_seek(nullptr, 0), ZRQ_EINVAL);
  EXPECT_EQ(zrq_tell(nullptr), 0u);
  zrq_close(nullptr);

  int error = 1;
  EXPECT_EQ(zrq_open_file(nullptr, &error), nullptr);
  EXPECT_EQ(error, ZRQ_EINVAL);
  error = 1;
  EXPECT_EQ(zrq_open_memory(nullptr, 10, &error), nullptr);
  EXPECT_EQ(error, ZRQ_EINVAL);
  error = 1;
  EXPECT_EQ(zrq_open_callbacks(nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, ZRQ_EINVAL);
  const zrq_io noRead{nullptr, nullptr};
  error = 1;
  EXPECT_EQ(zrq_open_callbacks(&noRead, nullptr, &error), nullptr);
  EXPECT_EQ(error, ZRQ_EINVAL);
  // The error pointer itself may be null.
  const api::Decoder quiet(zrq_open_memory(Stream().data(), Stream().size(), nullptr));
  EXPECT_TRUE(quiet);
  EXPECT_EQ(zrq_open_memory("", 0, nullptr), nullptr);

  // A read of nothing needs no buffer, and the decode is not disturbed.
  EXPECT_EQ(zrq_read_s32(d.get(), nullptr, 0), 0);
  EXPECT_EQ(zrq_read_float(d.get(), nullptr, 0), 0);
  EXPECT_TRUE(api::SameWords(api::DecodeMemory(Stream()).words, api::ReadToEnd(d.get()).words));
}

TEST(ApiOpenFile, DecodesAsFromMemoryAndReportsMissingFiles) {
  TempDir dir;
  WriteFileBytes(dir.file("in.zrq"), Stream());
  int error = 1;
  const api::Decoder d(zrq_open_file(dir.file("in.zrq").c_str(), &error));
  ASSERT_TRUE(d) << zrq_strerror(error);
  EXPECT_EQ(error, ZRQ_OK);
  EXPECT_TRUE(api::SameWords(api::CliWords(Stream()).words, api::ReadToEnd(d.get()).words));
  ASSERT_EQ(zrq_seek(d.get(), 2000), ZRQ_OK);
  EXPECT_TRUE(api::SameWords(api::From(api::DecodeMemory(Stream()).words, 2000), api::ReadToEnd(d.get()).words));

  error = 1;
  errno = 0;
  EXPECT_EQ(zrq_open_file(dir.file("missing.zrq").c_str(), &error), nullptr);
  EXPECT_EQ(error, ZRQ_EOPEN);
  EXPECT_EQ(errno, ENOENT);
  // A directory opens on most systems, but holds no stream.
  error = 1;
  errno = 0;
  EXPECT_EQ(zrq_open_file(dir.path().c_str(), &error), nullptr);
  EXPECT_EQ(error, ZRQ_EOPEN);
  EXPECT_EQ(errno, EISDIR);
  WriteFileBytes(dir.file("empty.zrq"), "");
  EXPECT_EQ(zrq_open_file(dir.file("empty.zrq").c_str(), &error), nullptr);
  EXPECT_EQ(error, ZRQ_EFORMAT);
}

TEST(ApiText, EveryErrorCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (int code = ZRQ_OK; code >= ZRQ_ESTATE; --code) {
    const char* text = zrq_strerror(code);
    ASSERT_NE(text, nullptr) << code;
    EXPECT_GT(std::string(text).size(), 5u) << code;
    EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
  }
  // Codes that do not exist get a text too, one no real code has.
  for (int code : {1, ZRQ_ESTATE - 1, -1000}) {
    ASSERT_NE(zrq_strerror(code), nullptr);
    EXPECT_EQ(texts.count(zrq_strerror(code)), 0u) << code;
  }
}

TEST(ApiText, VersionIsMajorMinorPatch) {
  const char* version = zrq_version();
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(std::regex_match(version, std::regex("(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)"))) << version;
  // The header's macros name the library they came with, and the build's
  // version (that of the SONAME, the pkg-config file and the CMake package).
  EXPECT_STREQ(version, ZORVEX_VERSION_STRING);
  EXPECT_EQ(std::string(version), std::to_string(ZORVEX_VERSION_MAJOR) + "." + std::to_string(ZORVEX_VERSION_MINOR) +
                                      "." + std::to_string(ZORVEX_VERSION_PATCH));
  EXPECT_STREQ(version, ZORVEX_PROJECT_VERSION);
}

}  // namespace
