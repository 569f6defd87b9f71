// SPDX-License-Identifier: BSD-3-Clause
// Seeks through the seek index against the whole decode from the start, on
// streams longer than two of the index's spans: every stream version and
// coding, option sets with dither, noise shaping, saturation and clipping
// prevention, positions at and around the checkpoints, frame boundaries,
// the first and last frames and the tail. The words after every seek are
// the whole decode's, for a decoder that seeks once, one that goes back and
// forth (and so starts from checkpoints earlier seeks and reads recorded),
// and one that reads a while before its first seek. Scale factors that
// carry over a checkpoint from a band silent across it; damage before and
// after a seek's target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "api/api_support.h"
#include "stream_writer.h"

namespace {

using api::SameWords;

constexpr uint64_t kFrame = 1152;
constexpr uint64_t kDelay = 481;
// The library's checkpoints stand before every 64th frame (for blocks of
// three frames per length field, every 66th).
constexpr uint64_t kSpan = 64;

// The first output sample frame that frame k makes.
constexpr uint64_t FrameStart(uint64_t k) { return k * kFrame - kDelay; }

std::vector<uint64_t> Positions(uint64_t length, uint32_t frames) {
  std::vector<uint64_t> p = {0, 1, 670, FrameStart(1), FrameStart(2) + 479, FrameStart(2) + 480};
  for (uint64_t span : {kSpan, uint64_t(66)}) {
    for (uint64_t c = span; c + 1 < frames; c += span) {
      // The frame before a checkpoint, the checkpoint's frame and the one
      // after it; either side of their starts and of the filter's reach.
      for (uint64_t k = c - 1; k <= c + 1; ++k)
        for (uint64_t at : {FrameStart(k) - 1, FrameStart(k), FrameStart(k) + 1, FrameStart(k) + 480})
          p.push_back(at);
    }
  }
  const uint64_t last = FrameStart(frames - 1);
  for (uint64_t at : {last - 1, last, last + 600, length - 2500, length - 1, length, length + 1, length + 5000})
    p.push_back(at);
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  return p;
}

const api::OptionSet kOptions[] = {
    {"defaults", {}},
    {"16 bits with dither", {"--bits", "16"}},
    {"dither at 24 bits", {"--dither", "1"}},
    {"16 bits shaped", {"--bits", "16", "--shape"}},
    {"12 bits shaped with dither", {"--bits", "12", "--shape"}},
    {"saturating, shaped with dither", {"--scale", "8", "--bits", "16", "--shape", "--dither", "0.7"}},
    {"clipping prevention", {"--clip", "--bits", "20"}},
};

// Reads `frames` sample frames (fewer at the end) in reads of 1000, and
// checks that zrq_tell follows.
api::Decoded ReadSome(zrq_decoder* d, uint64_t frames) {
  api::Decoded out;
  std::vector<int32_t> buffer(2000);
  uint64_t at = zrq_tell(d);
  while (out.words.size() / 2 < frames) {
    const uint64_t want = std::min<uint64_t>(1000, frames - out.words.size() / 2);
    const long n = zrq_read_s32(d, buffer.data(), size_t(want));
    if (n <= 0) {
      out.ending = n;
      break;
    }
    out.words.insert(out.words.end(), buffer.begin(), buffer.begin() + 2 * n);
    at += uint64_t(n);
    EXPECT_EQ(zrq_tell(d), at);
  }
  return out;
}

std::vector<int32_t> Slice(const std::vector<int32_t>& words, uint64_t from, uint64_t frames) {
  std::vector<int32_t> s = api::From(words, from);
  if (s.size() > 2 * frames) s.resize(size_t(2 * frames));
  return s;
}

// How much a seek reads: across the frame after it and the checkpoint that
// may follow.
constexpr uint64_t kWindow = 2600;

// Every option set on a stream of each version (SV5's in blocks of three
// frames per length field), the defaults and shaping on the others.
std::vector<std::tuple<api::StreamCase, int>> Cases() {
  const api::StreamCase full[] = {
      {4, api::Coding::Intensity}, {5, api::Coding::MidSide}, {6, api::Coding::Plain}, {7, api::Coding::Plain}};
  std::vector<std::tuple<api::StreamCase, int>> cases;
  for (const api::StreamCase& c : api::AllStreamCases()) {
    const bool all = std::any_of(std::begin(full), std::end(full),
                                 [&](const api::StreamCase& f) { return f.version == c.version && f.coding == c.coding; });
    for (int o = 0; o < int(std::size(kOptions)); ++o)
      if (all || o == 0 || o == 3) cases.emplace_back(c, o);
  }
  return cases;
}

class ApiSeekIndex : public ::testing::TestWithParam<std::tuple<api::StreamCase, int>> {};

TEST_P(ApiSeekIndex, WordsAfterEverySeekAreTheWholeDecodes) {
  const std::string& stream = api::EncodedLongStream(std::get<0>(GetParam()));
  const api::OptionSet& options = kOptions[std::get<1>(GetParam())];
  const api::Decoded whole = api::DecodeMemory(stream, options.switches);
  ASSERT_EQ(whole.ending, 0);
  const uint64_t length = whole.words.size() / 2;
  if (!options.switches.empty() && options.switches[0] == "--scale") {
    EXPECT_NE(std::count(whole.words.begin(), whole.words.end(), INT32_MAX), 0) << "the words do not saturate";
  }
  std::vector<uint64_t> positions = Positions(length, api::kLongFrames);
  auto check = [&](zrq_decoder* d, uint64_t position, uint64_t frames) {
    SCOPED_TRACE("seek to " + std::to_string(position));
    ASSERT_EQ(zrq_seek(d, position), ZRQ_OK);
    EXPECT_EQ(zrq_tell(d), position);
    const api::Decoded got = ReadSome(d, frames);
    EXPECT_EQ(got.ending, 0);
    EXPECT_TRUE(SameWords(Slice(whole.words, position, frames), got.words));
  };
  auto open = [&](api::Opening how) {
    auto d = std::make_unique<api::OpenedStream>(stream, how);
    EXPECT_TRUE(*d) << zrq_strerror(d->error());
    EXPECT_EQ(api::ApplySwitches(d->get(), options.switches), ZRQ_OK);
    return d;
  };

  {
    SCOPED_TRACE("a fresh decoder for every other seek");
    for (size_t i = 0; i < positions.size(); i += 2) {
      const auto d = open(api::Opening::Memory);
      check(d->get(), positions[i], kWindow);
    }
  }
  {
    SCOPED_TRACE("one decoder, back and forth");
    std::mt19937 rng(uint32_t(std::get<1>(GetParam())));
    std::shuffle(positions.begin(), positions.end(), rng);
    const auto d = open(api::Opening::Callbacks);
    for (uint64_t position : positions) check(d->get(), position, kWindow);
    // And on to the end from some of them.
    for (uint64_t position : {positions[0], positions[1], FrameStart(kSpan)}) check(d->get(), position, length);
  }
  {
    SCOPED_TRACE("a decoder that reads before it seeks");
    const auto d = open(api::Opening::File);
    const api::Decoded first = ReadSome(d->get(), FrameStart(kSpan + 10));
    EXPECT_TRUE(SameWords(Slice(whole.words, 0, FrameStart(kSpan + 10)), first.words));
    for (uint64_t position : {FrameStart(kSpan + 20), FrameStart(kSpan) + 3, FrameStart(1) + 9, FrameStart(140)})
      check(d->get(), position, kWindow);
  }
}

INSTANTIATE_TEST_SUITE_P(StreamsAndOptions, ApiSeekIndex, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           std::string name = api::Name(std::get<0>(info.param)) + "_";
                           for (char c : std::string(kOptions[std::get<1>(info.param)].name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A band coded in the first frames, silent across the checkpoint before
// frame 64 and coded again after it with an index one step from its last:
// its first index then is a difference to what it had before the silence,
// which only the checkpoint still knows. SV7 codes differences wherever
// they fit; SV4 to SV6 where the pattern is odd.
std::string StreamWithASilentBand(int version) {
  zrq::StreamParams p;
  p.version = version;
  p.bitrate = version == 7 ? 0 : 128;
  p.headerMaxBand = 12;
  p.lastFrameSamples = 500;
  std::mt19937 rng{uint32_t(version)};
  std::vector<zrq::FrameData> frames(100);
  int last[8] = {};  // each band's index when last coded
  for (size_t f = 0; f < frames.size(); ++f) {
    zrq::FrameData& d = frames[f];
    for (int b = 0; b < 8; ++b) {
      if (b == 6 && f >= 50 && f < 80) continue;
      const int scf = b == 6 ? (f < 50 ? 20 : 21) : 18 + b + int(f % 3);
      d.classL[b] = d.classR[b] = 4;
      // One index for the band; in SV4-SV6 a difference (pattern 7) where
      // one fits, else an absolute index (6).
      const bool difference = scf - last[b] >= -6 && scf - last[b] <= 6;
      d.patL[b] = d.patR[b] = int8_t(version == 7 ? 3 : difference ? 7 : 6);
      last[b] = scf;
      for (int g = 0; g < 3; ++g) d.scfL[b][g] = d.scfR[b][g] = int16_t(scf);
      for (int s = 0; s < 36; ++s) {
        d.smpL[b][s] = int32_t(rng() % 9) - 4;
        d.smpR[b][s] = int32_t(rng() % 9) - 4;
      }
    }
  }
  return zrq::WriteStream(p, frames);
}

TEST(ApiSeekIndexCarry, ScaleFactorsCarryAcrossACheckpoint) {
  for (int version = 4; version <= 7; ++version) {
    SCOPED_TRACE("SV" + std::to_string(version));
    const std::string stream = StreamWithASilentBand(version);
    const api::Decoded whole = api::DecodeMemory(stream);
    ASSERT_EQ(whole.ending, 0);
    // A seek to the end records the checkpoints; the seeks after it start
    // from the one before frame 64.
    const api::OpenedStream d(stream, api::Opening::Memory);
    ASSERT_TRUE(d);
    ASSERT_EQ(zrq_seek(d.get(), uint64_t(1) << 30), ZRQ_OK);
    EXPECT_EQ(api::ReadToEnd(d.get()).ending, 0);
    for (uint64_t frame : {66u, 70u, 79u, 80u, 81u, 90u}) {
      SCOPED_TRACE("seek to frame " + std::to_string(frame));
      ASSERT_EQ(zrq_seek(d.get(), FrameStart(frame)), ZRQ_OK);
      EXPECT_TRUE(SameWords(api::From(whole.words, FrameStart(frame)), api::ReadToEnd(d.get()).words));
    }
  }
}

// Where frame k of an SV7 stream starts, its length field first: after the
// 200 bits of the header, each field gives the bits of its frame. The
// stream is little-endian 32-bit words read from their top bit.
uint64_t FrameBit(const std::string& stream, uint32_t k) {
  auto bitAt = [&](uint64_t p) {
    const size_t byte = size_t(p / 32 * 4 + (31 - p % 32) / 8);
    return (uint8_t(stream[byte]) >> ((31 - p % 32) % 8)) & 1u;
  };
  uint64_t at = 200;
  for (uint32_t f = 0; f < k; ++f) {
    uint32_t length = 0;
    for (int i = 0; i < 20; ++i) length = length << 1 | bitAt(at + uint64_t(i));
    at += 20 + length;
  }
  return at;
}

// Damage, for every way of opening, on a fresh decoder and on one that has
// read to the damage before: a seek before it gives the whole decode's words
// up to it and its error at the same sample frame; a seek beyond it gives
// the error at the first read, as a decode from the start never gets there;
// zrq_get_info then has the length of the good frames. The frames' length
// fields show a cut and a field no frame can have at the open already,
// damage inside a frame only once a decode or a seek's pass meets it.
TEST(ApiSeekIndexDamage, SeeksBeforeAndBeyondTheDamage) {
  const std::string& stream = api::EncodedLongStream({7, api::Coding::Plain});
  struct Case {
    std::string what;
    std::string bytes;
    int ending;
    bool inside;  // the damage lies inside a frame
  };
  // A flipped bit in the first class of frame 100, whose length field stays
  // intact: the frame then reads as another frame of another length.
  auto flip = [](std::string& bytes, uint64_t bit) {
    bytes[size_t(bit / 32 * 4 + (31 - bit % 32) / 8)] ^= char(1u << ((31 - bit % 32) % 8));
  };
  std::string flipped = stream;
  flip(flipped, FrameBit(stream, 100) + 20 + 1);
  // The length field of frame 90 with its top bit set: more bits than any
  // frame can have, which the length fields themselves show.
  std::string longField = stream;
  flip(longField, FrameBit(stream, 90));
  const std::vector<Case> cases = {
      {"a cut in frame 120", stream.substr(0, stream.size() * 120 / api::kLongFrames), ZRQ_ETRUNCATED, false},
      {"a cut in the last frame's count", stream.substr(0, stream.size() - 4), ZRQ_ETRUNCATED, false},
      {"damage inside frame 100", flipped, ZRQ_EBROKEN, true},
      {"a length field no frame can have before frame 90", longField, ZRQ_EBROKEN, false},
  };
  // What every read after the damage says, which is what the console says.
  auto said = [](const zrq_decoder* d) {
    zrq_error_detail detail;
    zrq_last_error(d, &detail);
    return "\r\nzorvex: " + std::string(detail.message) + "\r\n";
  };
  for (const Case& c : cases) {
    const api::CliDecode cli = api::CliWords(c.bytes);
    const uint64_t good = cli.words.size() / 2;
    ASSERT_EQ(cli.status, 2) << c.what;
    ASSERT_LE(good, FrameStart(api::kLongFrames - 1)) << c.what;
    for (const api::Opening how : api::kOpenings) {
      for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(c.what + ", " + api::OpeningName(how) + (readFirst ? ", read to the damage first" : ""));
        const api::OpenedStream d(c.bytes, how);
        ASSERT_TRUE(d) << zrq_strerror(d.error());
        zrq_info info;
        ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
        if (c.inside) {
          EXPECT_GE(info.length, good);
        } else {
          EXPECT_EQ(info.length, good);
        }
        if (readFirst) {
          EXPECT_EQ(api::ReadToEnd(d.get()).ending, c.ending);
          ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
          EXPECT_EQ(info.length, good);
        }
        // Beyond the damage first, which a fresh decoder meets on its way.
        for (uint64_t position : {good, good + 1, FrameStart(api::kLongFrames - 1), uint64_t(1) << 36}) {
          SCOPED_TRACE("seek beyond the damage to " + std::to_string(position));
          ASSERT_EQ(zrq_seek(d.get(), position), ZRQ_OK);
          int32_t words[2 * 16];
          EXPECT_EQ(zrq_read_s32(d.get(), words, 16), c.ending);
          EXPECT_EQ(zrq_read_s32(d.get(), words, 16), c.ending);
          EXPECT_NE(cli.err.find(said(d.get())), std::string::npos) << said(d.get()) << cli.err;
        }
        for (uint64_t position : {uint64_t(0), FrameStart(kSpan) + 7, good - 3000, good - 1}) {
          SCOPED_TRACE("seek to " + std::to_string(position));
          ASSERT_EQ(zrq_seek(d.get(), position), ZRQ_OK);
          const api::Decoded got = api::ReadToEnd(d.get(), 1000);
          EXPECT_EQ(got.ending, c.ending);
          EXPECT_TRUE(SameWords(api::From(cli.words, position), got.words));
          EXPECT_NE(cli.err.find(said(d.get())), std::string::npos) << said(d.get()) << cli.err;
        }
        // A read short of the damage moves on from it; a seek beyond it
        // again tells where it is.
        ASSERT_EQ(zrq_seek(d.get(), 0), ZRQ_OK);
        std::vector<int32_t> some(2 * 3000);
        EXPECT_EQ(zrq_read_s32(d.get(), some.data(), 3000), 3000);
        EXPECT_EQ(zrq_last_error(d.get(), nullptr), ZRQ_OK);
        ASSERT_EQ(zrq_seek(d.get(), good + 5), ZRQ_OK);
        EXPECT_EQ(zrq_read_s32(d.get(), some.data(), 16), c.ending);
        EXPECT_NE(cli.err.find(said(d.get())), std::string::npos) << said(d.get()) << cli.err;
        ASSERT_EQ(zrq_get_info(d.get(), &info), ZRQ_OK);
        EXPECT_EQ(info.length, good);
        EXPECT_EQ(info.length_exact, 1);
      }
    }
  }
}

}  // namespace
