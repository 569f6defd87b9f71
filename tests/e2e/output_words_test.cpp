// SPDX-License-Identifier: BSD-3-Clause
// The output words of the real program where they follow exactly from the
// definitions: dither, noise shaping and rounding of silence, traced word by
// word with a model of the noise generator and the quantizer written here;
// the dither's distribution, its spectrum and its draws, from what the
// definitions imply rather than from the model; the spectrum of the shaped
// noise; and the synthesis filter's impulse response.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

// The quantizer of the output words, modelled from its definition: a pair of
// shift registers for the noise, a 16-tap error feedback, rounding to the
// output step with the half step going up, saturation.
//
// The model takes the same steps as the quantizer itself, so its word-for-
// word comparison is a change detector: it catches any change in how the
// words come about (order of operations, history layout, draws per sample),
// not a misreading of the definition that both would share. The tests after
// it check what the definition implies by other means.
class QuantizerModel {
 public:
  QuantizerModel(int bits, bool shaping, double factor) {
    static const float kShaping[16] = {2.89072132f,   2.68932819f,  0.210833594f,   -0.983850718f,
                                       -1.11047828f,  -2.18954086f, -2.36498022f,   -0.954841316f,
                                       -0.239240572f, -0.138652354f, 0.435878426f,  0.659032583f,
                                       0.24361816f,   -0.00235974952f, 0.0184416659f, 0.0172294602f};
    for (int i = 0; i < 48; ++i) coefs_[i] = shaping ? kShaping[i % 16] : 0.0f;
    if (factor < 0.0) {
      static const int kAuto[10] = {130, 130, 125, 120, 115, 110, 105, 95, 0, 0};
      const int index = std::clamp(bits - (shaping ? 8 : 11), 0, 9);
      factor = kAuto[index] * 0.01;
    }
    amplitude_ = float(factor / std::ldexp(1.0, bits));
    mask_ = ~uint64_t(0) << (32 - bits);
    bias_ = (std::ldexp(1.0, 32 - bits) - 1.0) * 0.5;
  }

  // The next value of the noise generator, shared by both channels.
  int32_t Noise() {
    s0_ = (s0_ << 1) | Parity((s0_ >> 25) & 0x63);
    s1_ = (s1_ >> 1) | (Parity(s1_ & 0xF5) << 31);
    return int32_t(s0_ ^ s1_);
  }

  // The word for value x of channel ch. Each channel's histories are rings
  // written one place lower per sample; at sample position j of a slot the
  // sums run over the ring in place order with the coefficients from j on.
  int32_t Word(double x, int ch) {
    const int j = int(count_[ch] % 32);
    const int at = 15 - int(count_[ch] % 16);
    ++count_[ch];
    const double r = Noise();
    double shaped = 0.0, feedback = 0.0;
    for (int m = 0; m < 16; ++m) shaped += double(dither_[ch][m]) * double(coefs_[j + m]);
    for (int m = 0; m < 16; ++m) feedback += double(error_[ch][m]) * double(coefs_[j + m]);
    const double dn = r * double(amplitude_) - shaped;
    dither_[ch][at] = float(dn);
    const double u = x + dn;
    constexpr double kK = 9007197107257344.0;  // 2^53 - 2^31
    const double t = ((kK + bias_) + u) + feedback;
    const int64_t v = int64_t(t - kK);  // exact: t and K share their binade
    const int64_t q = int64_t(uint64_t(v) & mask_);
    if (q > INT32_MAX || q < INT32_MIN) {
      for (float& e : error_[ch]) e = 0.0f;
      return q > 0 ? INT32_MAX : INT32_MIN;
    }
    error_[ch][at] = float(u - double(q));
    return int32_t(q);
  }

 private:
  static uint32_t Parity(uint32_t v) { return uint32_t(std::popcount(v) & 1); }

  uint32_t s0_ = 1, s1_ = 1;
  float coefs_[48];
  float amplitude_;
  uint64_t mask_;
  double bias_;
  float dither_[2][16] = {}, error_[2][16] = {};
  uint64_t count_[2] = {};
};

