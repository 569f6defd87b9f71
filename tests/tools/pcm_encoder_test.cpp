// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis_filterbank.h"
#include "pcm_encoder.h"
#include "recon/dequant_tables.h"
#include "recon/synthesis_window.h"
#include "signals.h"

using namespace zorvex;

namespace {

constexpr int kDelay = 481;

// The synthesis filterbank written out from its definition, in double
// precision: matrixing into a shifting 1024-entry V, then the U/D window.
class PlainSynthesis {
 public:
  void Process(const double* y, double* out) {
    // Running from the top down moves each old value before its place is overwritten; counting
    // upward would repeat v_[0..63] through the whole array.
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    for (int n = 0; n < 64; ++n) {
      double sum = 0.0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + n) * (2 * k + 1) * std::numbers::pi / 64.0) * y[k];
      v_[n] = sum;
    }
    double u[512];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        // From each block of 128 entries U takes the first 32 and the last 32: i = 1 fills
        // u[64..95] from v_[128..159] and u[96..127] from v_[224..255].
        u[64 * i + j] = v_[128 * i + j];
        u[64 * i + 32 + j] = v_[128 * i + 96 + j];
      }
    for (int j = 0; j < 32; ++j) {
      double sum = 0.0;
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * (SynthesisWindowD[j + 32 * i] / 65536.0);
      out[j] = sum;
    }
  }

 private:
  double v_[1024] = {};
};

// Subband slots (32 values each) back to samples.
std::vector<double> Synthesize(const std::vector<double>& slots) {
  PlainSynthesis synthesis;
  std::vector<double> out(slots.size());
  // One PlainSynthesis serves the whole signal, so V carries over from slot to slot. A tail
  // shorter than 32 values is not processed and stays zero.
  for (size_t s = 0; s + 32 <= slots.size(); s += 32) synthesis.Process(&slots[s], &out[s]);
  return out;
}

std::vector<double> Analyse(const std::vector<double>& x) {
  zrq::AnalysisFilterbank bank;
  std::vector<double> slots(x.size());
  for (size_t s = 0; s + 32 <= x.size(); s += 32) bank.Process(&x[s], &slots[s]);
  return slots;
}

// Signal-to-noise ratio of y[n + lag] against x[n] over n in [from, to).
double SnrDb(const std::vector<double>& x, const std::vector<double>& y, int lag, size_t from, size_t to) {
  double signal = 0.0, noise = 0.0;
  // There is no bounds check: to + lag must not exceed y.size(). Identical signals give zero noise
  // and so an infinite ratio.
  for (size_t n = from; n < to; ++n) {
    signal += x[n] * x[n];
    const double e = y[n + lag] - x[n];
    noise += e * e;
  }
  return 10.0 * std::log10(signal / noise);
}

int BestLag(const std::vector<double>& x, const std::vector<double>& y, int maxLag) {
  int best = 0;
  double bestValue = -1e300;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double c = 0.0;
    for (size_t n = 0; n + lag < y.size() && n < x.size(); ++n) c += x[n] * y[n + lag];
    if (c > bestValue) bestValue = c, best = lag;
  }
  return best;
}

TEST(AnalysisFilterbank, PlainSynthesisGivesTheInputBack481SamplesLate) {
  // A sine that does not sit on a band centre, and a two-tone signal.
  const std::vector<std::vector<double>> inputs = {zrq::MakeSine(1152 * 8, 997.0, 12000.0),
                                                   zrq::MakeTwoTone(1152 * 8, 440.0, 15000.0, 9000.0).left};
  for (const auto& x : inputs) {
    const std::vector<double> y = Synthesize(Analyse(x));
    EXPECT_EQ(BestLag(x, y, 1000), kDelay);
    // Skipping 1152 samples at each end leaves out the filters' start-up and keeps n + 481 within
    // y.
    const double snr = SnrDb(x, y, kDelay, 1152, x.size() - 1152);
    EXPECT_GT(snr, 85.0);
    EXPECT_LT(snr, 130.0);  // the filterbank is close to, not exactly, a perfect reconstruction
  }
}

