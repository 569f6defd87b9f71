// SPDX-License-Identifier: BSD-3-Clause
// The library's words against the command line's: every stream version and
// stereo coding with a table of option sets, in float, in reads of any size,
// and from callback sources that hand out one byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "api/api_support.h"
#include "stream_writer.h"

namespace {

using api::CliWords;
using api::SameWords;

const api::OptionSet kOptionSets[] = {
    {"Defaults", {}},
    {"Bits16", {"--bits", "16"}},
    {"Bits16Shaped", {"--bits", "16", "--shape"}},
    // The order matters: --bits after --dither sets the quantizer up again
    // with the factor the setting holds in single precision, the other way
    // round it keeps the factor as read.
    {"Dither07Bits12", {"--dither", "0.7", "--bits", "12"}},
    {"Bits12Dither07", {"--bits", "12", "--dither", "0.7"}},
    {"Scale05", {"--scale", "0.5"}},
    {"Scale3Clipping", {"--scale", "3"}},
    {"Clip", {"--clip"}},
    {"Bits32", {"--bits", "32"}},
};

class ApiWords : public ::testing::TestWithParam<std::tuple<api::StreamCase, api::OptionSet>> {};

TEST_P(ApiWords, EqualTheCommandLinesRawOutput) {
  const auto& [stream, options] = GetParam();
  const std::string& bytes = api::EncodedStream(stream);
  const api::CliDecode cli = CliWords(bytes, options.switches);
  ASSERT_EQ(cli.status, 0) << cli.err;
  ASSERT_FALSE(cli.words.empty());
  const api::Decoded lib = api::DecodeMemory(bytes, options.switches);
  EXPECT_EQ(lib.ending, 0) << zrq_strerror(int(lib.ending));
  EXPECT_TRUE(SameWords(cli.words, lib.words));
}

INSTANTIATE_TEST_SUITE_P(StreamsAndOptions, ApiWords,
                         ::testing::Combine(::testing::ValuesIn(api::AllStreamCases()),
                                            ::testing::ValuesIn(kOptionSets)),
                         [](const auto& info) {
                           return api::Name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The option sets must reach what they are named after: the scale of 3
// drives words into saturation, clipping prevention lowers the loud-peak
// stream's gain, and leaves the others alone.
TEST(ApiWordsOptionSets, ReachWhatTheyAreMeantFor) {
  const std::string& stream = api::EncodedStream({7, api::Coding::Plain});
  const api::Decoded loud = api::DecodeMemory(stream, {"--scale", "3"});
  size_t saturated = 0;
  for (int32_t w : loud.words) saturated += w == INT32_MAX || w == INT32_MIN;
  EXPECT_GT(saturated, 0u);

  const std::string& peak = api::EncodedStream({7, api::Coding::LoudPeak});
  EXPECT_FALSE(SameWords(api::DecodeMemory(peak).words, api::DecodeMemory(peak, {"--clip"}).words));
  EXPECT_TRUE(SameWords(api::DecodeMemory(stream).words, api::DecodeMemory(stream, {"--clip"}).words));
}

class ApiStreams : public ::testing::TestWithParam<api::StreamCase> {};

TEST_P(ApiStreams, FloatsAreTheWordsOverTwoToThe31) {
  const std::string& bytes = api::EncodedStream(GetParam());
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"--bits", "16", "--shape"}}) {
    SCOPED_TRACE(switches.empty() ? "defaults" : "16 bits, shaped");
    const api::Decoded words = api::DecodeMemory(bytes, switches);
    int error = 1;
    const api::Decoder d(zrq_open_memory(bytes.data(), bytes.size(), &error));
    ASSERT_TRUE(d) << zrq_strerror(error);
    ASSERT_EQ(api::ApplySwitches(d.get(), switches), ZRQ_OK);
    std::vector<float> floats(words.words.size() + 2);
    size_t got = 0;
    for (long n; (n = zrq_read_float(d.get(), floats.data() + got, 1000)) > 0;) {
      ASSERT_LE(n, 1000);
      got += 2 * size_t(n);
      ASSERT_LE(got, words.words.size());
    }
    ASSERT_EQ(got, words.words.size());
    size_t differences = 0;
    for (size_t i = 0; i < got; ++i) differences += floats[i] != float(double(words.words[i]) / 2147483648.0);
    EXPECT_EQ(differences, 0u);
  }
}

