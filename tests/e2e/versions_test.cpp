// SPDX-License-Identifier: BSD-3-Clause
// Streams of versions 4, 5 and 6 made by the project's encoder from a known
// signal and decoded by the real program: they must come back as SV7 streams
// do, with the length their version gives, at lag 0 and at the encoder's
// quality, whatever bitrate rule, block size and stereo coding they use.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "support/run_binary.h"
#include "support/signal_metrics.h"

namespace {

struct Channels {
  std::vector<double> left, right;  // on the 16-bit scale
};

Channels DecodeWithTheProgram(const std::string& stream) {
  TempDir dir;
  WriteFileBytes(dir.file("in.zrq"), stream);
  const RunResult run = RunZorvexBinary({"in.zrq", "out.wav"}, "", dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("zorvex: "), std::string::npos) << run.err;
  const std::string wav = ReadFileBytes(dir.file("out.wav"));
  const std::vector<int32_t> words = e2e::WaveWords(wav);
  EXPECT_EQ(wav.substr(0, 44), e2e::WaveHeader(uint32_t(words.size() / 2)));
  Channels c;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    c.left.push_back(words[i] / 65536.0);
    c.right.push_back(words[i + 1] / 65536.0);
  }
  return c;
}

double Peak(const std::vector<double>& x, size_t from) {
  double p = 0;
  for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// Raised-cosine fades at both ends: a tone that starts or stops abruptly
// spreads over every band, and the bitrate rules of 128 and 129 kbit/s code
// only bands 0 to 26.
std::vector<double> Faded(std::vector<double> x) {
  const size_t ramp = 1000;
  for (size_t i = 0; i < ramp; ++i) {
    const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / ramp);
    x[i] *= g;
    x[x.size() - 1 - i] *= g;
  }
  return x;
}

TEST(OlderVersions, SineComesBackLikeSv7) {
  const size_t n = 20000;
  // A 1 kHz sine on the left; on the right the same tone lower plus a second
  // one, correlated enough for mid/side bands.
  const std::vector<double> left = Faded(zrq::MakeSine(n, 1000.0, 16000.0));
  std::vector<double> right = Faded(zrq::MakeSine(n, 2500.0, 3000.0));
  for (size_t i = 0; i < n; ++i) right[i] += 0.8 * left[i];
  const struct {
    int version;
    uint32_t bitrate, blockSize;
    bool midSide;
  } cases[] = {
      {4, 0, 1, false},  {4, 128, 3, true},  {5, 129, 1, true}, {5, 0, 3, false},
      {6, 128, 1, false}, {6, 129, 3, true}, {6, 0, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "SV" << c.version << ", bitrate " << c.bitrate << ", block size "
                                    << c.blockSize << (c.midSide ? ", mid/side" : ""));
    zrq::PcmEncodeOptions options;
    options.version = c.version;
    options.bitrate = c.bitrate;
    options.blockSize = c.blockSize;
    options.midSide = c.midSide;
    if (c.midSide) {
      // The stream must really carry mid/side bands.
      int msBands = 0;
      for (const zrq::FrameData& f : zrq::EncodePcmFrames(left, right, options).frames)
        for (int b = 0; b < 32; ++b) msBands += f.ms[b] && f.classL[b] != 0;
      ASSERT_GT(msBands, 0);
    }
    const Channels d = DecodeWithTheProgram(zrq::EncodePcm(left, right, options));
    // SV6 carries its last frame's count; SV4 and SV5 end 481 samples short
    // of their last frame, which the encoder's frame count puts beyond the
    // signal, so silence follows it.
    const zrq::FramePlan plan = zrq::PlanFrames(n, c.version);
    const size_t length = c.version == 6 ? n : size_t(plan.frames - 1) * 1152 - 481;
    ASSERT_EQ(d.left.size(), length);
    EXPECT_EQ(PeakLag(left, d.left, 600), 0);
    EXPECT_EQ(PeakLag(right, d.right, 600), 0);
    EXPECT_GE(SnrDb(left, d.left), 80.0);
    EXPECT_GE(SnrDb(right, d.right), 80.0);
    if (c.version != 6) {
      EXPECT_LT(Peak(d.left, n), 2.0);
      EXPECT_LT(Peak(d.right, n), 2.0);
    }
  }
}