TEST(QuantizerModel, NoiseStartsWithTheKnownValues) {
  QuantizerModel model(24, false, -1.0);
  for (int32_t expected : {-2147483646, 1073741828, 536870920, 268435472, 134217760, 67108928})
    EXPECT_EQ(model.Noise(), expected);
}

// A silent stream and what its decode must write, given the model: every
// frame is synthesized (left 1152 values, then right), the flush pass runs
// when the last frame's valid samples reach past the filter's delay, and the
// words written start 481 samples into the first frame. SV4 and SV5 streams
// synthesize their last frame without writing it.
struct SilentStream {
  zrq::StreamParams params;
  uint32_t frames;

  uint32_t Passes() const {
    const bool flush = params.version >= 6 && params.lastFrameSamples + 481 > 1152;
    return frames + (flush ? 1 : 0);
  }
  uint32_t Written() const {
    return params.version >= 6 ? (frames - 1) * 1152 + uint32_t(params.lastFrameSamples)
                               : (frames - 1) * 1152 - 481;
  }
  void AppendModelWords(QuantizerModel& model, std::vector<int32_t>& words) const {
    std::vector<int32_t> decoded;  // interleaved, from the stream's first decoded sample
    for (uint32_t pass = 0; pass < Passes(); ++pass) {
      std::vector<int32_t> block(2 * 1152);
      for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 1152; ++n) block[2 * n + ch] = model.Word(0.0, ch);
      decoded.insert(decoded.end(), block.begin(), block.end());
    }
    words.insert(words.end(), decoded.begin() + 2 * 481, decoded.begin() + 2 * (481 + Written()));
  }
};

SilentStream Sv7(uint32_t frames, int lastFrameSamples) {
  zrq::StreamParams p;
  p.lastFrameSamples = lastFrameSamples;
  return {p, frames};
}

SilentStream Sv5(uint32_t frames) {
  zrq::StreamParams p;
  p.version = 5;
  p.bitrate = 128;
  return {p, frames};
}

// Two inputs into one output: the noise generator and the histories carry
// over from the first stream to the second, so the second's words are right
// only if the first drew exactly as many values as it should.
TEST(OutputWords, DitheredSilenceFollowsTheQuantizerDefinitionWordForWord) {
  const struct {
    const char* what;
    std::vector<std::string> switches;
    int bits;
    bool shaping;
    double factor;  // negative: automatic
  } cases[] = {
      {"16 bits, automatic dither", {"--bits", "16"}, 16, false, -1.0},
      {"16 bits, shaped, dither 1.7", {"--bits", "16", "--shape", "--dither", "1.7"}, 16, true, 1.7},
      {"12 bits, shaped, automatic dither", {"--shape", "--bits", "12"}, 12, true, -1.0},
      // The factor is kept in single precision; a later word length keeps it.
      {"dither 1.7, then 16 bits", {"--dither", "1.7", "--bits", "16"}, 16, false, double(1.7f)},
  };
  const SilentStream inputs[] = {Sv7(3, 1000), Sv5(3)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = c.switches;
    for (size_t i = 0; i < std::size(inputs); ++i) {
      const std::string name = "in" + std::to_string(i) + ".zrq";
      WriteFileBytes(dir.file(name), zrq::WriteStream(inputs[i].params, std::vector<zrq::FrameData>(inputs[i].frames)));
      args.push_back(name);
    }
    args.push_back("out.wav");
    const RunResult run = RunZorvexBinary(args, "", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;

    QuantizerModel model(c.bits, c.shaping, c.factor);
    std::vector<int32_t> expected;
    for (const SilentStream& s : inputs) s.AppendModelWords(model, expected);
    const std::string wav = ReadFileBytes(dir.file("out.wav"));
    ASSERT_EQ(wav.substr(0, 44), e2e::WaveHeader(uint32_t(expected.size() / 2)));
    const std::vector<int32_t> words = e2e::WaveWords(wav);
    ASSERT_EQ(words.size(), expected.size());
    size_t nonZero = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(words[i], expected[i]) << "word " << i << " (sample frame " << i / 2 << ")";
      nonZero += words[i] != 0;
    }
    // The dither must actually show, or the comparison proves little.
    EXPECT_GT(nonZero, words.size() / 20);
  }
}

