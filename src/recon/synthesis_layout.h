// SPDX-License-Identifier: BSD-3-Clause
// Where the window finds its values: the taps of every output sample as
// history entries and signed coefficients, shared by every filterbank kernel.
//
// The filterbank's classic form keeps a 64-value slice per slot: x[16..31],
// a zero, x[31..17] negated, x[16..1] negated, x[0] negated, x[1..15] negated
// (x being the slot's 32 transform outputs), and output sample j of a slot
// sums, for taps i = 0..15, entry j (even i) or entry 32 + j (odd i) of the
// slice i slots back, times the window coefficient D[32i + j]. Each slice
// entry is one transform output, negated or not, and the negation moves into
// the coefficient without changing a bit of any product. So the history only
// keeps the outputs, in the row order of SynthesisState::History, and every
// tap is an entry of that row (or x[0], or the zero) times a signed D.
//
// D[32i + j] * 65536 is an integer below 2^17 and each history value a float,
// so every product is exact in double, and the window sums come out on the
// scale of the 32-bit word without a final multiplication.
#pragma once

#include <cstdint>

#include "recon/synthesis_window.h"

namespace zorvex {

namespace synthesis {

constexpr int kTaps = 16;
// Entries of a history row below 32; these two stand for x[0] (the slot's
// Centre) and for the zero that sample 16 reads at its even taps.
constexpr int kCentreEntry = 32;
constexpr int kZeroEntry = 33;

struct WindowTap {
  int Entry;    // row entry 0..31, kCentreEntry or kZeroEntry
  double Coef;  // +-D[32i + j] * 65536
};

// Tap i of output sample j (the tap reads the slot i slots back).
constexpr WindowTap TapOf(int i, int j) {
  const double d = double(SynthesisWindowD[32 * i + j]);
  const bool even = i % 2 == 0;
  if (j == 16) return even ? WindowTap{kZeroEntry, d} : WindowTap{kCentreEntry, -d};
  if (j < 16) return even ? WindowTap{j, d} : WindowTap{16 + j, -d};
  // Samples 17..31 read what sample 32 - j reads, negated.
  return WindowTap{even ? 32 - j : 48 - j, -d};
}

// The row of one slot from its transform outputs x[0..31]: x[16 + j] at
// entry j and x[16 - j] at entry 16 + j, j = 0..15.
constexpr int RowSource(int entry) { return entry < 16 ? 16 + entry : 32 - entry; }

}  // namespace synthesis

}  // namespace zorvex
