// SPDX-License-Identifier: BSD-3-Clause
// Frames written by the test encoder's stream writer and parsed back: the
// parser must reproduce exactly the frame data the writer was given, consume
// exactly the bits it wrote, and carry scale factors from frame to frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_test_support.h"
#include "frame/parse_sv46.h"
#include "frame/parse_sv7.h"
#include "recon/dequant_tables.h"
#include "stream_writer.h"

using namespace zorvex;

namespace {

// What the random frames covered, so that a test fails when its generator no
// longer reaches a feature.
struct Coverage {
  int classes[22] = {};  // class + 4
  int patterns[8] = {};
  int classEscapes = 0, scfEscapes = 0, midSideBits = 0, intensityScf = 0, recodedAfterSilence = 0;
  int setBits[2] = {};
};

// The frame data of one stream as the parser must leave it, tracked across
// frames: the third index of every band and channel and whether the band
// was silent since it was last coded.
struct Stream {
  zrq::StreamParams params;
  int maxBand = 0, isBand = 0;
  int16_t third[32][2] = {};
  bool wasCoded[32][2] = {}, silentSince[32][2] = {};

  bool Intensity(int b) const { return params.isStereo && b >= isBand; }
  bool Sv7() const { return params.version >= 7; }
  bool LeftHasScf(const zrq::FrameData& f, int b) const { return Sv7() ? f.classL[b] > 0 : f.classL[b] != 0; }
  bool RightHasScf(const zrq::FrameData& f, int b) const {
    if (Intensity(b)) return LeftHasScf(f, b);
    return Sv7() ? f.classR[b] > 0 : f.classR[b] != 0;
  }
};

Stream MakeStream(int version, uint32_t bitrate, int headerMaxBand, bool intensity, bool midSide) {
  Stream s;
  s.params.version = version;
  s.params.bitrate = bitrate;
  s.params.headerMaxBand = headerMaxBand;
  s.params.isStereo = intensity;
  s.params.msStereo = midSide;
  const zrq::BandLimits lim = zrq::StreamBandLimits(s.params);
  s.maxBand = lim.maxBand;
  s.isBand = lim.isBand;
  State.Stream.MaxBand = s.maxBand;
  State.Stream.IsBand = s.isBand;
  State.Stream.IsStereo = intensity;
  State.Stream.MsStereo = midSide;
  State.Stream.Bitrate = version >= 7 ? 0 : bitrate;
  // Both sides start from zero scale factors.
  std::memset(State.Frame.ScfIdx_L, 0, sizeof State.Frame.ScfIdx_L);
  std::memset(State.Frame.ScfIdx_R, 0, sizeof State.Frame.ScfIdx_R);
  return s;
}

int Pick(std::mt19937& rng, int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); }

// An index the syntax can reach from prev, inside the scale table's range.
int NextIndex(std::mt19937& rng, const Stream& s, int prev, bool differential, uint8_t& escape, Coverage& cov) {
  if (s.Sv7() && rng() % 5 == 0) {
    escape = 1;
    ++cov.scfEscapes;
    return Pick(rng, 0, 63);
  }
  if (!differential) return Pick(rng, 0, 63);
  const int reach = s.Sv7() ? 7 : 6;
  for (;;) {
    const int v = prev + Pick(rng, -reach, reach);
    if (v >= -4 && v <= 127) return v;
  }
}

// Scale factors of one channel. Patterns share indices as (x, y, z),
// (x, y, y), (x, x, y) or (x, x, x): SV7 patterns 0..3, SV4-SV6 pattern / 2.
void RandomScf(std::mt19937& rng, const Stream& s, int reference, int8_t& pattern, int16_t (&idx)[3],
               uint8_t (&esc)[3], Coverage& cov) {
  pattern = int8_t(Pick(rng, 0, s.Sv7() ? 3 : 7));
  ++cov.patterns[pattern];
  const int shape = s.Sv7() ? pattern : pattern >> 1;
  const bool diff = s.Sv7() || (pattern & 1);
  idx[0] = int16_t(NextIndex(rng, s, reference, diff, esc[0], cov));
  switch (shape) {
    case 0:
      idx[1] = int16_t(NextIndex(rng, s, idx[0], diff, esc[1], cov));
      idx[2] = int16_t(NextIndex(rng, s, idx[1], diff, esc[2], cov));
      break;
    case 1:
      idx[1] = idx[2] = int16_t(NextIndex(rng, s, idx[0], diff, esc[1], cov));
      break;
    case 2:
      idx[1] = idx[0];
      idx[2] = int16_t(NextIndex(rng, s, idx[1], diff, esc[2], cov));
      break;
    default:
      idx[1] = idx[2] = idx[0];
  }
}

