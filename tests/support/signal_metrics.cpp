// SPDX-License-Identifier: BSD-3-Clause
#include "support/signal_metrics.h"

#include <algorithm>
#include <cmath>

// Compares sample vectors by plain sums over their samples, with no state kept between calls.
double SnrDb(const std::vector<double>& ref, const std::vector<double>& got) {
  double s = 0, n = 0;
  for (size_t i = 0; i < ref.size() && i < got.size(); ++i) {
    s += ref[i] * ref[i];
    n += (ref[i] - got[i]) * (ref[i] - got[i]);
  }
  // The floor keeps the quotient finite when both signals match exactly.
  return 10 * std::log10(s / std::max(n, 1e-30));
}

double Rms(const std::vector<double>& x, size_t from, size_t to) {
  double s = 0;
  to = std::min(to, x.size());
  for (size_t i = from; i < to; ++i) s += x[i] * x[i];
  return std::sqrt(s / double(to - from));
}

int PeakLag(const std::vector<double>& ref, const std::vector<double>& got, int maxLag) {
  int best = 0;
  double bestValue = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double c = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      // Signed, so that a position before the start can be rejected ahead of the cast; a positive
      // lag means got runs late.
      const long j = long(i) + lag;
      if (j >= 0 && size_t(j) < got.size()) c += ref[i] * got[size_t(j)];
    }
    // The strict comparison keeps the smallest lag on a tie.
    if (c > bestValue) bestValue = c, best = lag;
  }
  return best;
}
