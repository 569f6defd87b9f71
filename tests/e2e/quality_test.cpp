// SPDX-License-Identifier: BSD-3-Clause
// The noise of a decode at a coarse quality is the noise of the encoder's
// chosen quantization: the subband samples the frames carry, against the
// analysis of the input they were chosen for, predict the signal-to-noise
// ratio that the real program's output shows (the filterbank keeps the
// ratio of signal to noise energy, being close to orthogonal).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis_filterbank.h"
#include "e2e/e2e_support.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "support/run_binary.h"

namespace {

// The scale of a quantized sample of class c with scale-factor index n:
// 32768 / (level + 0.5) for the class's largest level, times
// 10^(-5 (n - 1) / 63), each held in single precision.
double Step(int cls, int index) {
  const double level = cls <= 4 ? cls : std::ldexp(1.0, cls - 2) - 1;
  return double(float(32768.0 / (level + 0.5))) * double(float(std::pow(10.0, -5.0 * (index - 1) / 63.0)));
}

double PredictedSnrDb(const std::vector<double>& x, const zrq::EncodedPcm& e) {
  const int maxBand = zrq::StreamBandLimits(e.params).maxBand;
  zrq::AnalysisFilterbank bank;
  double signal = 0, noise = 0;
  for (size_t f = 0; f < e.frames.size(); ++f) {
    const zrq::FrameData& fd = e.frames[f];
    for (int k = 0; k < 36; ++k) {
      double in[32], a[32];
      for (int i = 0; i < 32; ++i) {
        const size_t n = (f * 36 + size_t(k)) * 32 + size_t(i);
        in[i] = n < x.size() ? x[n] : 0.0;
      }
      bank.Process(in, a);
      for (int b = 0; b < 32; ++b) {
        const double y = b <= maxBand && fd.classL[b] > 0 ? fd.smpL[b][k] * Step(fd.classL[b], fd.scfL[b][k / 12]) : 0.0;
        signal += a[b] * a[b];
        noise += (y - a[b]) * (y - a[b]);
      }
    }
  }
  return 10 * std::log10(signal / noise);
}

TEST(Quality, CoarseQuantizationGivesTheNoiseItsFrameDataPredict) {
  const size_t n = 44100;
  std::vector<double> x = zrq::MakeSine(n, 1000.0, 12000.0);
  const std::vector<double> second = zrq::MakeSine(n, 3000.0, 6000.0);
  for (size_t i = 0; i < n; ++i) x[i] += second[i];
  for (int version : {7, 6}) {
    for (double target : {30.0, 45.0, 60.0}) {
      SCOPED_TRACE(testing::Message() << "SV" << version << ", target " << target << " dB");
      zrq::PcmEncodeOptions options;
      options.version = version;
      options.snrDb = target;
      const zrq::EncodedPcm e = zrq::EncodePcmFrames(x, x, options);
      const double predicted = PredictedSnrDb(x, e);

      TempDir dir;
      WriteFileBytes(dir.file("in.zrq"), zrq::WriteStream(e.params, e.frames));
      const RunResult run = RunZorvexBinary({"in.zrq", "out.wav"}, "", dir.path());
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<int32_t> words = e2e::WaveWords(ReadFileBytes(dir.file("out.wav")));
      ASSERT_EQ(words.size(), 2 * n);
      double signal = 0, noise = 0;
      for (size_t i = 0; i < n; ++i) {
        const double got = words[2 * i] / 65536.0;
        signal += x[i] * x[i];
        noise += (got - x[i]) * (got - x[i]);
      }
      const double measured = 10 * std::log10(signal / noise);
      EXPECT_NEAR(measured, predicted, 0.3);
      // The encoder meets its target, and the prediction is not trivial.
      EXPECT_GE(predicted, target - 3.0);
      EXPECT_LE(predicted, target + 20.0);
    }
  }
}

}  // namespace
