// SPDX-License-Identifier: BSD-3-Clause
// Streams whose input ends too soon, through the real program: cut in the
// first frame, in the middle, in the last frame, in the last-frame count and
// inside the trailing tag, for every stream version. A cut that takes bits of
// the stream ends it with "stream truncated in frame F/N" (N/N: only the
// last-frame count is missing) and status 2; what was written before is the
// start of the whole decode, frame for frame. A cut inside the tag only
// loses the tag.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

constexpr int kFrames = 6;
constexpr size_t kTagBytes = 128;

struct Layout {
  std::string bytes;               // the stream with its tag
  std::vector<uint64_t> frameEnd;  // the bit after each frame
  uint64_t countEnd = 0;           // the bit after the last-frame count (SV6, SV7)
};

// Header bits: SV7 200, SV4 48, SV5 and SV6 64.
uint64_t HeaderBits(int version) { return version == 7 ? 200 : version == 4 ? 48 : 64; }

// Six frames with a signal in the low bands, a last frame of `lastBands`
// coded bands, and a tag; the bits where each piece ends follow from the
// frame bodies the writer makes.
Layout MakeStream(int version, int lastBands) {
  zrq::StreamParams p;
  p.version = version;
  p.headerMaxBand = 12;
  p.bitrate = version == 7 ? 0 : 128;
  p.lastFrameSamples = 900;
  p.tag = zrq::TagData{"Title", "Artist", "Album", "2024", "Comment", 3, 17};
  std::mt19937 rng(uint32_t(version) * 7 + uint32_t(lastBands));
  std::vector<zrq::FrameData> frames(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const int bands = f == kFrames - 1 ? lastBands : 8;
    for (int b = 0; b < bands; ++b) {
      zrq::FrameData& d = frames[size_t(f)];
      d.classL[b] = d.classR[b] = 3;
      // Absolute indices (SV4-SV6 pattern 0, SV7 pattern 0 with differences
      // within reach) keep every frame independent of the one before.
      for (int g = 0; g < 3; ++g) d.scfL[b][g] = d.scfR[b][g] = int16_t(12 + b);
      for (int s = 0; s < 36; ++s) {
        d.smpL[b][s] = int32_t(rng() % 7) - 3;
        d.smpR[b][s] = int32_t(rng() % 7) - 3;
      }
    }
  }
  Layout l;
  l.bytes = zrq::WriteStream(p, frames);
  uint64_t at = HeaderBits(version);
  int16_t third[32][2] = {};
  for (int f = 0; f < kFrames; ++f) {
    at += 20 + zrq::FrameBodyBits(p, frames[size_t(f)], third).size();
    l.frameEnd.push_back(at);
    for (int b = 0; b < 32; ++b) {
      if (frames[size_t(f)].classL[b] > 0) third[b][0] = frames[size_t(f)].scfL[b][2];
      if (frames[size_t(f)].classR[b] > 0) third[b][1] = frames[size_t(f)].scfR[b][2];
    }
  }
  l.countEnd = at + (version >= 6 ? 11 : 0);
  return l;
}

// The first whole word the cut leaves out holds bit `bit`: the stream is whole
// 32-bit words, so a cut inside a word takes it from its first bit.
size_t CutBefore(uint64_t bit) { return size_t(bit / 32) * 4; }

struct Decode {
  RunResult run;
  bool made = false;  // the output file exists
  std::vector<int32_t> words;
};

Decode DecodeFile(const std::string& bytes, bool piped) {
  TempDir dir;
  WriteFileBytes(dir.file("in.zrq"), bytes);
  Decode d;
  if (piped) {
    d.run = RunZorvexBinary({"-", "out.wav"}, bytes, dir.path());
  } else {
    d.run = RunZorvexBinary({"in.zrq", "out.wav"}, "", dir.path());
  }
  d.made = std::filesystem::exists(dir.file("out.wav"));
  if (!d.made) return d;
  const std::string wav = ReadFileBytes(dir.file("out.wav"));
  EXPECT_EQ(wav.substr(0, 44), e2e::WaveHeader(uint32_t((wav.size() - 44) / 8)));
  d.words = e2e::WaveWords(wav);
  return d;
}

std::string Ending(const std::string& err) {
  const std::string text = e2e::NormalizedConsole(err);
  const size_t at = text.rfind("\r\n\r\nzorvex: ");
  return at == std::string::npos ? "" : text.substr(at);
}

std::string TruncatedIn(int frame) {
  return Crlf("\n\nzorvex: stream truncated in frame " + std::to_string(frame) + "/" + std::to_string(kFrames) +
                   "\n\n (runtime)\n");
}

// Sample frames written before frame f, from the first frame's 671 on.
size_t WrittenBefore(int f) { return f == 0 ? 0 : 671 + size_t(f - 1) * 1152; }

class Truncation : public ::testing::TestWithParam<int> {};

TEST_P(Truncation, EachCutEndsAtItsFrameWithTheStartOfTheWholeDecode) {
  const int version = GetParam();
  // A last frame whose end puts the last-frame count across a word boundary,
  // so that a cut can take the count alone.
  Layout l;
  for (int lastBands = 1; lastBands <= 8; ++lastBands) {
    l = MakeStream(version, lastBands);
    if (version < 6 || (l.countEnd - 1) / 32 * 32 >= l.frameEnd.back()) break;
  }
  const Decode whole = DecodeFile(l.bytes, false);
  ASSERT_EQ(whole.run.status, 0) << whole.run.err;

  struct Cut {
    const char* where;
    size_t bytes;
    int frame;  // the frame the message names
  };
  std::vector<Cut> cuts = {
      {"in the first frame", CutBefore(l.frameEnd[0] - 1), 0},
      {"in the middle", CutBefore(l.frameEnd[2] + 40), 3},
      {"in the last frame", CutBefore(l.frameEnd[kFrames - 1] - 1), kFrames - 1},
  };
  if (version >= 6) cuts.push_back({"in the last-frame count", CutBefore(l.countEnd - 1), kFrames});
  for (const Cut& c : cuts) {
    for (bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.where) + (piped ? ", through a pipe" : ""));
      const Decode d = DecodeFile(l.bytes.substr(0, c.bytes), piped);
      EXPECT_EQ(d.run.status, 2);
      EXPECT_EQ(Ending(d.run.err), TruncatedIn(c.frame)) << d.run.err;
      // SV4 and SV5 never write their last frame: a cut there loses nothing.
      const size_t written = WrittenBefore(c.frame < kFrames ? c.frame : kFrames - 1);
      // A cut before the first sample leaves no output at all.
      EXPECT_EQ(d.made, written > 0);
      ASSERT_EQ(d.words.size(), 2 * written);
      EXPECT_TRUE(std::equal(d.words.begin(), d.words.end(), whole.words.begin()));
    }
  }

  // Inside the tag: the frames are all there; the tag is not recognised.
  const Decode tagCut = DecodeFile(l.bytes.substr(0, l.bytes.size() - kTagBytes / 2), false);
  EXPECT_EQ(tagCut.run.status, 0) << tagCut.run.err;
  EXPECT_EQ(tagCut.run.err.find("zorvex: "), std::string::npos);
  EXPECT_EQ(tagCut.run.err.find("Artist"), std::string::npos);
  EXPECT_NE(whole.run.err.find("Artist"), std::string::npos);
  EXPECT_EQ(tagCut.words, whole.words);
}

INSTANTIATE_TEST_SUITE_P(Versions, Truncation, ::testing::Values(4, 5, 6, 7),
                         [](const auto& info) { return "SV" + std::to_string(info.param); });

}  // namespace