// What a decoder makes of the encoder's frame data, written from the
// dequantization rules: q * ClassCoef * ScfTable at gain 1, mid/side sums,
// intensity bands from the left samples.
std::vector<double> Reconstruct(const zrq::EncodedPcm& e, int channel) {
  const zrq::BandLimits lim = zrq::StreamBandLimits(e.params);
  std::vector<double> slots(e.frames.size() * 1152, 0.0);
  // Index 1 gives scale 1 and index 64 gives 10^-5, so one index step is 100 / 63, about 1.6 dB. A
  // class level of 63 gives the coefficient 32768 / 63.5, about 516.
  auto step = [](int cls, int index) {
    const float coef = float(32768.0 / (double(ClassLevel[cls]) + 0.5));
    const float scale = float(std::pow(10.0, -5.0 * (index - 1) / 63.0));
    return double(coef) * double(scale);
  };
  for (size_t f = 0; f < e.frames.size(); ++f) {
    const zrq::FrameData& fd = e.frames[f];
    for (int b = 0; b <= lim.maxBand; ++b) {
      for (int k = 0; k < 36; ++k) {
        const int g = k / 12;
        double value = 0.0;
        // In an intensity band both channels share the left class and samples and differ only in
        // the scale index of each group of 12.
        if (e.params.isStereo && b >= lim.isBand) {
          if (fd.classL[b] > 0) {
            const int index = channel == 0 ? fd.scfL[b][g] : fd.scfR[b][g];
            value = fd.smpL[b][k] * step(fd.classL[b], index) * 0.8408964276313782;
          }
        } else {
          // A class of 0 or below contributes nothing. The plain sum and difference below restore
          // a mid/side band only if the first channel holds (left + right) / 2 and the second
          // (left - right) / 2.
          const double l = fd.classL[b] > 0 ? fd.smpL[b][k] * step(fd.classL[b], fd.scfL[b][g]) : 0.0;
          const double r = fd.classR[b] > 0 ? fd.smpR[b][k] * step(fd.classR[b], fd.scfR[b][g]) : 0.0;
          if (fd.ms[b] && e.params.msStereo)
            value = channel == 0 ? l + r : l - r;
          else
            value = channel == 0 ? l : r;
        }
        // Frame 1, k = 0, band 4 lands at 36 * 32 + 4 = 1156. Bands above maxBand keep their
        // initial zero.
        slots[(f * 36 + k) * 32 + b] = value;
      }
    }
  }
  return Synthesize(slots);
}

TEST(PcmEncoder, FrameDataReconstructsTheInputAtTheTargetQuality) {
  // The filterbank alone keeps this wideband signal at about 82 dB, which
  // bounds the finest setting.
  struct Case {
    zrq::PcmEncodeOptions options;
    double minSnr;
  };
  auto opts = [](int version, double snr, bool ms, bool intensity = false) {
    zrq::PcmEncodeOptions o;
    o.version = version;
    o.snrDb = snr;
    o.midSide = ms;
    o.intensity = intensity;
    return o;
  };
  // Each limit lies 10 dB below the requested ratio, except for 90 dB, where the filterbank's own
  // error sets the bound.
  const Case cases[] = {
      {opts(7, 90.0, false), 78.0}, {opts(7, 60.0, false), 50.0}, {opts(7, 40.0, true), 30.0},
      {opts(7, 70.0, true), 60.0},  {opts(6, 60.0, true), 50.0},  {opts(5, 60.0, false), 50.0},
      {opts(4, 50.0, true), 40.0},
  };
  const zrq::StereoSignal x = zrq::MakeMusicLike(1152 * 10);
  for (const Case& c : cases) {
    const zrq::EncodedPcm e = zrq::EncodePcmFrames(x.left, x.right, c.options);
    const std::vector<double> left = Reconstruct(e, 0), right = Reconstruct(e, 1);
    const size_t end = x.left.size() - 1152;
    EXPECT_GT(SnrDb(x.left, left, kDelay, 1152, end), c.minSnr) << "SV" << c.options.version << " snr " << c.options.snrDb;
    EXPECT_GT(SnrDb(x.right, right, kDelay, 1152, end), c.minSnr) << "SV" << c.options.version << " snr " << c.options.snrDb;
    // The writer accepts every frame the encoder makes.
    EXPECT_NO_THROW(zrq::WriteStream(e.params, e.frames));
  }
}

