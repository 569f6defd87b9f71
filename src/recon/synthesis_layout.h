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
// keeps the outputs, as the entries of SynthesisState::History, and every
// tap is one entry (or the zero) of an earlier slot times a signed D.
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
// History entries 0..31 hold the outputs the samples 0..15 and 17..31 read;
// entry 32 holds x[0], and kZeroEntry stands for the zero that sample 16
// reads at its even taps, which no entry holds.
constexpr int kCentreEntry = 32;
constexpr int kZeroEntry = 33;

struct WindowTap {
  int Entry;    // history entry 0..32, or kZeroEntry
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

// The transform output x[0..31] that a history entry holds: x[16 + j] at
// entry j and x[16 - j] at entry 16 + j, j = 0..15, and x[0] at entry 32.
constexpr int RowSource(int entry) { return entry < 16 ? 16 + entry : 32 - entry; }
static_assert(RowSource(kCentreEntry) == 0, "the centre entry holds x[0]");

// Output samples p and 32 - p (p = 0..16) read the same entries: at even
// taps entry Even, at odd taps entry Odd of the slot i slots back. Sample 0
// has no partner (32 is the next slot's sample 0), and sample 16 is its own;
// for those two, Partner is unused.
struct PairTaps {
  int Even, Odd;          // history entries, or kZeroEntry
  double Main[kTaps];     // tap i of sample p
  double Partner[kTaps];  // tap i of sample 32 - p
};

constexpr PairTaps PairTapsOf(int p) {
  PairTaps t{TapOf(0, p).Entry, TapOf(1, p).Entry, {}, {}};
  for (int i = 0; i < kTaps; ++i) {
    t.Main[i] = TapOf(i, p).Coef;
    t.Partner[i] = p % 16 == 0 ? 0.0 : TapOf(i, 32 - p).Coef;
  }
  return t;
}

// Every tap of sample j reads the entry its pair's table names.
constexpr bool PairTapsCoverEverySample() {
  for (int j = 0; j < 32; ++j) {
    const int p = j <= 16 ? j : 32 - j;
    for (int i = 0; i < kTaps; ++i) {
      const PairTaps t = PairTapsOf(p);
      const WindowTap tap = TapOf(i, j);
      if (tap.Entry != (i % 2 ? t.Odd : t.Even)) return false;
      if (tap.Coef != (j <= 16 ? t.Main[i] : t.Partner[i])) return false;
    }
  }
  return true;
}
static_assert(PairTapsCoverEverySample(), "the pair tables hold every tap");

}  // namespace synthesis

}  // namespace zorvex
