// SPDX-License-Identifier: BSD-3-Clause
// Measures for comparing decoded audio with the signal that was encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Signal-to-noise ratio in dB of got against ref, over their common length.
double SnrDb(const std::vector<double>& ref, const std::vector<double>& got);

// Root mean square over [from, to).
double Rms(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX);

// Lag of the cross-correlation peak of got against ref, searched over +-maxLag.
int PeakLag(const std::vector<double>& ref, const std::vector<double>& got, int maxLag);