void RandomSamples(std::mt19937& rng, int cls, int32_t (&smp)[36]) {
  if (cls <= 0) return;  // silent or negative: no samples (zeros)
  const int level = int(ClassLevel[cls]);
  for (int k = 0; k < 36; ++k) smp[k] = Pick(rng, -level, cls >= 8 ? level + 1 : level);
}

// An SV7 class the difference code or its escape reaches from the band below.
int RandomSv7Class(std::mt19937& rng, int band, int below, bool& escape, Coverage& cov) {
  for (;;) {
    const int c = rng() % 3 == 0 ? 0 : Pick(rng, -4, 17);
    if (band == 0) {
      if (c >= 0 && c <= 15) return c;
      continue;
    }
    const bool direct = c - below >= -5 && c - below <= 3;
    if (c >= 0 && c <= 15 && (!direct || rng() % 6 == 0)) {
      escape = true;
      ++cov.classEscapes;
      return c;
    }
    if (direct) return c;
  }
}

int RandomSv46Class(std::mt19937& rng, int band) {
  if (rng() % 3 == 0) return 0;
  return ClassMap[band][Pick(rng, 0, band <= 10 ? 15 : band <= 22 ? 7 : 3)];
}

// Random frame data for the stream; multiCodewordClasses gives every band
// and channel a class of 1 to 5 instead of any class.
zrq::FrameData RandomFrame(std::mt19937& rng, Stream& s, Coverage& cov, bool multiCodewordClasses = false) {
  zrq::FrameData f;
  for (int b = 0; b <= s.maxBand; ++b) {
    for (int ch = 0; ch < 2; ++ch) {
      if (ch == 1 && s.Intensity(b)) continue;
      int8_t* cls = ch ? f.classR : f.classL;
      if (multiCodewordClasses) {
        cls[b] = int8_t(Pick(rng, 1, 5));
      } else if (s.Sv7()) {
        bool escape = false;
        cls[b] = int8_t(RandomSv7Class(rng, b, b ? cls[b - 1] : 0, escape, cov));
        (ch ? f.classEscapeR : f.classEscapeL)[b] = escape;
      } else {
        cls[b] = int8_t(RandomSv46Class(rng, b));
      }
      ++cov.classes[cls[b] + 4];
      if (cls[b] >= 1 && cls[b] <= 7) {
        (ch ? f.setR : f.setL)[b] = uint8_t(rng() & 1);
        ++cov.setBits[(ch ? f.setR : f.setL)[b]];
      }
    }
    f.ms[b] = uint8_t(rng() & 1);
    if (f.ms[b] && s.params.msStereo && !s.Intensity(b)) ++cov.midSideBits;
  }
  for (int b = 0; b <= s.maxBand; ++b) {
    for (int ch = 0; ch < 2; ++ch) {
      const bool has = ch ? s.RightHasScf(f, b) : s.LeftHasScf(f, b);
      if (has) {
        RandomScf(rng, s, s.third[b][ch], ch ? f.patR[b] : f.patL[b], ch ? f.scfR[b] : f.scfL[b],
                  ch ? f.scfEscapeR[b] : f.scfEscapeL[b], cov);
        if (ch && s.Intensity(b)) ++cov.intensityScf;
      }
    }
    RandomSamples(rng, f.classL[b], f.smpL[b]);
    RandomSamples(rng, f.classR[b], f.smpR[b]);
  }
  return f;
}

using frametest::kStaleByte;
using frametest::kStaleSample;
using frametest::MarkStale;