// The dither generator from its description, bit by bit: s0 shifts up and
// takes in the parity of its bits 25, 26, 30 and 31, s1 shifts down and takes
// in at its top the parity of its bits 0, 2, 4, 5, 6 and 7; each value is the
// new s0 xor the new s1.
class BitwiseNoise {
 public:
  int32_t Next() {
    bool in0 = false, in1 = false;
    for (int tap : {25, 26, 30, 31}) in0 ^= s0_[size_t(tap)];
    for (int tap : {0, 2, 4, 5, 6, 7}) in1 ^= s1_[size_t(tap)];
    for (int b = 31; b > 0; --b) s0_[size_t(b)] = s0_[size_t(b - 1)];
    s0_[0] = in0;
    for (int b = 0; b < 31; ++b) s1_[size_t(b)] = s1_[size_t(b + 1)];
    s1_[31] = in1;
    uint32_t value = 0;
    for (int b = 0; b < 32; ++b) value |= uint32_t(s0_[size_t(b)] != s1_[size_t(b)]) << b;
    return int32_t(value);
  }

 private:
  std::array<bool, 32> s0_{true}, s1_{true};
};

// At 32 bits without shaping a dither factor of 2^32 makes the dither the
// generator's value itself (an amplitude of 1), so that silence decodes to
// the generator's values as they are drawn: the left channel's 1152 of a
// frame, then the right channel's. Decoding one silent stream without dither
// and then one with it, into one output, shows that every sample draws one
// value, with dither or without.
TEST(OutputWords, EverySampleDrawsOneDitherValueWithOrWithoutDither) {
  TempDir dir;
  const SilentStream silent = Sv7(3, 1152);  // three frames and the flush pass
  WriteFileBytes(dir.file("a.zrq"), zrq::WriteStream(silent.params, std::vector<zrq::FrameData>(silent.frames)));
  const RunResult run = RunZorvexBinary(
      {"--raw", "--bits", "32", "--dither", "0", "a.zrq", "--dither", "4294967296", "a.zrq", "out.pcm"}, "",
      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string raw = ReadFileBytes(dir.file("out.pcm"));
  std::vector<int32_t> words(raw.size() / 4);
  std::memcpy(words.data(), raw.data(), words.size() * 4);
  const size_t perStream = 2 * size_t(silent.Written());
  ASSERT_EQ(words.size(), 2 * perStream);
  for (size_t i = 0; i < perStream; ++i) ASSERT_EQ(words[i], 0) << "word " << i << " of the undithered stream";

  // The dithered stream's values, by pass and channel, from the draws the
  // first stream left: 4 passes of 2 x 1152.
  BitwiseNoise noise;
  for (uint32_t i = 0; i < silent.Passes() * 2 * 1152; ++i) noise.Next();
  std::vector<int32_t> decoded;  // interleaved, from the stream's first decoded sample
  for (uint32_t pass = 0; pass < silent.Passes(); ++pass) {
    std::vector<int32_t> block(2 * 1152);
    for (int ch = 0; ch < 2; ++ch)
      for (int n = 0; n < 1152; ++n) block[size_t(2 * n + ch)] = noise.Next();
    decoded.insert(decoded.end(), block.begin(), block.end());
  }
  for (size_t i = 0; i < perStream; ++i)
    ASSERT_EQ(words[perStream + i], decoded[2 * 481 + i]) << "word " << i << " of the dithered stream";
}

constexpr int kBlock = 512;

// Mean power per DFT bin between lowHz and highHz of Hann-windowed blocks,
// divided by what white noise of the given variance gives there.
double BandGainDb(const std::vector<double>& x, double variance, double lowHz, double highHz) {
  const int lowBin = int(std::ceil(lowHz * kBlock / 44100.0));
  const int highBin = int(std::floor(highHz * kBlock / 44100.0));
  const size_t blocks = x.size() / kBlock;
  double window[kBlock], windowEnergy = 0.0;
  for (int n = 0; n < kBlock; ++n) {
    window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock);
    windowEnergy += window[n] * window[n];
  }
  double total = 0.0;
  for (size_t b = 0; b < blocks; ++b) {
    for (int bin = lowBin; bin <= highBin; ++bin) {
      std::complex<double> sum = 0.0;
      for (int n = 0; n < kBlock; ++n)
        sum += x[b * kBlock + n] * window[n] * std::polar(1.0, -2 * std::numbers::pi * bin * n / kBlock);
      total += std::norm(sum);
    }
  }
  const double power = total / double(blocks * size_t(highBin - lowBin + 1));
  return 10 * std::log10(power / (variance * windowEnergy));
}