// Intensity stereo: above IsBand the right channel is rebuilt from the
// left's samples with its own scale factors, so a high tone at a quarter of
// the level on the right comes back at a quarter, within the scale-factor
// step of about 1.6 dB, and the left stays clean below IsBand.
TEST(OlderVersions, IntensityBandsKeepEachChannelsLevel) {
  const size_t n = 20000;
  const std::vector<double> low = zrq::MakeSine(n, 600.0, 8000.0);
  const std::vector<double> high = zrq::MakeSine(n, 12000.0, 8000.0);
  Channels in;
  for (size_t i = 0; i < n; ++i) {
    in.left.push_back(low[i] + high[i]);
    in.right.push_back(low[i] + 0.25 * high[i]);
  }
  for (int version : {4, 5, 6}) {
    SCOPED_TRACE(testing::Message() << "SV" << version);
    zrq::PcmEncodeOptions options;
    options.version = version;
    options.bitrate = 129;  // IsBand 12: 600 Hz is band 0, 12 kHz band 17
    options.blockSize = 3;
    options.intensity = true;
    int intensityBands = 0;
    for (const zrq::FrameData& f : zrq::EncodePcmFrames(in.left, in.right, options).frames)
      intensityBands += f.classL[17] != 0;
    ASSERT_GT(intensityBands, 0);
    const Channels d = DecodeWithTheProgram(zrq::EncodePcm(in.left, in.right, options));
    ASSERT_GE(d.left.size(), n);
    // Split off the high tone by correlation with it.
    auto level = [&](const std::vector<double>& x) {
      double c = 0, e = 0;
      for (size_t i = 2000; i < n - 2000; ++i) c += x[i] * high[i], e += high[i] * high[i];
      return c / e;
    };
    EXPECT_NEAR(20 * std::log10(level(d.left)), 0.0, 1.6);
    EXPECT_NEAR(20 * std::log10(level(d.right) / level(d.left)), 20 * std::log10(0.25), 1.6);
  }
}

// The same frame data written as SV4, SV5 and SV6, with a length field per
// frame or per three frames, decode to the same words: versions and block
// sizes differ only in the header, the length fields and the end of the
// stream, never in what a frame holds.
TEST(OlderVersions, SameFramesDecodeAlikeInEveryVersionAndBlockSize) {
  const zrq::StereoSignal x = zrq::MakeMusicLike(6 * 1152 + 300);
  for (uint32_t bitrate : {0u, 128u, 129u}) {
    SCOPED_TRACE(testing::Message() << "bitrate " << bitrate);
    zrq::PcmEncodeOptions options;
    options.version = 6;
    options.bitrate = bitrate;
    options.midSide = true;
    options.intensity = true;
    options.snrDb = 50.0;
    const zrq::EncodedPcm e = zrq::EncodePcmFrames(x.left, x.right, options);
    TempDir dir;
    auto decode = [&](int version, uint32_t blockSize) {
      zrq::StreamParams p = e.params;
      p.version = version;
      p.blockSize = blockSize;
      WriteFileBytes(dir.file("in.zrq"), zrq::WriteStream(p, e.frames));
      const RunResult run = RunZorvexBinary({"--raw", "in.zrq", "out.pcm"}, "", dir.path());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err.find("zorvex: "), std::string::npos) << run.err;
      return ReadFileBytes(dir.file("out.pcm"));
    };
    const std::string reference = decode(6, 1);
    const size_t frames = e.frames.size();
    ASSERT_EQ(reference.size(), (x.left.size()) * 8);
    const size_t shortened = ((frames - 1) * 1152 - 481) * 8;
    const struct {
      int version;
      uint32_t blockSize;
    } variants[] = {{6, 3}, {5, 1}, {5, 3}, {4, 1}, {4, 3}};
    for (const auto& v : variants) {
      SCOPED_TRACE(testing::Message() << "SV" << v.version << ", block size " << v.blockSize);
      const std::string got = decode(v.version, v.blockSize);
      const std::string want = reference.substr(0, v.version == 6 ? reference.size() : shortened);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "words differ";
    }
  }
}

}  // namespace