// Writes the frame, parses it at the given place of the ring and compares
// every field with what the frame says, or with its stale value where the
// frame does not write it.
void RoundTrip(Stream& s, const zrq::FrameData& f, uint32_t word, uint32_t offset, std::mt19937& rng,
               Coverage* cov = nullptr) {
  const std::string bits = zrq::FrameBodyBits(s.params, f, s.third);
  int8_t thirdBefore[32][2];
  for (int b = 0; b < 32; ++b) thirdBefore[b][0] = State.Frame.ScfIdx_L[b][2], thirdBefore[b][1] = State.Frame.ScfIdx_R[b][2];
  MarkStale();
  const uint32_t start = frametest::PlaceBits(bits, word, offset, rng);
  const bool ok = s.Sv7() ? ParseFrameSV7(State) : ParseFrameSV4(State);
  ASSERT_TRUE(ok);
  ASSERT_EQ(BitPosition(State.Reader) - start, bits.size());

  for (int b = 0; b < 32; ++b) {
    SCOPED_TRACE("band " + std::to_string(b));
    if (b > s.maxBand) {
      ASSERT_EQ(State.Frame.QClass_L[b], kStaleByte);
      ASSERT_EQ(State.Frame.MsBand[b], 7);
      ASSERT_EQ(State.Frame.ScfIdx_L[b][2], thirdBefore[b][0]);
      continue;
    }
    const bool is = s.Intensity(b);
    const int cL = f.classL[b], cR = is ? 0 : f.classR[b];
    ASSERT_EQ(State.Frame.QClass_L[b], cL);
    ASSERT_EQ(State.Frame.QClass_R[b], cR);
    int ms = 7;
    if (!is) ms = s.params.msStereo && (!s.Sv7() || cL || cR) ? f.ms[b] : 0;
    ASSERT_EQ(State.Frame.MsBand[b], ms);
    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch ? "right" : "left");
      const bool has = ch ? s.RightHasScf(f, b) : s.LeftHasScf(f, b);
      const int8_t* idx = ch ? State.Frame.ScfIdx_R[b] : State.Frame.ScfIdx_L[b];
      const int16_t* want = ch ? f.scfR[b] : f.scfL[b];
      if (has) {
        ASSERT_EQ(ch ? State.Frame.ScfPat_R[b] : State.Frame.ScfPat_L[b], ch ? f.patR[b] : f.patL[b]);
        for (int g = 0; g < 3; ++g) ASSERT_EQ(idx[g], want[g]) << "group " << g;
        if (cov && s.silentSince[b][ch]) ++cov->recodedAfterSilence;
        s.third[b][ch] = want[2];
        s.silentSince[b][ch] = false;
        s.wasCoded[b][ch] = true;
      } else {
        ASSERT_EQ(ch ? State.Frame.ScfPat_R[b] : State.Frame.ScfPat_L[b], kStaleByte);
        ASSERT_EQ(idx[0], kStaleByte);
        ASSERT_EQ(idx[2], thirdBefore[b][ch]);
        if (s.wasCoded[b][ch]) s.silentSince[b][ch] = true;
      }
      const int cls = ch ? cR : cL;
      const int32_t* got = ch ? State.Frame.QSmp_R[b] : State.Frame.QSmp_L[b];
      const int32_t* smp = ch ? f.smpR[b] : f.smpL[b];
      // Classes of zero and below read no samples; negative ones stand for zeros,
      // which the requantizer makes of them.
      for (int k = 0; k < 36; ++k) ASSERT_EQ(got[k], cls > 0 ? smp[k] : kStaleSample) << "slot " << k;
    }
  }
}

struct Config {
  int version;
  uint32_t bitrate;
  int headerMaxBand;
  bool intensity, midSide;
};

