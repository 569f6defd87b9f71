// SPDX-License-Identifier: BSD-3-Clause
// Damaged input through the library: every class of damage ends the stream
// with its error code after the good frames, those frames are the ones the
// command line writes for the same file (or pipe), and the code is given
// again by every later read. Headers no stream can be decoded with are
// refused at the open.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"
#include "support/length_field_cases.h"

namespace {

using api::SameWords;

// Six frames with a signal in the low bands and a last frame of `lastBands`
// coded bands; every coded band has the same scale-factor indices in every
// frame, so that the bits of each frame follow from its body alone. Returns
// the stream and the bit after each frame.
std::string LayoutStream(int version, int lastBands, std::vector<uint64_t>* frameEnds) {
  zrq::StreamParams p;
  p.version = version;
  p.headerMaxBand = 12;
  p.bitrate = version == 7 ? 0 : 128;
  p.lastFrameSamples = 900;
  std::mt19937 rng(uint32_t(version * 7 + lastBands));
  std::vector<zrq::FrameData> frames(6);
  uint64_t bits = version == 7 ? 200 : version == 4 ? 48 : 64;  // the header
  int16_t third[32][2] = {};
  for (size_t f = 0; f < frames.size(); ++f) {
    zrq::FrameData& d = frames[f];
    for (int b = 0; b < (f + 1 == frames.size() ? lastBands : 8); ++b) {
      d.classL[b] = d.classR[b] = 3;
      for (int g = 0; g < 3; ++g) d.scfL[b][g] = d.scfR[b][g] = int16_t(12 + b);
      for (int s = 0; s < 36; ++s) {
        d.smpL[b][s] = int32_t(rng() % 7) - 3;
        d.smpR[b][s] = int32_t(rng() % 7) - 3;
      }
    }
    bits += 20 + zrq::FrameBodyBits(p, d, third).size();
    frameEnds->push_back(bits);
    for (int b = 0; b < 8; ++b)
      if (d.classL[b] > 0) third[b][0] = third[b][1] = int16_t(12 + b);
  }
  const std::string stream = zrq::WriteStream(p, frames);
  // The layout is right when the stream is the frames, the last-frame count
  // and the padding to a whole word.
  EXPECT_EQ(stream.size(), (bits + (version >= 6 ? 11 : 0) + 31) / 32 * 4);
  return stream;
}

// An SV6 or SV7 stream whose last-frame count crosses a 32-bit word: the
// whole words before that word hold every frame but only part of the count.
// The stream is whole words, so cutting it there cuts the count alone.
std::string CutInTheLastFrameCount(int version) {
  for (int lastBands = 1; lastBands <= 8; ++lastBands) {
    std::vector<uint64_t> ends;
    const std::string stream = LayoutStream(version, lastBands, &ends);
    const uint64_t framesEnd = ends.back();
    const uint64_t cutBit = (framesEnd + 11 - 1) / 32 * 32;
    if (cutBit >= framesEnd) return stream.substr(0, size_t(cutBit / 8));
  }
  ADD_FAILURE() << "no last frame puts the count across a word";
  return "";
}

// The stream with one bit of frame 2's side information flipped (the stream
// is little-endian 32-bit words read from their top bit); its length fields
// are intact.
std::string FlippedBitInFrame2(int version) {
  std::vector<uint64_t> ends;
  std::string stream = LayoutStream(version, 8, &ends);
  const uint64_t bit = ends[1] + 20 + 1;
  const size_t byte = size_t(bit / 32 * 4 + (31 - bit % 32) / 8);
  stream[byte] = char(uint8_t(stream[byte]) ^ (1u << ((31 - bit % 32) % 8)));
  return stream;
}

// The console's message for a stream that ends badly or is refused, with
// the numbers in it; found false where it shows none.
struct ConsoleEnding {
  bool found = false;
  std::string message;
  uint32_t frame = 0, frames = 0, decoded = 0, stored = 0;
  int version = -1;
};

ConsoleEnding EndingOf(const std::string& err) {
  static const std::regex ending(
      "zorvex: ((?:broken frame|stream truncated in frame) ([0-9]+)/([0-9]+)"
      "(?: \\(decoded size=([0-9]+), size in stream=([0-9]+)\\))?|Invalid [^\r]*)\r\n");
  static const std::regex version("\\(([0-9]+)\\)$");
  ConsoleEnding e;
  std::smatch m;
  if (!std::regex_search(err, m, ending)) return e;
  e.found = true;
  e.message = m[1];
  auto number = [&](int i) { return m[i].matched ? uint32_t(std::stoul(m[i])) : 0u; };
  e.frame = number(2);
  e.frames = number(3);
  e.decoded = number(4);
  e.stored = number(5);
  std::smatch v;
  if (e.message.rfind("Invalid Bitstream", 0) == 0 && std::regex_search(e.message, v, version))
    e.version = std::stoi(v[1]);
  return e;
}

// zrq_last_error says what the console says: the code, the message, its
// numbers, and where the good samples end (what the decode delivered).
void ExpectDetailAsTheConsole(const zrq_decoder* d, int code, const ConsoleEnding& console, uint64_t delivered) {
  zrq_error_detail detail;
  std::memset(&detail, 0xA5, sizeof detail);
  EXPECT_EQ(zrq_last_error(d, &detail), code);
  EXPECT_EQ(detail.error, code);
  EXPECT_EQ(zrq_last_error(d, nullptr), code);
  EXPECT_EQ(std::string(detail.reserved, detail.reserved + sizeof detail.reserved),
            std::string(sizeof detail.reserved, '\0'));
  if (code == ZRQ_OK) {
    EXPECT_FALSE(console.found) << console.message;
    EXPECT_STREQ(detail.message, zrq_strerror(ZRQ_OK));
    return;
  }
  ASSERT_TRUE(console.found);
  EXPECT_EQ(detail.message, console.message);
  if (code == ZRQ_EFORMAT || code == ZRQ_EHEADER) {
    EXPECT_EQ(detail.frame_count, 0u);
    if (console.version >= 0) {
      EXPECT_EQ(detail.version, console.version);
    }
    return;
  }
  EXPECT_EQ(detail.frame, console.frame);
  EXPECT_EQ(detail.frame_count, console.frames);
  EXPECT_EQ(detail.decoded_size, console.decoded);
  EXPECT_EQ(detail.stored_size, console.stored);
  EXPECT_EQ(detail.good_length, delivered);
}

struct Damage {
  std::string what;
  std::string bytes;
  int ending;  // the error code the decode ends with; 0 for a stream that is still whole
  long written = -1;  // the sample frames a decode gives, where the case knows them
};

std::vector<Damage> DamagedStreams(int version) {
  const zrq::EncodedPcm& plain = api::EncodedFrames({version, api::Coding::Plain});
  const zrq::EncodedPcm& blocks = api::EncodedFrames({version, api::Coding::MidSide});
  auto with = [](const zrq::EncodedPcm& e, auto change) {
    zrq::StreamParams p = e.params;
    change(p);
    return zrq::WriteStream(p, e.frames);
  };
  const std::string& stream = api::EncodedStream({version, api::Coding::Plain});
  const size_t header = version == 7 ? 25 : version == 4 ? 6 : 8;
  // From the frames' end to the stream's end there are at most 11 + 31 bits:
  // 8 bytes less always cut into the last frame.
  std::vector<Damage> d = {
      {"a header promising more frames than there are", with(plain, [](auto& p) { p.frameCount = 40; }),
       ZRQ_ETRUNCATED},
      {"a cut in the first frame", stream.substr(0, header + 12), ZRQ_ETRUNCATED},
      {"a cut in the middle", stream.substr(0, stream.size() / 2), ZRQ_ETRUNCATED},
      {"a cut in the last frame", stream.substr(0, stream.size() - 8), ZRQ_ETRUNCATED},
  };
  const std::string tagged =
      with(plain, [](auto& p) { p.tag = zrq::TagData{"Title", "Artist", "Album", "2024", "", 3, 17}; });
  d.push_back({"a cut inside the tag (only the tag is lost)", tagged.substr(0, tagged.size() - 64), 0});
  d.push_back({"a flipped bit in frame 2", FlippedBitInFrame2(version), ZRQ_EBROKEN});
  // The length fields that disagree with their frames, on the encoded
  // signal's frames (repeated where the case has more); blocks of several
  // frames on the mid/side coding, which the encoder writes in blocks.
  for (const LengthFieldCase& c : LengthFieldCases()) {
    if (c.version != version) continue;
    const zrq::EncodedPcm& e = c.blockSize > 1 ? blocks : plain;
    std::vector<zrq::FrameData> frames;
    for (uint32_t f = 0; f < c.frames; ++f) frames.push_back(e.frames[f % e.frames.size()]);
    d.push_back({std::string("a broken length field, ") + c.what,
                 zrq::WriteStream(LengthFieldParams(c, e.params), frames), c.broken ? ZRQ_EBROKEN : 0,
                 long(c.written)});
  }
  if (version >= 6) d.push_back({"a cut in the last-frame count", CutInTheLastFrameCount(version), ZRQ_ETRUNCATED});
  return d;
}

class ApiDamage : public ::testing::TestWithParam<int> {};

TEST_P(ApiDamage, EndsWithItsErrorAfterTheFramesTheCommandLineWrites) {
  for (const Damage& damage : DamagedStreams(GetParam())) {
    for (bool piped : {false, true}) {
      SCOPED_TRACE(damage.what + (piped ? ", without seek (the command line from a pipe)" : ", from memory"));
      const api::CliDecode cli = api::CliWords(damage.bytes, {}, piped);
      EXPECT_EQ(cli.status, damage.ending == 0 ? 0 : 2) << cli.err;
      const char* message = damage.ending == ZRQ_EBROKEN      ? "zorvex: broken frame "
                            : damage.ending == ZRQ_ETRUNCATED ? "zorvex: stream truncated in frame "
                                                              : nullptr;
      EXPECT_EQ(cli.err.find(message ? message : "zorvex: ") != std::string::npos, message != nullptr) << cli.err;

      api::ByteSource source{damage.bytes};
      int error = 1;
      const api::Decoder d = piped ? api::OpenSource(source, false, &error)
                                   : api::Decoder(zrq_open_memory(damage.bytes.data(), damage.bytes.size(), &error));
      ASSERT_TRUE(d) << zrq_strerror(error);
      zrq_info info;
      ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
      EXPECT_EQ(zrq_last_error(d.get(), nullptr), ZRQ_OK);
      const api::Decoded lib = api::ReadToEnd(d.get(), 1000);  // checks that the code repeats
      EXPECT_EQ(lib.ending, damage.ending) << zrq_strerror(int(lib.ending));
      EXPECT_TRUE(SameWords(cli.words, lib.words));
      ExpectDetailAsTheConsole(d.get(), damage.ending, EndingOf(cli.err), lib.words.size() / 2);
      if (damage.written >= 0) {
        EXPECT_EQ(lib.words.size(), 2 * size_t(damage.written));
      }
      // Without seek the length cannot know of damage further on.
      EXPECT_GE(info.length, cli.words.size() / 2);
    }
  }
}

// zrq_info's length at the open is what the frames' length fields give:
// what a whole decode yields, for a stream cut short too, but more where
// the damage lies inside a frame. Once the decode has met the damage, it is
// exactly what the decode yields, however the source is read.
TEST_P(ApiDamage, LengthIsWhatTheCommandLineWritesOnceTheDecodeMeetsTheDamage) {
  for (const Damage& damage : DamagedStreams(GetParam())) {
    const uint64_t written = api::CliWords(damage.bytes).words.size() / 2;
    for (const api::Opening how : api::kOpenings) {
      SCOPED_TRACE(damage.what + ", " + api::OpeningName(how));
      const api::OpenedStream d(damage.bytes, how);
      ASSERT_TRUE(d) << zrq_strerror(d.error());
      zrq_info info;
      ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
      EXPECT_EQ(info.length_exact, 1);
      if (damage.ending == ZRQ_EBROKEN) {
        EXPECT_GE(info.length, written);
      } else {
        EXPECT_EQ(info.length, written);
      }
      EXPECT_EQ(api::ReadToEnd(d.get(), 1000).ending, damage.ending);
      ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
      EXPECT_EQ(info.length_exact, 1);
      EXPECT_EQ(info.length, written);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ApiDamage, ::testing::Values(4, 5, 6, 7),
                         [](const auto& info) { return "SV" + std::to_string(info.param); });

// Most damage comes after good frames; the table must have some. The length
// fields' cases say how many.
TEST(ApiDamageTable, DamagedStreamsKeepGoodFramesBeforeTheDamage) {
  for (int version = 4; version <= 7; ++version)
    for (const Damage& damage : DamagedStreams(version)) {
      const size_t words = api::DecodeMemory(damage.bytes).words.size();
      if (damage.written >= 0) {
        EXPECT_EQ(words, 2 * size_t(damage.written)) << "SV" << version << ", " << damage.what;
      } else if (damage.what.find("first frame") == std::string::npos) {
        EXPECT_GT(words, 2u * 1152) << "SV" << version << ", " << damage.what;
      }
    }
}

// Headers that no stream can be decoded with: the open gives NULL and the
// reason, from memory and from callbacks; the command line refuses them too
// and writes nothing.
TEST(ApiRejectedHeaders, OpenGivesNullAndTheReason) {
  const zrq::EncodedPcm& sv7 = api::EncodedFrames({7, api::Coding::Plain});
  auto with = [](const zrq::EncodedPcm& e, auto change) {
    zrq::StreamParams p = e.params;
    change(p);
    return zrq::WriteStream(p, e.frames);
  };
  struct Case {
    std::string what;
    std::string bytes;
    int error;
  };
  std::vector<Case> cases = {
      {"an empty input", "", ZRQ_EFORMAT},
      {"the magic with version 8", with(sv7, [](auto& p) { p.version = 8; }), ZRQ_EFORMAT},
      {"the magic with version 6", with(sv7, [](auto& p) { p.headerVersion = 6; }), ZRQ_EFORMAT},
      {"an SV7 header cut short", api::EncodedStream({7, api::Coding::Plain}).substr(0, 20), ZRQ_EFORMAT},
      {"a header without magic of version 3",
       with(api::EncodedFrames({5, api::Coding::Plain}), [](auto& p) { p.version = 3; }), ZRQ_EFORMAT},
      {"an SV7 header with max band 32", with(sv7, [](auto& p) { p.headerMaxBand = 32; }), ZRQ_EHEADER},
      {"an SV7 header with max band 63", with(sv7, [](auto& p) { p.headerMaxBand = 63; }), ZRQ_EHEADER},
  };
  for (int version = 4; version <= 6; ++version) {
    zrq::StreamParams p = api::EncodedFrames({version, api::Coding::Plain}).params;
    p.blockSize = 0;
    cases.push_back({"an SV" + std::to_string(version) + " header with block size 0",
                     zrq::WriteStream(p, api::EncodedFrames({version, api::Coding::Plain}).frames), ZRQ_EHEADER});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const api::CliDecode cli = api::CliWords(c.bytes);
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find("zorvex: Invalid "), std::string::npos) << cli.err;
    EXPECT_TRUE(cli.words.empty());
    const ConsoleEnding console = EndingOf(cli.err);
    int error = 1;
    EXPECT_EQ(zrq_open_memory(c.bytes.data(), c.bytes.size(), &error), nullptr);
    EXPECT_EQ(error, c.error) << zrq_strerror(error);
    // The failed open's detail, of this thread's last failed open.
    ExpectDetailAsTheConsole(nullptr, c.error, console, 0);
    for (bool withSeek : {true, false}) {
      api::ByteSource source{c.bytes};
      error = 1;
      EXPECT_FALSE(api::OpenSource(source, withSeek, &error)) << (withSeek ? "with seek" : "without seek");
      EXPECT_EQ(error, c.error) << zrq_strerror(error);
      ExpectDetailAsTheConsole(nullptr, c.error, console, 0);
    }
    // A fed decoder keeps the verdict, and its detail.
    const api::Decoder fed(zrq_open_feed(&error));
    ASSERT_TRUE(fed);
    zrq_feed(fed.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(zrq_feed_end(fed.get()), c.error);
    ExpectDetailAsTheConsole(fed.get(), c.error, console, 0);
  }
  // Memory with no bytes may have no address either.
  int error = 1;
  EXPECT_EQ(zrq_open_memory(nullptr, 0, &error), nullptr);
  EXPECT_EQ(error, ZRQ_EFORMAT);
}

// A source whose reads fail (-1) from some byte on: the decode ends with
// ZRQ_EREAD after the frames before the failure, which are the start of the
// command line's decode of the whole file. The stream is longer than the
// library's first read (64 KiB) so that the failure comes while decoding.
class ApiReadError : public ::testing::TestWithParam<int> {};

TEST_P(ApiReadError, EndsWithEreadAfterTheFramesBeforeIt) {
  const int version = GetParam();
  const zrq::StereoSignal signal = zrq::MakeMusicLike(40 * 1152, 99);
  zrq::PcmEncodeOptions o;
  o.version = version;
  o.snrDb = 90.0;
  const std::string stream = zrq::EncodePcm(signal.left, signal.right, o);
  ASSERT_GT(stream.size(), 140000u);
  const api::CliDecode whole = api::CliWords(stream);
  ASSERT_EQ(whole.status, 0) << whole.err;

  for (bool withSeek : {true, false}) {
    SCOPED_TRACE(withSeek ? "with seek" : "without seek");
    api::ByteSource source{stream, 0, SIZE_MAX, stream.size() * 2 / 3};
    int error = 1;
    const api::Decoder d = api::OpenSource(source, withSeek, &error);
    ASSERT_TRUE(d) << zrq_strerror(error);
    const api::Decoded lib = api::ReadToEnd(d.get(), 1000);
    EXPECT_EQ(lib.ending, ZRQ_EREAD) << zrq_strerror(int(lib.ending));
    // The frames before the failure came out, about two thirds of them.
    EXPECT_GT(lib.words.size(), whole.words.size() / 2);
    EXPECT_LT(lib.words.size(), whole.words.size() * 3 / 4);
    EXPECT_TRUE(SameWords(std::vector<int32_t>(whole.words.begin(), whole.words.begin() + ptrdiff_t(lib.words.size())),
                          lib.words));
    // Where: the frame the read failed in, which the good samples end before.
    zrq_error_detail detail;
    ASSERT_EQ(zrq_last_error(d.get(), &detail), ZRQ_EREAD);
    zrq_info info;
    ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
    EXPECT_EQ(detail.frame_count, info.frame_count);
    EXPECT_EQ(detail.good_length, lib.words.size() / 2);
    EXPECT_EQ(detail.message, "reading the input failed in frame " + std::to_string(detail.frame) + "/" +
                                  std::to_string(info.frame_count));
    EXPECT_EQ((uint64_t(detail.frame) * 1152 - 481), detail.good_length);
  }
  // A source that fails at once: nothing to open.
  for (bool withSeek : {true, false}) {
    api::ByteSource source{stream, 0, SIZE_MAX, 0};
    int error = 1;
    EXPECT_FALSE(api::OpenSource(source, withSeek, &error));
    EXPECT_EQ(error, ZRQ_EREAD) << zrq_strerror(error);
    zrq_error_detail detail;
    EXPECT_EQ(zrq_last_error(nullptr, &detail), ZRQ_EREAD);
    EXPECT_STREQ(detail.message, zrq_strerror(ZRQ_EREAD));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ApiReadError, ::testing::Values(4, 5, 6, 7),
                         [](const auto& info) { return "SV" + std::to_string(info.param); });

}  // namespace