TEST_P(ApiStreams, ReadsOfAnySizeGiveTheSameWords) {
  const std::string& bytes = api::EncodedStream(GetParam());
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"--bits", "16", "--shape"}}) {
    SCOPED_TRACE(switches.empty() ? "defaults" : "16 bits, shaped");
    const api::CliDecode cli = CliWords(bytes, switches);
    ASSERT_EQ(cli.status, 0) << cli.err;
    for (size_t chunk : {1, 1000, 100000}) {
      SCOPED_TRACE(std::to_string(chunk) + " sample frames per read");
      const api::Decoded lib = api::DecodeMemory(bytes, switches, chunk);
      EXPECT_EQ(lib.ending, 0);
      EXPECT_TRUE(SameWords(cli.words, lib.words));
    }
  }
}

// A read writes the frames it returns and nothing beyond them (the library
// makes a whole frame's words in the caller's memory where they fit), in
// reads of a frame's 1152 sample frames and of sizes that leave part of a
// frame over, from the start and after a seek into the middle of a frame.
TEST_P(ApiStreams, ReadsWriteNothingBeyondTheFramesTheyReturn) {
  constexpr int32_t kUntouched = 0x7e5a3c1b;
  const std::string& bytes = api::EncodedStream(GetParam());
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"--bits", "16", "--shape"}}) {
    const api::CliDecode cli = CliWords(bytes, switches);
    ASSERT_EQ(cli.status, 0) << cli.err;
    for (const uint64_t start : {uint64_t{0}, uint64_t(cli.words.size() / 4 + 577)}) {
      for (const size_t chunk : {1152, 1153, 2311, 100000}) {
        SCOPED_TRACE(testing::Message() << (switches.empty() ? "defaults" : "16 bits, shaped") << ", from "
                                        << start << ", " << chunk << " sample frames per read");
        int error = 1;
        const api::Decoder d(zrq_open_memory(bytes.data(), bytes.size(), &error));
        ASSERT_TRUE(d) << zrq_strerror(error);
        ASSERT_EQ(api::ApplySwitches(d.get(), switches), ZRQ_OK);
        if (start != 0) {
          ASSERT_EQ(zrq_seek(d.get(), start), ZRQ_OK);
        }
        std::vector<int32_t> buffer(2 * chunk);
        std::vector<int32_t> words;
        size_t written = 0;
        for (;;) {
          std::fill(buffer.begin(), buffer.end(), kUntouched);
          const long n = zrq_read_s32(d.get(), buffer.data(), chunk);
          ASSERT_LE(n, long(chunk));
          if (n <= 0) break;
          written += size_t(std::count_if(buffer.begin() + 2 * n, buffer.end(), [](int32_t w) { return w != kUntouched; }));
          words.insert(words.end(), buffer.begin(), buffer.begin() + 2 * n);
        }
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(SameWords({cli.words.begin() + std::ptrdiff_t(2 * start), cli.words.end()}, words));
      }
    }
  }
}

// The stream with a tag.
std::string TaggedStream(const api::StreamCase& c) {
  zrq::StreamParams params = api::EncodedFrames(c).params;
  params.tag = zrq::TagData{"Callback", "Source", "Album", "2024", "one byte per read", 4, 17};
  return zrq::WriteStream(params, api::EncodedFrames(c).frames);
}

zrq_info MemoryInfo(const std::string& stream) {
  zrq_info info{};
  int error = 1;
  const api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
  EXPECT_TRUE(d) << zrq_strerror(error);
  if (d) {
    EXPECT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
  }
  return info;
}