TEST(PcmEncoder, IntensityKeepsEachChannelsLevel) {
  // Above IsBand only the levels per group survive; a tone panned to the left
  // comes back louder on the left.
  zrq::StereoSignal x;
  // Subbands are about 689 Hz wide, so 12000 Hz falls in band 17, well above the intensity limit
  // of 4 checked below.
  x.left = zrq::MakeSine(1152 * 6, 12000.0, 8000.0);
  x.right = zrq::MakeSine(1152 * 6, 12000.0, 2000.0);
  zrq::PcmEncodeOptions o;
  o.intensity = true;
  const zrq::EncodedPcm e = zrq::EncodePcmFrames(x.left, x.right, o);
  EXPECT_EQ(zrq::StreamBandLimits(e.params).isBand, 4);
  const std::vector<double> left = Reconstruct(e, 0), right = Reconstruct(e, 1);
  double eL = 0.0, eR = 0.0;
  for (size_t n = 1152; n < 1152 * 5; ++n) eL += left[n] * left[n], eR += right[n] * right[n];
  // Amplitudes of 8000 and 2000 are 12.04 dB apart. The tolerance of 1 dB leaves room for scale
  // indices that move in steps of about 1.6 dB.
  EXPECT_NEAR(10.0 * std::log10(eL / eR), 20.0 * std::log10(4.0), 1.0);
  EXPECT_GT(SnrDb(x.left, left, kDelay, 1152, 1152 * 5), 20.0);
}

TEST(PcmEncoder, MidSideIsChosenForCorrelatedChannels) {
  const std::vector<double> mono = zrq::MakeSine(1152 * 4, 1000.0, 10000.0);
  zrq::PcmEncodeOptions o;
  o.midSide = true;
  const zrq::EncodedPcm e = zrq::EncodePcmFrames(mono, mono, o);
  int ms = 0;
  for (int b = 0; b < 32; ++b) ms += e.frames[2].ms[b];
  EXPECT_GT(ms, 0);
  EXPECT_LT(zrq::EncodePcm(mono, mono, o).size(), zrq::EncodePcm(mono, mono, {}).size());
}

TEST(PcmEncoder, FramePlanGivesTheInputLength) {
  struct Case {
    size_t length;
    int version;
    uint32_t frames;
    int last;
  };
  // From SV6 on, a length splits into full frames plus a remainder, and a remainder of 0 still
  // takes a last frame. Below SV6 the frames must also cover the delay: 671 + 481 = 1152 fits one
  // frame beyond the first, 672 + 481 = 1153 needs two.
  const Case cases[] = {
      {0, 7, 1, 0},       {500, 7, 1, 500},    {1152, 7, 2, 0},     {1152 * 10 + 671, 7, 11, 671},
      {1152 * 10 + 900, 6, 11, 900},            {44100, 7, 39, 324}, {0, 4, 2, 0},
      {671, 5, 2, 0},     {672, 5, 3, 0},      {1152 * 9 - 481, 4, 10, 0},
  };
  for (const Case& c : cases) {
    const zrq::FramePlan plan = zrq::PlanFrames(c.length, c.version);
    EXPECT_EQ(plan.frames, c.frames) << c.length << " SV" << c.version;
    EXPECT_EQ(plan.lastFrameSamples, c.last) << c.length << " SV" << c.version;
    // The decoded length the frame loop gives for such a stream.
    const long decoded = c.version >= 6 ? long(plan.frames - 1) * 1152 + plan.lastFrameSamples
                                        : long(plan.frames - 1) * 1152 - 481;
    if (c.version >= 6)
      EXPECT_EQ(decoded, long(c.length));
    else
      EXPECT_GE(decoded, long(c.length));
  }
}

TEST(PcmEncoder, StreamStartsWithTheSv7HeaderAndMeasuredPeak) {
  const std::vector<double> x = zrq::MakeSine(3000, 440.0, 20000.0);
  const std::string s = zrq::EncodePcm(x, x, {});
  ASSERT_GT(s.size(), 24u);
  EXPECT_EQ(s.substr(0, 4), std::string("ZRQ\x07", 4));
  EXPECT_EQ(uint8_t(s[4]) | uint8_t(s[5]) << 8, 3);  // 3000 = 2 * 1152 + 696: three frames
  // The peak level is the third word's low 16 bits.
  EXPECT_NEAR(double(uint8_t(s[8]) | uint8_t(s[9]) << 8), 20000.0, 1.0);
  EXPECT_THROW(zrq::EncodePcm(x, std::vector<double>(10), {}), zrq::EncodeError);
}

}  // namespace
