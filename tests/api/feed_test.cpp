// SPDX-License-Identifier: BSD-3-Clause
// Push decoding: a decoder fed its stream in pieces gives the words of a
// memory decode of the same bytes, however the pieces are cut, and ends where
// the memory decode ends; it asks for more input where it needs it, and only
// then.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "api/api_support.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"

namespace {

using api::SameWords;

// Bytes the C library's allocator has handed out and not taken back.
size_t BytesInUse() {
#ifdef _WIN32
  _HEAPINFO entry = {};
  size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  return used;
#else
  return mallinfo2().uordblks;
#endif
}

const api::FeedPlan kPlans[] = {
    {1}, {7}, {4096}, {0, 1}, {0, 2, 333}, {SIZE_MAX},
};

const api::OptionSet kOptionSets[] = {
    {"Defaults", {}},
    {"Bits16Shaped", {"--bits", "16", "--shape"}},
    {"Scale3Dither07", {"--scale", "3", "--dither", "0.7"}},
};

class FeedWords : public ::testing::TestWithParam<std::tuple<api::StreamCase, api::OptionSet>> {};

TEST_P(FeedWords, EqualTheMemoryDecodeForEveryWayOfCuttingTheStream) {
  const auto& [stream, options] = GetParam();
  const std::string& bytes = api::EncodedStream(stream);
  const api::Decoded memory = api::DecodeMemory(bytes, options.switches);
  ASSERT_EQ(memory.ending, 0);
  ASSERT_FALSE(memory.words.empty());
  for (const api::FeedPlan& plan : kPlans) {
    SCOPED_TRACE(::testing::PrintToString(plan));
    const api::Decoded fed = api::DecodeFed(bytes, options.switches, plan);
    EXPECT_EQ(fed.ending, 0) << zrq_strerror(int(fed.ending));
    EXPECT_TRUE(SameWords(memory.words, fed.words));
  }
}

INSTANTIATE_TEST_SUITE_P(StreamsAndOptions, FeedWords,
                         ::testing::Combine(::testing::ValuesIn(api::AllStreamCases()),
                                            ::testing::ValuesIn(kOptionSets)),
                         [](const auto& info) {
                           return api::Name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Streams longer than the reader's 64 KiB ring, so that the fills a fed
// decoder cannot finish at once wait for the input across many refills.
struct LongStream {
  const char* name;
  std::string bytes;
};

// A music-like signal of 60 frames coded finely: frames of every size.
std::string LongPcmStream(int version, uint32_t blockSize) {
  const zrq::StereoSignal signal = zrq::MakeMusicLike(59 * 1152 + 300, 5);
  zrq::PcmEncodeOptions o;
  o.version = version;
  o.snrDb = 90.0;
  o.midSide = true;
  o.blockSize = blockSize;
  return zrq::EncodePcm(signal.left, signal.right, o);
}

// Frames as long as frames get: all 32 bands in both channels in the widest
// classes (band 0's class is a 4-bit field, at most 15; the bands above it
// take 17, 16 bits a sample). A fed decoder decodes a frame as soon as it
// holds what the longest frame could read, so with these fed byte by byte
// every frame is decoded with little more than its own bits at hand.
std::string WidestFrames() {
  zrq::StreamParams p;
  p.headerMaxBand = 31;
  std::vector<zrq::FrameData> frames(30);
  uint32_t x = 3;
  for (zrq::FrameData& f : frames)
    for (int b = 0; b < 32; ++b) {
      f.classL[b] = f.classR[b] = b == 0 ? 15 : 17;
      const int32_t level = b == 0 ? 8191 : 32767;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(10 + b);
      for (int i = 0; i < 36; ++i) {
        x = x * 1664525u + 1013904223u;
        f.smpL[b][i] = int32_t((x >> 8) % uint32_t(2 * level + 1)) - level;
        x = x * 1664525u + 1013904223u;
        f.smpR[b][i] = int32_t((x >> 8) % uint32_t(2 * level + 1)) - level;
      }
    }
  return zrq::WriteStream(p, frames);
}

const std::vector<LongStream>& LongStreams() {
  static const std::vector<LongStream> streams = {
      {"SV7", LongPcmStream(7, 1)},
      {"SV6", LongPcmStream(6, 1)},
      {"SV5_Blocks3", LongPcmStream(5, 3)},
      {"SV4", LongPcmStream(4, 1)},
      {"SV7_WidestFrames", WidestFrames()},
  };
  return streams;
}

TEST(FeedLongStreams, EqualTheMemoryDecodeAcrossTheRingsRefills) {
  for (const LongStream& stream : LongStreams()) {
    SCOPED_TRACE(stream.name);
    ASSERT_GT(stream.bytes.size(), size_t(2 * 65536));
    const api::Decoded memory = api::DecodeMemory(stream.bytes);
    ASSERT_EQ(memory.ending, 0);
    for (const api::FeedPlan& plan : {api::FeedPlan{1}, api::FeedPlan{4096, 0, 1000}, api::FeedPlan{0, 9},
                                      api::FeedPlan{70000}, api::FeedPlan{SIZE_MAX}}) {
      SCOPED_TRACE(::testing::PrintToString(plan));
      const api::Decoded fed = api::DecodeFed(stream.bytes, {"--bits", "16", "--shape"}, plan);
      EXPECT_EQ(fed.ending, 0) << zrq_strerror(int(fed.ending));
      EXPECT_TRUE(SameWords(api::DecodeMemory(stream.bytes, {"--bits", "16", "--shape"}).words, fed.words));
    }
  }
}

// A 128-byte block in the form of the trailing tag.
std::string TagBlock() {
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAGA Title", 10);
  return tag;
}

// The bit after each frame of an SV7 stream with a length field before every
// frame, read from those fields: the header takes 200 bits, each field 20
// bits and holds the size of the frame after it, in bits. The stream is
// 32-bit little-endian words, each read from its top bit down.
std::vector<uint64_t> Sv7FrameEnds(const std::string& stream) {
  auto bits = [&](uint64_t at, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++at) {
      const size_t byte = size_t(at / 32 * 4 + 3 - at % 32 / 8);
      value = value << 1 | ((uint8_t(stream[byte]) >> (7 - at % 8)) & 1u);
    }
    return value;
  };
  std::vector<uint64_t> ends;
  for (uint64_t at = 200; at + 20 <= 8 * uint64_t(stream.size());) {
    at += 20 + bits(at, 20);
    if (at > 8 * uint64_t(stream.size())) break;
    ends.push_back(at);
  }
  return ends;
}

// Cut streams end where the memory decode of the same bytes ends, with the
// same frames before: inside the header, inside a frame, inside the last
// frame's count, and cut short with a tag still behind the cut, which is no
// stream data (a frame that reaches into it is cut off). The frame a cut 40
// bytes before its end leaves unfinished would end inside the tag's 128
// bytes: taken for stream data, they would finish it (as a broken frame).
TEST(FeedLongStreams, CutStreamsEndAsTheirMemoryDecodeDoes) {
  const std::string& whole = LongStreams()[0].bytes;
  const std::vector<uint64_t> ends = Sv7FrameEnds(whole);
  ASSERT_EQ(ends.size(), 60u);
  const size_t intoTheTag = size_t(ends[40] / 32 * 4) - 40;
  std::vector<std::pair<std::string, std::string>> cuts;
  for (const size_t size : {size_t(20), size_t(300), size_t(65536), size_t(100003), whole.size() - 2})
    cuts.emplace_back("cut at " + std::to_string(size), whole.substr(0, size));
  cuts.emplace_back("cut at 90001, then a tag", whole.substr(0, 90001) + TagBlock());
  cuts.emplace_back("whole, then a tag", whole + TagBlock());
  cuts.emplace_back("cut 40 bytes before frame 40 ends, then a tag", whole.substr(0, intoTheTag) + TagBlock());
  for (const auto& [name, bytes] : cuts) {
    SCOPED_TRACE(name);
    const api::Decoded memory = api::DecodeMemory(bytes);
    for (const api::FeedPlan& plan : {api::FeedPlan{1}, api::FeedPlan{SIZE_MAX}, api::FeedPlan{0, 4}}) {
      SCOPED_TRACE(::testing::PrintToString(plan));
      const api::Decoded fed = api::DecodeFed(bytes, {}, plan);
      EXPECT_EQ(fed.ending, memory.ending) << zrq_strerror(int(fed.ending));
      EXPECT_TRUE(SameWords(memory.words, fed.words));
    }
  }
  // The cuts reach what they are meant to.
  EXPECT_EQ(api::DecodeMemory(cuts[0].second).ending, ZRQ_EFORMAT);
  EXPECT_EQ(api::DecodeMemory(cuts[2].second).ending, ZRQ_ETRUNCATED);
  EXPECT_EQ(api::DecodeMemory(cuts[5].second).ending, ZRQ_ETRUNCATED);
  EXPECT_EQ(api::DecodeMemory(cuts[6].second).ending, 0);
  const api::Decoded beforeTheTag = api::DecodeMemory(cuts[7].second);
  EXPECT_EQ(beforeTheTag.ending, ZRQ_ETRUNCATED);
  // The frames before frame 40, as the first 40 frames decode: frame 0 gives
  // 1152 - 481 sample frames, each after it 1152.
  EXPECT_EQ(beforeTheTag.words.size(), 2u * (40 * 1152 - 481));
}

TEST(FeedDamage, ABrokenFrameEndsTheStreamAfterTheSameGoodFrames) {
  const zrq::EncodedPcm& encoded = api::EncodedFrames({7, api::Coding::Plain});
  zrq::StreamParams params = encoded.params;
  params.lengthFieldDelta = {{3, 5}};
  const std::string bytes = zrq::WriteStream(params, encoded.frames);
  const api::Decoded memory = api::DecodeMemory(bytes);
  ASSERT_EQ(memory.ending, ZRQ_EBROKEN);
  for (const api::FeedPlan& plan : {api::FeedPlan{1}, api::FeedPlan{SIZE_MAX}}) {
    const api::Decoded fed = api::DecodeFed(bytes, {}, plan);
    EXPECT_EQ(fed.ending, ZRQ_EBROKEN);
    EXPECT_TRUE(SameWords(memory.words, fed.words));
  }
}

// Headers the decoder refuses: the verdict comes as soon as the longest
// header has arrived (or the end, for less), from the feed that completes it
// and from every call after it.
TEST(FeedHeader, ARejectedHeaderIsReportedByEveryCallAfterIt) {
  zrq::StreamParams wideBand;
  wideBand.headerMaxBand = 40;
  zrq::StreamParams noBlocks;
  noBlocks.version = 5;
  noBlocks.blockSize = 0;
  const std::string riff = "RIFF" + std::string(4, '\x24') + "WAVEfmt " + std::string(40, '\x01');
  struct Case {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"a WAVE file", riff, ZRQ_EFORMAT},
      {"a band limit above 31", zrq::WriteStream(wideBand, std::vector<zrq::FrameData>(2)), ZRQ_EHEADER},
      {"no frames per length field", zrq::WriteStream(noBlocks, std::vector<zrq::FrameData>(2)), ZRQ_EHEADER},
      {"less than a header", api::EncodedStream({7, api::Coding::Plain}).substr(0, 20), ZRQ_EFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(api::DecodeMemory(c.bytes).ending, c.error);
    int error = 1;
    const api::Decoder d(zrq_open_feed(&error));
    ASSERT_TRUE(d);
    zrq_info info;
    int32_t words[8];
    int verdict = ZRQ_OK;
    size_t fed = 0;
    while (fed < c.bytes.size() && verdict == ZRQ_OK) {
      EXPECT_EQ(zrq_get_info(d.get(), &info), ZRQ_EAGAIN);
      EXPECT_EQ(zrq_read_s32(d.get(), words, 4), ZRQ_EAGAIN);
      verdict = zrq_feed(d.get(), c.bytes.data() + fed, 1);
      ++fed;
    }
    const bool atTheEnd = verdict == ZRQ_OK;
    if (atTheEnd) verdict = zrq_feed_end(d.get());
    EXPECT_EQ(verdict, c.error);
    // No later than the longest header, unless the input is shorter.
    EXPECT_LE(fed, c.bytes.size() < 28 ? c.bytes.size() : size_t(28));
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(zrq_get_info(d.get(), &info), c.error);
      EXPECT_EQ(zrq_read_s32(d.get(), words, 4), c.error);
      EXPECT_EQ(zrq_read_float(d.get(), reinterpret_cast<float*>(words), 4), c.error);
      EXPECT_EQ(zrq_seek(d.get(), 10), c.error);
      EXPECT_EQ(zrq_feed(d.get(), "x", 1), atTheEnd ? ZRQ_EINVAL : c.error);
    }
  }
}

// The info, once the header is in: what a source without seek gives, with
// the header's facts as a memory decoder reads them.
TEST(FeedInfo, ComesWithTheHeaderAndIsThatOfASourceWithoutSeek) {
  zrq::EncodedPcm encoded = api::EncodedFrames({7, api::Coding::Plain});
  encoded.params.tag = zrq::TagData{"Title", "Artist", "Album", "1999", "Comment", 3, 17};
  const std::string bytes = zrq::WriteStream(encoded.params, encoded.frames);
  int error = 1;
  const api::Decoder memory(zrq_open_memory(bytes.data(), bytes.size(), &error));
  ASSERT_TRUE(memory);
  zrq_info expected;
  ASSERT_EQ(zrq_get_info(memory.get(), &expected), ZRQ_OK);

  const api::Decoder d(zrq_open_feed(&error));
  ASSERT_TRUE(d);
  zrq_info info;
  ASSERT_EQ(zrq_feed(d.get(), bytes.data(), 27), ZRQ_OK);
  EXPECT_EQ(zrq_get_info(d.get(), &info), ZRQ_EAGAIN);
  ASSERT_EQ(zrq_feed(d.get(), bytes.data() + 27, 1), ZRQ_OK);
  ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
  EXPECT_EQ(info.stream_version, 7);
  EXPECT_EQ(info.frame_count, expected.frame_count);
  EXPECT_EQ(info.length, uint64_t(expected.frame_count) * 1152);
  EXPECT_GE(info.length, expected.length);
  EXPECT_EQ(info.length_exact, 0);
  EXPECT_EQ(info.has_tag, 0);
  EXPECT_EQ(info.genre, nullptr);
  EXPECT_EQ(info.max_band, expected.max_band);
  EXPECT_EQ(info.peak_level, expected.peak_level);
  EXPECT_EQ(info.clip_factor, expected.clip_factor);
  EXPECT_EQ(info.bitrate_kbps, 0.0);

  // SV4 and SV5 headers promise their length; fed, it is the memory decoder's.
  const std::string& sv5 = api::EncodedStream({5, api::Coding::Plain});
  const api::Decoder five(zrq_open_feed(&error));
  ASSERT_EQ(zrq_feed(five.get(), sv5.data(), 28), ZRQ_OK);
  ASSERT_EQ(zrq_get_info(five.get(), &info), ZRQ_OK);
  EXPECT_EQ(info.length, api::DecodeMemory(sv5).words.size() / 2);
}

// More input is asked for only while it is needed: a read gives what is
// ready, ZRQ_EAGAIN when nothing is, and a frame is decoded well before its
// stream's end has arrived.
TEST(FeedAgain, ReadsDeliverWhatIsReadyAndAskForMoreOnlyWhenNothingIs) {
  const std::string& bytes = LongStreams()[0].bytes;
  int error = 1;
  const api::Decoder d(zrq_open_feed(&error));
  ASSERT_TRUE(d);
  ASSERT_EQ(zrq_feed(d.get(), bytes.data(), 60000), ZRQ_OK);
  std::vector<int32_t> buffer(2 * 100000);
  const long first = zrq_read_s32(d.get(), buffer.data(), 100000);
  // Far more than the first frame, but not all of the stream.
  EXPECT_GT(first, 10 * 1152);
  EXPECT_LT(first, long(api::DecodeMemory(bytes).words.size() / 2));
  EXPECT_EQ(zrq_read_s32(d.get(), buffer.data(), 100000), ZRQ_EAGAIN);
  EXPECT_EQ(zrq_read_float(d.get(), reinterpret_cast<float*>(buffer.data()), 10), ZRQ_EAGAIN);
  EXPECT_EQ(zrq_tell(d.get()), uint64_t(first));
  // Options are set before the first read, as for every decoder.
  EXPECT_EQ(zrq_set_option(d.get(), ZRQ_OPT_BITS, 16), ZRQ_ESTATE);
  ASSERT_EQ(zrq_feed(d.get(), bytes.data() + 60000, bytes.size() - 60000), ZRQ_OK);
  ASSERT_EQ(zrq_feed_end(d.get()), ZRQ_OK);
  EXPECT_EQ(zrq_feed_end(d.get()), ZRQ_OK);
  EXPECT_EQ(zrq_feed(d.get(), bytes.data(), 1), ZRQ_EINVAL);
  const api::Decoded rest = api::ReadToEnd(d.get());
  EXPECT_EQ(rest.ending, 0);
}

TEST(FeedAgain, FeedingIsOnlyForDecodersOpenedToBeFed) {
  const std::string& bytes = api::EncodedStream({7, api::Coding::Plain});
  int error = 1;
  const api::Decoder memory(zrq_open_memory(bytes.data(), bytes.size(), &error));
  ASSERT_TRUE(memory);
  EXPECT_EQ(zrq_feed(memory.get(), bytes.data(), 4), ZRQ_EINVAL);
  EXPECT_EQ(zrq_feed_end(memory.get()), ZRQ_EINVAL);
  EXPECT_EQ(zrq_feed(nullptr, bytes.data(), 4), ZRQ_EINVAL);
  EXPECT_EQ(zrq_feed_end(nullptr), ZRQ_EINVAL);
  const api::Decoder fed(zrq_open_feed(nullptr));
  ASSERT_TRUE(fed);
  EXPECT_EQ(zrq_feed(fed.get(), nullptr, 4), ZRQ_EINVAL);
  EXPECT_EQ(zrq_feed(fed.get(), nullptr, 0), ZRQ_OK);
}

// Forward seeks decode and drop: what follows is the whole decode from the
// target on. One that needs more input keeps its target until it arrives.
TEST(FeedSeek, ForwardSeeksGiveTheWholeDecodeFromTheTarget) {
  const std::string& bytes = LongStreams()[1].bytes;
  const api::Decoded whole = api::DecodeMemory(bytes);
  ASSERT_EQ(whole.ending, 0);
  const uint64_t length = whole.words.size() / 2;
  for (const uint64_t target : {uint64_t(0), uint64_t(1), uint64_t(1151), uint64_t(20000), length - 5, length,
                                length + 100}) {
    SCOPED_TRACE(target);
    int error = 1;
    const api::Decoder d(zrq_open_feed(&error));
    ASSERT_TRUE(d);
    size_t fed = 0;
    int sought = zrq_seek(d.get(), target);
    while (sought == ZRQ_EAGAIN) {
      ASSERT_LT(fed, bytes.size());
      const size_t n = std::min<size_t>(5000, bytes.size() - fed);
      ASSERT_EQ(zrq_feed(d.get(), bytes.data() + fed, n), ZRQ_OK);
      fed += n;
      if (fed == bytes.size()) {
        ASSERT_EQ(zrq_feed_end(d.get()), ZRQ_OK);
      }
      EXPECT_EQ(zrq_tell(d.get()), target);
      sought = zrq_seek(d.get(), target);
    }
    ASSERT_EQ(sought, ZRQ_OK);
    EXPECT_EQ(zrq_tell(d.get()), target);
    EXPECT_EQ(zrq_seek(d.get(), target == 0 ? 0 : target - 1), target == 0 ? ZRQ_OK : ZRQ_ESEEK);
    if (fed < bytes.size()) {
      ASSERT_EQ(zrq_feed(d.get(), bytes.data() + fed, bytes.size() - fed), ZRQ_OK);
      ASSERT_EQ(zrq_feed_end(d.get()), ZRQ_OK);
    }
    const api::Decoded rest = api::ReadToEnd(d.get(), 1000);
    EXPECT_EQ(rest.ending, 0);
    EXPECT_TRUE(SameWords(api::From(whole.words, target), rest.words));
  }
}

// A read that follows a seek still waiting for input goes on towards its
// target first.
TEST(FeedSeek, AReadAfterAnUnfinishedSeekStartsAtItsTarget) {
  const std::string& bytes = LongStreams()[0].bytes;
  const api::Decoded whole = api::DecodeMemory(bytes);
  int error = 1;
  const api::Decoder d(zrq_open_feed(&error));
  ASSERT_TRUE(d);
  ASSERT_EQ(zrq_seek(d.get(), 30000), ZRQ_EAGAIN);
  std::vector<int32_t> buffer(2 * 1000);
  long got = ZRQ_EAGAIN;
  for (size_t fed = 0; got == ZRQ_EAGAIN && fed < bytes.size(); fed += 5000) {
    ASSERT_EQ(zrq_feed(d.get(), bytes.data() + fed, std::min<size_t>(5000, bytes.size() - fed)), ZRQ_OK);
    got = zrq_read_s32(d.get(), buffer.data(), 1000);
  }
  ASSERT_GT(got, 0);
  EXPECT_TRUE(SameWords(std::vector<int32_t>(whole.words.begin() + 60000, whole.words.begin() + 60000 + 2 * got),
                        std::vector<int32_t>(buffer.begin(), buffer.begin() + 2 * got)));
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVEX_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZORVEX_FOREIGN_ALLOCATOR 1
#endif
#endif

// An SV5 stream of any length made of one frame over and over: a frame
// whose length field and body fill whole 32-bit words is the same bytes
// wherever it stands, and with absolute scale factors it decodes the same
// after any frame. Plain class fields (a bitrate above 128) and the widest
// classes make it long.
struct RepeatedFrames {
  std::string header;
  std::string frame;
};

RepeatedFrames RepeatedFrameStream(uint32_t frameCount) {
  zrq::StreamParams p;
  p.version = 5;
  p.bitrate = 320;
  p.headerMaxBand = 31;
  p.frameCount = frameCount;
  const int16_t noPrevious[32][2] = {};
  for (int8_t cls = 17; cls >= 8; --cls) {
    for (int bands = 32; bands >= 24; --bands) {
      zrq::FrameData f;
      uint32_t x = 11;
      for (int b = 0; b < bands; ++b) {
        f.classL[b] = f.classR[b] = cls;
        f.patL[b] = f.patR[b] = 6;  // one absolute index for the band's three groups
        for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(20 + b);
        for (int i = 0; i < 36; ++i) {
          x = x * 1664525u + 1013904223u;
          f.smpL[b][i] = int32_t(x >> 28) - 8;
          f.smpR[b][i] = -f.smpL[b][i];
        }
      }
      std::string bits;
      try {
        bits = zrq::FrameBodyBits(p, f, noPrevious);
      } catch (const zrq::EncodeError&) {
        continue;
      }
      if ((20 + bits.size()) % 32 != 0) continue;
      const std::string one = zrq::WriteStream(p, {f});
      const size_t frameBytes = (20 + bits.size()) / 8;
      EXPECT_EQ(one.size(), 8 + frameBytes);
      return {one.substr(0, 8), one.substr(8, frameBytes)};
    }
  }
  ADD_FAILURE() << "no frame of whole words";
  return {};
}

// A long stream fed piece by piece and read as it goes: the decoder holds
// what has been fed and not yet decoded besides its ring, so the memory in
// use stays bounded however long the stream is.
TEST(FeedMemory, AHundredMegabytesFedAndReadAsTheyComeNeedLittleMemory) {
#ifdef ZORVEX_FOREIGN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not keep the C library's allocation statistics";
#endif
  const RepeatedFrames probe = RepeatedFrameStream(2);
  ASSERT_FALSE(probe.frame.empty());
  const uint32_t frames = uint32_t(100'000'000 / probe.frame.size()) + 1;
  const RepeatedFrames stream = RepeatedFrameStream(frames);
  // The fixture decodes as a stream: ten of its frames give what an SV5
  // stream of ten frames gives, without damage.
  {
    const RepeatedFrames ten = RepeatedFrameStream(10);
    std::string bytes = ten.header;
    for (int i = 0; i < 10; ++i) bytes += ten.frame;
    const api::Decoded d = api::DecodeMemory(bytes);
    ASSERT_EQ(d.ending, 0);
    ASSERT_EQ(d.words.size() / 2, 9u * 1152 - 481);
  }

  int error = 1;
  const api::Decoder d(zrq_open_feed(&error));
  ASSERT_TRUE(d);
  const size_t base = BytesInUse();
  size_t peak = 0;
  std::string piece(65536, '\0');
  std::vector<int32_t> buffer(2 * 8192);
  uint64_t fed = 0, decoded = 0;
  const uint64_t total = stream.header.size() + uint64_t(frames) * stream.frame.size();
  while (fed < total) {
    // The next piece of header, then frame after frame.
    size_t n = 0;
    for (; n < piece.size() && fed + n < total; ++n) {
      const uint64_t at = fed + n;
      piece[n] = at < stream.header.size() ? stream.header[size_t(at)]
                                            : stream.frame[size_t((at - stream.header.size()) % stream.frame.size())];
    }
    ASSERT_EQ(zrq_feed(d.get(), piece.data(), n), ZRQ_OK);
    fed += n;
    long got;
    while ((got = zrq_read_s32(d.get(), buffer.data(), 8192)) > 0) decoded += uint64_t(got);
    ASSERT_EQ(got, ZRQ_EAGAIN);
    peak = std::max(peak, BytesInUse() - base);
  }
  ASSERT_EQ(zrq_feed_end(d.get()), ZRQ_OK);
  long got;
  while ((got = zrq_read_s32(d.get(), buffer.data(), 8192)) > 0) decoded += uint64_t(got);
  EXPECT_EQ(got, 0);
  EXPECT_GE(fed, 100'000'000u);
  EXPECT_EQ(decoded, uint64_t(frames - 1) * 1152 - 481);
  EXPECT_LT(peak, size_t(1) << 20) << "bytes in use beyond the decoder";
}

}  // namespace
