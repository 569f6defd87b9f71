// SPDX-License-Identifier: BSD-3-Clause
// zrq_seek against the whole decode: from every position of a table (frame
// starts, the filter's reach into a frame, the flush pass after the last
// frame, the end and beyond) reading to the end gives the whole decode's
// words from there on, dither included, and zrq_tell follows. A source
// without seek goes forward by decoding, and refuses to go back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/api_support.h"

namespace {

using api::SameWords;

constexpr uint32_t kFrame = 1152;
constexpr uint32_t kDelay = 481;  // output position p is decoded sample p + 481

struct Position {
  std::string what;
  uint64_t frame;
};

// Frame k's samples start at output position 1152 k - 481; its first 480
// samples are made partly from the frame before.
std::vector<Position> Positions(const zrq_info& info) {
  const uint64_t length = info.length;
  const uint64_t frame2 = 2 * kFrame - kDelay, frame3 = 3 * kFrame - kDelay;
  const uint64_t lastFrame = uint64_t(info.frame_count - 1) * kFrame - kDelay;
  std::vector<Position> p = {
      {"the start", 0},
      {"inside the first frame", 100},
      {"the second frame's start", kFrame - kDelay},
      {"inside the first 480 samples of the third frame", frame2 + 100},
      {"the third frame's sample 479", frame2 + 479},
      {"the third frame's sample 480", frame2 + 480},
      {"just before the fourth frame", frame3 - 1},
      {"the fourth frame's start", frame3},
      {"300 samples into the last frame", lastFrame + 300},
      {"the last sample", length - 1},
      {"exactly the length", length},
      {"one beyond the end", length + 1},
      {"far beyond the end", length + 100000},
      {"beyond any 32-bit count", uint64_t(1) << 40},
  };
  // SV6/SV7 decodes end with the samples the filter still holds after the
  // last frame.
  if (length > lastFrame + kFrame) p.push_back({"the last frame's tail (flush pass)", lastFrame + kFrame + 10});
  return p;
}

zrq_info InfoOf(zrq_decoder* d) {
  zrq_info info{};
  EXPECT_EQ(zrq_get_info(d, &info), ZRQ_OK);
  return info;
}

// Reads to the end in reads of 1000 sample frames, checking that zrq_tell
// moves with every read.
std::vector<int32_t> ReadFollowingTell(zrq_decoder* d) {
  std::vector<int32_t> words;
  std::vector<int32_t> buffer(2000);
  uint64_t at = zrq_tell(d);
  for (long n; (n = zrq_read_s32(d, buffer.data(), 1000)) > 0;) {
    words.insert(words.end(), buffer.begin(), buffer.begin() + 2 * n);
    at += uint64_t(n);
    EXPECT_EQ(zrq_tell(d), at);
  }
  return words;
}

// What a decode carries from sample to sample besides the signal: the
// dither generator, which a seek takes to where a whole decode has it, and
// the noise shaper's error history, which a seek starts afresh (a whole
// decode's depends on every sample before).
const api::OptionSet kSeekOptions[] = {
    {"Defaults", {}},
    {"Bits16", {"--bits", "16"}},
    {"Shaped", {"--shape"}},
    {"Bits16Shaped", {"--bits", "16", "--shape"}},
};

class ApiSeek : public ::testing::TestWithParam<std::tuple<api::StreamCase, api::OptionSet>> {};

bool Shaped(const std::vector<std::string>& switches) {
  return std::find(switches.begin(), switches.end(), "--shape") != switches.end();
}

// From every position, a decoder that has just been opened and one that has
// read to the end before give the same words: nothing of what was decoded
// before the seek shows after it. Those are the whole decode's from there,
// but for the shaped noise, which starts afresh (from the start, the whole
// decode's too).
TEST_P(ApiSeek, ReadingFromAPositionEqualsTheWholeDecodeFromThere) {
  const std::string& stream = api::EncodedStream(std::get<0>(GetParam()));
  const std::vector<std::string>& switches = std::get<1>(GetParam()).switches;
  const std::vector<int32_t> whole = api::DecodeMemory(stream, switches).words;
  const bool shaped = Shaped(switches);

  int error = 1;
  const api::Decoder reused(zrq_open_memory(stream.data(), stream.size(), &error));
  ASSERT_TRUE(reused);
  ASSERT_EQ(api::ApplySwitches(reused.get(), switches), ZRQ_OK);
  const zrq_info info = InfoOf(reused.get());
  ASSERT_EQ(info.length, whole.size() / 2);
  std::vector<Position> positions = Positions(info);
  // The reused decoder goes from the end of one read to the next position,
  // backwards through the stream.
  std::sort(positions.begin(), positions.end(), [](const Position& a, const Position& b) { return a.frame > b.frame; });
  for (const Position& p : positions) {
    SCOPED_TRACE("seek to " + p.what + " (" + std::to_string(p.frame) + ")");
    const api::Decoder fresh(zrq_open_memory(stream.data(), stream.size(), &error));
    ASSERT_TRUE(fresh);
    ASSERT_EQ(api::ApplySwitches(fresh.get(), switches), ZRQ_OK);
    std::vector<int32_t> afresh;
    for (zrq_decoder* d : {fresh.get(), reused.get()}) {
      SCOPED_TRACE(d == fresh.get() ? "fresh decoder" : "decoder read to the end before");
      ASSERT_EQ(zrq_seek(d, p.frame), ZRQ_OK);
      EXPECT_EQ(zrq_tell(d), p.frame);
      const std::vector<int32_t> words = ReadFollowingTell(d);
      if (d == fresh.get()) afresh = words;
      EXPECT_TRUE(SameWords(shaped && p.frame != 0 ? afresh : api::From(whole, p.frame), words));
      EXPECT_EQ(words.size(), api::From(whole, p.frame).size());
      EXPECT_EQ(zrq_tell(d), std::max(p.frame, info.length));
    }
  }
}

// Without a seek callback: forward seeks, from the start or after a read,
// decode and drop what lies between; going back is refused and leaves the
// position where it was.
TEST_P(ApiSeek, WithoutSeekOnlyForwardSeeksWork) {
  const std::string& stream = api::EncodedStream(std::get<0>(GetParam()));
  const std::vector<std::string>& switches = std::get<1>(GetParam()).switches;
  const std::vector<int32_t> whole = api::DecodeMemory(stream, switches).words;
  int error = 1;
  const api::Decoder memory(zrq_open_memory(stream.data(), stream.size(), &error));
  ASSERT_TRUE(memory);
  zrq_info info = InfoOf(memory.get());
  for (const Position& p : Positions(info)) {
    SCOPED_TRACE("seek to " + p.what + " (" + std::to_string(p.frame) + ")");
    for (uint64_t readFirst : {uint64_t(0), uint64_t(50)}) {
      if (readFirst > p.frame) continue;
      SCOPED_TRACE(std::to_string(readFirst) + " sample frames read before");
      api::ByteSource source{stream};
      const api::Decoder d = api::OpenSource(source, false, &error);
      ASSERT_TRUE(d) << zrq_strerror(error);
      ASSERT_EQ(api::ApplySwitches(d.get(), switches), ZRQ_OK);
      std::vector<int32_t> words(2 * readFirst);
      ASSERT_EQ(zrq_read_s32(d.get(), words.data(), readFirst), long(readFirst));
      EXPECT_TRUE(SameWords(std::vector<int32_t>(whole.begin(), whole.begin() + words.size()), words));
      ASSERT_EQ(zrq_seek(d.get(), p.frame), ZRQ_OK);
      EXPECT_EQ(zrq_tell(d.get()), p.frame);
      EXPECT_TRUE(SameWords(api::From(whole, p.frame), ReadFollowingTell(d.get())));
      const uint64_t end = std::max(p.frame, info.length);
      EXPECT_EQ(zrq_tell(d.get()), end);
      if (end > 0) {
        EXPECT_EQ(zrq_seek(d.get(), end - 1), ZRQ_ESEEK);
        EXPECT_EQ(zrq_seek(d.get(), 0), ZRQ_ESEEK);
        EXPECT_EQ(zrq_tell(d.get()), end);
      }
    }
  }
}

// Positions so large that adding the filter's delay to them leaves the
// 64-bit range lie beyond the end like any other.
TEST(ApiSeekRange, PositionsAtTheTopOfTheRangeLieBeyondTheEnd) {
  const std::string& stream = api::EncodedStream({7, api::Coding::Plain});
  int error = 1;
  const api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
  ASSERT_TRUE(d);
  int32_t words[2 * 100];
  for (uint64_t frame : {UINT64_MAX, UINT64_MAX - 100, UINT64_MAX - 480, UINT64_MAX - 481, UINT64_MAX - 482,
                         (uint64_t(1) << 63) + 5}) {
    SCOPED_TRACE("seek to " + std::to_string(frame));
    ASSERT_EQ(zrq_seek(d.get(), frame), ZRQ_OK);
    EXPECT_EQ(zrq_read_s32(d.get(), words, 100), 0);
    EXPECT_EQ(zrq_tell(d.get()), frame);
  }
}

INSTANTIATE_TEST_SUITE_P(StreamsAndOptions, ApiSeek,
                         ::testing::Combine(::testing::ValuesIn(api::AllStreamCases()),
                                            ::testing::ValuesIn(kSeekOptions)),
                         [](const auto& info) {
                           return api::Name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