// With shaping, dither and rounding error both reach the output through
// 1 / (1 + C(z)): white noise of variance (factor^2 + 1) / 12 output steps
// squared, about 22 dB lower near 3 to 4 kHz and 36 dB higher near 20 kHz.
TEST(OutputWords, ShapedNoiseOfASilentStreamDipsInTheMidrangeAndRisesAtTheTop) {
  TempDir dir;
  constexpr uint32_t kFrames = 80;  // about two seconds
  WriteFileBytes(dir.file("silence.zrq"), zrq::WriteStream(Sv7(kFrames, 1152).params,
                                                          std::vector<zrq::FrameData>(kFrames)));
  const double factor = 2.0;
  const RunResult run =
      RunZorvexBinary({"--bits", "16", "--shape", "--dither", "2", "silence.zrq", "out.wav"}, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int32_t> words = e2e::WaveWords(ReadFileBytes(dir.file("out.wav")));
  ASSERT_EQ(words.size(), 2u * kFrames * 1152);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch ? "right" : "left");
    std::vector<double> steps;
    for (size_t i = size_t(ch); i < words.size(); i += 2) {
      ASSERT_EQ(words[i] % 65536, 0) << "word " << i << " is not a whole 16-bit step";
      steps.push_back(words[i] / 65536.0);
    }
    const double variance = (factor * factor + 1.0) / 12.0;
    const double midrange = BandGainDb(steps, variance, 3000, 4000);
    const double top = BandGainDb(steps, variance, 19500, 20500);
    EXPECT_GT(midrange, -26.0);
    EXPECT_LT(midrange, -18.0);
    EXPECT_GT(top, 32.0);
    EXPECT_LT(top, 40.0);
  }
}

// The dither is uniform over `factor` output steps: at 32 bits with a factor
// of 4096 silence decodes to integers spread evenly over -2048 .. 2048, mean
// 0, variance (4096^2 + 1) / 12 (the dither's and the rounding's), and white:
// the same power in every part of the spectrum.
TEST(OutputWords, DitherIsUniformOverItsFactorAndWhite) {
  TempDir dir;
  constexpr uint32_t kFrames = 80;
  WriteFileBytes(dir.file("silence.zrq"), zrq::WriteStream(Sv7(kFrames, 1152).params,
                                                          std::vector<zrq::FrameData>(kFrames)));
  const RunResult run =
      RunZorvexBinary({"--bits", "32", "--dither", "4096", "silence.zrq", "out.wav"}, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int32_t> words = e2e::WaveWords(ReadFileBytes(dir.file("out.wav")));
  ASSERT_EQ(words.size(), 2u * kFrames * 1152);
  const double variance = (4096.0 * 4096.0 + 1.0) / 12.0;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch ? "right" : "left");
    std::vector<double> x;
    double sum = 0.0, squares = 0.0;
    std::vector<int> histogram(8, 0);
    for (size_t i = size_t(ch); i < words.size(); i += 2) {
      ASSERT_GE(words[i], -2048);
      ASSERT_LE(words[i], 2048);
      x.push_back(words[i]);
      sum += words[i];
      squares += double(words[i]) * words[i];
      histogram[size_t(std::min(7, (words[i] + 2048) / 512))] += 1;
    }
    const double n = double(x.size());
    EXPECT_NEAR(sum / n, 0.0, 20.0);
    EXPECT_NEAR(squares / n / variance, 1.0, 0.02);
    for (int count : histogram) EXPECT_NEAR(count / n, 1.0 / 8, 0.01);
    for (const auto& [low, high] : {std::pair{200.0, 3000.0}, {6000.0, 9000.0}, {15000.0, 21000.0}})
      EXPECT_NEAR(BandGainDb(x, variance, low, high), 0.0, 0.3) << low << " to " << high << " Hz";
  }
}