// Read one byte per call: with a seek callback the library finds the tag,
// the average bitrate and the exact length as from memory; without one it
// has none of them and decodes as the command line does from a pipe.
TEST_P(ApiStreams, OneByteCallbackSourcesGiveTheSameWords) {
  const api::StreamCase c = GetParam();
  const std::string stream = TaggedStream(c);
  const api::CliDecode file = CliWords(stream);
  ASSERT_EQ(file.status, 0) << file.err;
  const api::CliDecode pipe = CliWords(stream, {}, true);
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  const zrq_info expected = MemoryInfo(stream);
  ASSERT_EQ(expected.has_tag, 1);

  for (bool withSeek : {true, false}) {
    SCOPED_TRACE(withSeek ? "with seek" : "without seek");
    api::ByteSource source{stream, 0, 1};
    int error = 1;
    const api::Decoder d = api::OpenSource(source, withSeek, &error);
    ASSERT_TRUE(d) << zrq_strerror(error);
    EXPECT_EQ(error, ZRQ_OK);
    zrq_info info;
    ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
    const api::Decoded lib = api::ReadToEnd(d.get(), 4096);
    EXPECT_EQ(lib.ending, 0);
    EXPECT_GT(source.reads, stream.size() / 2);
    EXPECT_EQ(info.frame_count, expected.frame_count);
    if (withSeek) {
      EXPECT_TRUE(SameWords(file.words, lib.words));
      EXPECT_EQ(info.has_tag, 1);
      EXPECT_STREQ(info.title, "Callback");
      EXPECT_EQ(info.bitrate_kbps, expected.bitrate_kbps);
      EXPECT_EQ(info.length, expected.length);
      EXPECT_EQ(info.length_exact, 1);
    } else {
      EXPECT_TRUE(SameWords(pipe.words, lib.words));
      EXPECT_EQ(info.has_tag, 0);
      EXPECT_EQ(info.genre, nullptr);
      EXPECT_EQ(api::ShownKbps(info.bitrate_kbps), api::ParseStreamLine(pipe.err).kbps);
      // Without the input's length only a header bitrate is known.
      EXPECT_EQ(info.bitrate_kbps, double(api::EncodedFrames(c).params.bitrate));
      // Without seek nothing can be counted ahead: SV4/SV5 give what their
      // header promises, SV6/SV7 (whose last frame's count is at the end)
      // whole frames; neither knows of damage further on.
      EXPECT_EQ(info.length_exact, 0);
      EXPECT_EQ(info.length, c.version < 6 ? expected.length : uint64_t(info.frame_count) * 1152);
      EXPECT_GE(info.length, lib.words.size() / 2);
    }
  }
  EXPECT_TRUE(SameWords(file.words, pipe.words));
}

// A stream that starts further into the source (where the source stands when
// it is opened) decodes, and is described, as the same stream on its own: the
// average bitrate is over the stream's audio data, not over the bytes before
// it.
TEST_P(ApiStreams, CallbackStreamsStartWhereTheSourceStands) {
  const std::string stream = TaggedStream(GetParam());
  const zrq_info expected = MemoryInfo(stream);
  const std::string prefix(1000, 'x');
  api::ByteSource source{prefix + stream, prefix.size()};
  int error = 1;
  const api::Decoder d = api::OpenSource(source, true, &error);
  ASSERT_TRUE(d) << zrq_strerror(error);
  zrq_info info;
  ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
  EXPECT_EQ(info.has_tag, 1);
  EXPECT_EQ(info.length, expected.length);
  EXPECT_EQ(info.bitrate_kbps, expected.bitrate_kbps);
  EXPECT_TRUE(SameWords(api::DecodeMemory(stream).words, api::ReadToEnd(d.get()).words));
}

INSTANTIATE_TEST_SUITE_P(Streams, ApiStreams, ::testing::ValuesIn(api::AllStreamCases()),
                         [](const auto& info) { return api::Name(info.param); });

}  // namespace