// Random frames in sequence for every stream layout, each parsed at a random
// place of the ring (including across its wrap). Scale factors carry over
// from one frame to the next through the parser's own state.
void RunRandomStreams(const std::vector<Config>& configs, uint32_t seed, bool sv7) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  Coverage cov;
  for (const Config& c : configs) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " bitrate " + std::to_string(c.bitrate) + " max band " +
                 std::to_string(c.headerMaxBand) + (c.intensity ? " intensity" : "") + (c.midSide ? " mid/side" : ""));
    Stream s = MakeStream(c.version, c.bitrate, c.headerMaxBand, c.intensity, c.midSide);
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const zrq::FrameData f = RandomFrame(rng, s, cov);
      const uint32_t word = frame % 4 == 0 ? frametest::kLastWord - rng() % 4 : rng() % 12000;
      RoundTrip(s, f, word, rng() % 32, rng, &cov);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  for (int c = sv7 ? -4 : 0; c <= 17; ++c) {
    if (!sv7 && (c == 15 || c == 16)) continue;  // no class row holds them
    EXPECT_GT(cov.classes[c + 4], 0) << "class " << c;
  }
  for (int p = 0; p < (sv7 ? 4 : 8); ++p) EXPECT_GT(cov.patterns[p], 0) << "pattern " << p;
  if (sv7) {
    EXPECT_GT(cov.classEscapes, 0);
    EXPECT_GT(cov.scfEscapes, 0);
    EXPECT_GT(cov.setBits[0], 0);
    EXPECT_GT(cov.setBits[1], 0);
  }
  EXPECT_GT(cov.midSideBits, 0);
  EXPECT_GT(cov.intensityScf, 0);
  EXPECT_GT(cov.recodedAfterSilence, 0);
}

TEST(FrameRoundTrip, RandomSv7FramesParseBackExactly) {
  std::vector<Config> configs;
  for (int maxBand : {0, 12, 31})
    for (bool is : {false, true})
      for (bool ms : {false, true}) configs.push_back({7, 0, maxBand, is, ms});
  RunRandomStreams(configs, 424242, true);
}

// Frames whose bands and channels are all of classes 1 to 5, which the
// parser takes from band to band in one run, so that every way a band can
// end inside a multi-codeword entry meets the next band's set bit and table.
TEST(FrameRoundTrip, RunsOfMultiCodewordClassesParseBackExactly) {
  std::mt19937 rng(97531);
  for (bool intensity : {false, true}) {
    SCOPED_TRACE(intensity ? "intensity" : "no intensity");
    Stream s = MakeStream(7, 0, 31, intensity, true);
    Coverage cov;
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const zrq::FrameData f = RandomFrame(rng, s, cov, true);
      RoundTrip(s, f, rng() % 12000, rng() % 32, rng);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Class indices are plain fields above 128 kbit/s and Huffman codes at or
// below, bitrate 0 included; the bitrate also sets the band limits.
TEST(FrameRoundTrip, RandomSv4To6FramesParseBackExactly) {
  std::vector<Config> configs;
  for (uint32_t bitrate : {129u, 128u, 0u, 400u})
    for (int maxBand : {0, 25})
      for (bool is : {false, true})
        for (bool ms : {false, true}) configs.push_back({bitrate == 400 ? 6 : 5, bitrate, maxBand, is, ms});
  // SV4 streams use the same frame syntax, with plain and Huffman class
  // indices alike.
  for (uint32_t bitrate : {129u, 128u})
    for (bool is : {false, true}) configs.push_back({4, bitrate, 0, is, true});
  RunRandomStreams(configs, 171717, false);
}

// A band coded, then silent for two frames, then coded again predicts its
// first index from the third index it had when last coded.
TEST(FrameRoundTrip, SilentBandPredictsFromItsLastCodedFrame) {
  for (int version : {7, 4}) {
    SCOPED_TRACE("version " + std::to_string(version));
    Stream s = MakeStream(version, 100, 8, false, false);
    std::mt19937 rng(3);
    zrq::FrameData coded, silent, again;
    coded.classL[5] = 1;
    coded.patL[5] = version == 7 ? 3 : 6;
    coded.scfL[5][0] = coded.scfL[5][1] = coded.scfL[5][2] = 30;
    silent.classL[2] = 1;
    silent.patL[2] = coded.patL[5];
    silent.scfL[2][0] = silent.scfL[2][1] = silent.scfL[2][2] = 50;
    again.classL[5] = 1;
    again.patL[5] = version == 7 ? 3 : 7;
    again.scfL[5][0] = again.scfL[5][1] = again.scfL[5][2] = 33;
    RoundTrip(s, coded, 500, 7, rng);
    RoundTrip(s, silent, 700, 0, rng);
    RoundTrip(s, silent, 900, 31, rng);
    RoundTrip(s, again, 1100, 20, rng);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(State.Frame.ScfIdx_L[5][0], 33);
  }
}

}  // namespace
