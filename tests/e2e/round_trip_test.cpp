// SPDX-License-Identifier: BSD-3-Clause
// Round trips through the real programs: known PCM in, encoded by the
// project's encoder, decoded by the zorvex binary, compared with the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "support/run_binary.h"
#include "support/signal_metrics.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWordScale = 65536.0;  // output word per unit of 16-bit input

struct Decoded {
  std::vector<double> left, right;  // on the 16-bit scale of the input
};

std::vector<double> Tone(double hz, double amplitude, size_t n, double phase = 0.0) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * kPi * hz * double(i) / 44100.0 + phase);
  return x;
}

std::vector<double> Sum(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> s(a.size());
  for (size_t i = 0; i < a.size(); ++i) s[i] = a[i] + b[i];
  return s;
}

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Parses zorvex's 32-bit stereo WAVE output; the header must describe the data.
Decoded ParseWave(const std::string& wav) {
  Decoded d;
  EXPECT_GE(wav.size(), 44u);
  if (wav.size() < 44) return d;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44) << "data size field";
  for (size_t at = 44; at + 8 <= wav.size(); at += 8) {
    d.left.push_back(double(int32_t(Le32(wav, at))) / kWordScale);
    d.right.push_back(double(int32_t(Le32(wav, at + 4))) / kWordScale);
  }
  return d;
}

class RoundTrip : public ::testing::Test {
 protected:
  std::string Encode(const std::vector<double>& l, const std::vector<double>& r,
                     const zrq::PcmEncodeOptions& options, const std::string& name = "in.zrq") {
    const std::string path = dir_.file(name);
    WriteFileBytes(path, zrq::EncodePcm(l, r, options));
    return path;
  }

  Decoded Decode(const std::string& stream, std::vector<std::string> switches = {}) {
    const std::string out = dir_.file("out.wav");
    switches.push_back(stream);
    switches.push_back(out);
    const RunResult run = RunZorvexBinary(switches);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("zorvex: "), std::string::npos) << run.err;
    return ParseWave(ReadFileBytes(out));
  }

  TempDir dir_;
};