std::vector<double> WindowFile() {
  std::ifstream in(ZORVEX_DATA_DIR "/synthesis_window.txt");
  std::vector<double> d;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') d.push_back(std::stod(line));
  return d;
}

// One subband sample in an otherwise silent stream: the synthesis turns it
// into the window's impulse response for that subband, 512 samples long,
// decoded sample 32 s + j of slot s0 + m being Y cos((16 + n)(2k + 1) pi / 64)
// D[32 m + j] (n = j, plus 32 in odd slots). The impulses sit in frame 1 after
// a silent frame, where the history is still all zero: frame 1 starts the same
// 18-slot cycle of the history as the stream does, and its decoded samples
// are all written. An impulse in slot 10 crosses the history copy, one in
// slot 30 crosses into the next frame. Y is the sample times its class's
// coefficient times the scale value of its scale-factor index: unity, 9, and
// -4, the loudest the table holds, which a stream reaches only by a
// difference from the band's index before.
TEST(OutputWords, SubbandImpulseTracesTheSynthesisWindow) {
  const std::vector<double> d = WindowFile();
  ASSERT_EQ(d.size(), 512u);
  const struct {
    int band, slot;
    int32_t sample;
    int scf;  // the scale-factor index: 1 is unity, -4 the loudest there is
  } impulses[][2] = {  // left, right
      {{0, 0, 4000, 1}, {7, 10, -3000, 1}},
      {{31, 30, -2345, 1}, {18, 0, 4095, 1}},
      {{4, 12, 1500, -4}, {26, 5, -2600, 9}},
  };
  for (const auto& pair : impulses) {
    SCOPED_TRACE(testing::Message() << "left band " << pair[0].band << ", right band " << pair[1].band);
    zrq::StreamParams p = Sv7(3, 1152).params;
    std::vector<zrq::FrameData> frames(3);
    zrq::FrameData& f = frames[1];
    f.classL[pair[0].band] = f.classR[pair[1].band] = 15;
    for (int g = 0; g < 3; ++g) {
      f.scfL[pair[0].band][g] = int16_t(pair[0].scf);
      f.scfR[pair[1].band][g] = int16_t(pair[1].scf);
    }
    f.smpL[pair[0].band][pair[0].slot] = pair[0].sample;
    f.smpR[pair[1].band][pair[1].slot] = pair[1].sample;
    TempDir dir;
    WriteFileBytes(dir.file("impulse.zrq"), zrq::WriteStream(p, frames));
    const RunResult run = RunZorvexBinary({"--bits", "32", "--dither", "0", "impulse.zrq", "out.wav"}, "", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<int32_t> words = e2e::WaveWords(ReadFileBytes(dir.file("out.wav")));
    ASSERT_EQ(words.size(), 2u * 3 * 1152);

    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch ? "right" : "left");
      const int k = pair[ch].band;
      // The subband value: sample x class-15 coefficient x the scale value of
      // the index, 10^(-5 (n - 1) / 63), each stored as a float.
      const double scale = double(float(std::pow(10.0, -5.0 * (pair[ch].scf - 1) / 63.0)));
      const double y = double(float(pair[ch].sample * double(float(32768.0 / 8191.5)) * scale));
      // By decoded sample: the word, and how far the fast matrixing may move
      // it (a few float steps of the subband value, times the window tap;
      // window and sum are exact), plus the final rounding.
      std::vector<double> expected(3 * 1152 + 481, 0.0), tolerance(expected.size(), 0.5);
      for (int m = 0; m < 16; ++m) {
        for (int j = 0; j < 32; ++j) {
          const int n = j + (m % 2 ? 32 : 0);
          const double c = std::cos((16 + n) * (2 * k + 1) * std::numbers::pi / 64);
          const size_t at = size_t(1152 + 32 * (pair[ch].slot + m) + j);
          expected[at] = y * c * d[size_t(32 * m + j)];
          tolerance[at] = 2e-6 * std::fabs(y) * std::fabs(d[size_t(32 * m + j)]) + 0.5;
        }
      }
      for (size_t i = 0; i < words.size() / 2; ++i) {
        ASSERT_NEAR(words[2 * i + size_t(ch)], expected[i + 481], tolerance[i + 481]) << "sample " << i;
      }
    }
  }
}

}  // namespace
