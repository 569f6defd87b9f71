// SPDX-License-Identifier: BSD-3-Clause
#include "analysis_filterbank.h"

#include <cmath>
#include <numbers>

#include "recon/synthesis_window.h"

namespace zrq {

using zorvex::SynthesisWindowD;
namespace {

struct Tables {
  double window[512];     // C[i] = D[i] / 32
  double matrix[32][64];  // cos((2k + 1)(i - 16) pi / 64)
  Tables() {
    for (int i = 0; i < 512; ++i) window[i] = SynthesisWindowD[i] / 65536.0 / 32.0;
    for (int k = 0; k < 32; ++k)
      for (int i = 0; i < 64; ++i) matrix[k][i] = std::cos((2 * k + 1) * (i - 16) * std::numbers::pi / 64.0);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

AnalysisFilterbank::AnalysisFilterbank() { GetTables(); }

void AnalysisFilterbank::Process(const double* input32, double* subbands32) {
  const Tables& t = GetTables();
  // X[0] is the newest sample: the 32 new samples enter with the last of them
  // at X[0] and the first at X[31].
  for (int n = 0; n < 32; ++n) {
    newest_ = (newest_ + 511) & 511;
    history_[newest_] = input32[n];
  }
  double y[64];
  for (int i = 0; i < 64; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) {
      const int idx = i + 64 * j;
      sum += t.window[idx] * history_[(newest_ + idx) & 511];
    }
    y[i] = sum;
  }
  for (int k = 0; k < 32; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) sum += t.matrix[k][i] * y[i];
    subbands32[k] = sum;
  }
}

}  // namespace zrq