TEST_F(RoundTrip, SignalsComeBackWithExactLengthAlignmentAndFineQuality) {
  struct Case {
    const char* name;
    std::vector<double> left, right;
  };
  const size_t n = 44100;  // one second
  const std::vector<Case> cases = {
      {"1 kHz sine", Tone(1000, 16000, n), Tone(1000, 12000, n, 0.5)},
      {"two tones", Sum(Tone(440, 9000, n), Tone(5300, 6000, n)),
       Sum(Tone(660, 8000, n), Tone(11000, 4000, n))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(Encode(c.left, c.right, {}));
    ASSERT_EQ(d.left.size(), n);
    EXPECT_EQ(PeakLag(c.left, d.left, 600), 0);
    EXPECT_EQ(PeakLag(c.right, d.right, 600), 0);
    EXPECT_GE(SnrDb(c.left, d.left), 80.0);
    EXPECT_GE(SnrDb(c.right, d.right), 80.0);
    EXPECT_NEAR(Rms(d.left) / Rms(c.left), 1.0, 0.001);
  }
}

TEST_F(RoundTrip, LengthIsExactForEveryRemainderOfTheLastFrame) {
  // Lengths whose last frame carries 1, 300 and 671 valid samples, and a
  // one-frame stream.
  for (size_t n : {size_t(2 * 1152 + 1), size_t(5 * 1152 + 300), size_t(3 * 1152 + 671), size_t(500)}) {
    SCOPED_TRACE(n);
    const auto x = Tone(700, 10000, n);
    const Decoded d = Decode(Encode(x, x, {}));
    EXPECT_EQ(d.left.size(), n);
  }
}

TEST_F(RoundTrip, MediumQualityGivesTheNoiseItsQuantizationPredicts) {
  const size_t n = 44100;
  const auto x = Sum(Tone(1000, 12000, n), Tone(3000, 6000, n));
  for (double target : {40.0, 60.0}) {
    SCOPED_TRACE(target);
    zrq::PcmEncodeOptions options;
    options.snrDb = target;
    const Decoded d = Decode(Encode(x, x, options));
    ASSERT_EQ(d.left.size(), n);
    const double snr = SnrDb(x, d.left);
    EXPECT_GE(snr, target - 3.0);
    EXPECT_LE(snr, target + 15.0);
  }
}

TEST_F(RoundTrip, MidSideAndIntensityStreamsDecodeToTheirChannels) {
  const size_t n = 44100;
  const auto low = Tone(500, 12000, n);
  // Mid/side: correlated channels.
  {
    zrq::PcmEncodeOptions options;
    options.midSide = true;
    const auto right = Sum(Tone(500, 9000, n), Tone(1500, 2000, n));
    const Decoded d = Decode(Encode(low, right, options));
    ASSERT_EQ(d.left.size(), n);
    EXPECT_GE(SnrDb(low, d.left), 70.0);
    EXPECT_GE(SnrDb(right, d.right), 70.0);
  }
  // Intensity: a high tone, right at half the level of the left; the right
  // channel is rebuilt from the left's samples and its own scale factors.
  {
    zrq::PcmEncodeOptions options;
    options.intensity = true;
    const auto high = Tone(6000, 12000, n);
    std::vector<double> half(n);
    for (size_t i = 0; i < n; ++i) half[i] = 0.5 * high[i];
    const Decoded d = Decode(Encode(high, half, options));
    ASSERT_EQ(d.left.size(), n);
    const double ratioDb = 20 * std::log10(Rms(d.right, 2000, n - 2000) / Rms(d.left, 2000, n - 2000));
    EXPECT_NEAR(ratioDb, 20 * std::log10(0.5), 1.6);  // within one scale-factor step
    EXPECT_NEAR(Rms(d.left, 2000, n - 2000) / Rms(high, 2000, n - 2000), 1.0, 0.2);
  }
}

TEST_F(RoundTrip, ScaleAndClipPreventionChangeTheLevelByExactlyTheirGain) {
  const size_t n = 20000;
  const auto x = Tone(1000, 20000, n);
  zrq::PcmEncodeOptions options;
  options.peakLevel = 32767;  // clip factor 32767 / 1.18 / 32768
  const std::string stream = Encode(x, x, options);
  const Decoded full = Decode(stream, {"--bits", "32"});
  const Decoded half = Decode(stream, {"--bits", "32", "--scale", "0.5"});
  const Decoded clipped = Decode(stream, {"--bits", "32", "--clip"});
  ASSERT_EQ(full.left.size(), n);
  ASSERT_EQ(half.left.size(), n);
  ASSERT_EQ(clipped.left.size(), n);
  const double clip = 27768.644067796613 / 32768.0;
  for (size_t i = 0; i < n; ++i) {
    // Halving is exact through the whole chain; the words differ only by the
    // final rounding.
    ASSERT_LE(std::fabs(half.left[i] * kWordScale - full.left[i] * kWordScale / 2), 1.0) << i;
    // Float tables carry a relative error of a few 1e-8 of the signal's size.
    ASSERT_LE(std::fabs(clipped.left[i] - full.left[i] * clip), 0.01)
        << i;
  }
}

TEST_F(RoundTrip, StartAndDurationCutExactlyWhereAsked) {
  const size_t n = 3 * 44100;
  const auto x = Sum(Tone(440, 9000, n), Tone(2500, 5000, n));
  const std::string stream = Encode(x, x, {});
  const Decoded full = Decode(stream);
  ASSERT_EQ(full.left.size(), n);
  struct Case {
    std::vector<std::string> switches;
    size_t first, count;
  };
  // The stream is 115 frames long, so 50 % is 115 * 576 samples.
  const std::vector<Case> cases = {
      {{"--start", "0.5", "--dur", "0.25"}, 22050, 11025},
      {{"--start", "2"}, 88200, n - 88200},
      {{"--dur", "1"}, 0, 44100},
      // Writing starts 100 samples into a frame after 19 skipped ones: the
      // first samples need the skipped frame's filter history.
      {{"--start", "0.4876870748", "--dur", "0.1"}, 21507, 4410},
      {{"--start", "-50%", "--dur", "-10"}, 115 * 576, 13248},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches[0] + " " + c.switches[1]);
    const Decoded cut = Decode(stream, c.switches);
    ASSERT_EQ(cut.left.size(), c.count);
    for (size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(cut.left[i], full.left[c.first + i]) << i;
      ASSERT_EQ(cut.right[i], full.right[c.first + i]) << i;
    }
  }
}

}  // namespace
