// SPDX-License-Identifier: BSD-3-Clause
// The output quantizer with noise shaping, both channels at once, for the
// vector kernels (included by synthesis_vector.h, which provides WidenInts,
// Broadcast, MultiplyAdd and DrawNoise).
//
// Every sample takes two 16-term sums over its channel's histories, each
// added up in ring order in double: one over past dither values, one over
// past quantization errors. Done as written, each sample waits for the one
// before it through all the additions that follow the newest entry. Here
// three steps run side by side, each on a different sample, and only short
// chains are serial:
//
// - Ahead: sample n's dither is guessed from a sum taken in another order
//   (the 15 older terms in three partial sums, the newest one added last),
//   and rounded to float as the history keeps it.
// - Sixteen samples behind the guesses, a sample's dither is formed exactly
//   as QuantizeSampleWith forms it, from history entries that have all been
//   checked in this way already; its float must equal the guess. When it does
//   not (the two sums straddle a rounding boundary of the float, which the
//   tiny difference of the sums makes rare), the exact value replaces the
//   guess and the guesses after it are made again.
// - Sixteen samples behind that, the word: the error sum is again taken in
//   another order, and the word it gives is the exact one whenever the sum
//   lands farther from a rounding boundary of the integer than the two sums
//   can differ. Otherwise, and for a saturated word, the sample is formed
//   exactly.
//
// So every word and every history entry is the one QuantizeSampleWith gives,
// bit for bit; the guesses only decide how often a sample takes the long way.
//
// Without dither (the automatic choice from 16 bits on, so the CD path) only
// the error recursion is left, and QuantizeShapedUndithered below runs it on
// errors before their rounding to float, checked in the same spirit.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decoder_state.h"
#include "recon/output_quantizer.h"
#include "recon/shaped_test_hooks.h"

namespace zorvex {

namespace {

// How far the guessed dither runs ahead of the exact one, and the words
// behind that: one block of 16 each, so that the three steps of an iteration
// stand at the same position in their blocks.
constexpr int kLead = 16;
// Row r of ShapedRows holds the dither of sample r - 16 (lanes 0 and 1, left
// and right) and the error of sample r - 48 (lanes 2 and 3), so that the
// older terms of both sums of one iteration come from the same rows. The
// rows before sample 0 of each hold the histories the frame starts with.
constexpr int kDitherRow = 16;
constexpr int kErrorRow = kDitherRow + 2 * kLead;
static_assert(sizeof(FrameScratch::ShapedRows) / sizeof(FrameScratch::ShapedRows[0]) ==
              kSamplesPerFrame + kErrorRow);
static_assert(sizeof(FrameScratch::ShapedPending) / sizeof(FrameScratch::ShapedPending[0]) == 2 * kLead);

struct ShapedCoefs {
  double ByBack[16];   // the coefficient of the entry of age d is ByBack[d - 1]
  Doubles4 ByAge[17];  // ByAge[d] = ByBack[d - 1] in all four lanes, for d = 2..16
  Doubles4 Pair[16];   // ByBack[b] in lanes 0 and 1, ByBack[(b + 1) % 16] in lanes 2 and 3
  Doubles2 Reorder;    // how far apart the error sums can lie, per unit of the largest error
};

struct ShapedChains {
  Doubles2 Dither;    // the newest guessed dither (as a float)
  Doubles2 Error;     // the newest error (as a float)
  Doubles2 MaxError;  // the largest error magnitude so far, per channel
};

ZORVEX_INLINE Doubles2 Low(const Doubles4& v) { return __builtin_shufflevector(v, v, 0, 1); }
ZORVEX_INLINE Doubles2 High(const Doubles4& v) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_extractf128_pd(v, 1);
#else
  return __builtin_shufflevector(v, v, 2, 3);
#endif
}
ZORVEX_INLINE Doubles2 Splat2(double d) { return Doubles2{d, d}; }
ZORVEX_INLINE Doubles2 ToFloatPrecision(Doubles2 d) {
  return __builtin_convertvector(__builtin_convertvector(d, Floats2), Doubles2);
}
ZORVEX_INLINE Doubles2 Abs2(Doubles2 d) { return Doubles2(ULongs2(d) & uint64_t{0x7FFFFFFFFFFFFFFF}); }
ZORVEX_INLINE Doubles2 Max2(Doubles2 a, Doubles2 b) { return a > b ? a : b; }
// The pair of words of sample s, from the bits of T with the low ones
// cleared (T in range), into the block.
ZORVEX_INLINE void PutWordPair(SampleFrame* block, int s, ULongs2 maskedBits) {
  const Ints2 both = __builtin_convertvector(Longs2(maskedBits - std::bit_cast<uint64_t>(kQuantRoundingBase)), Ints2);
  std::memcpy(&block[s], &both, sizeof both);
}

ZORVEX_INLINE bool BothLanes(Longs2 mask) {
#if ZORVEX_KERNEL_AVX2
  return _mm_movemask_pd(__m128d(mask)) == 3;
#else
  return (mask[0] & mask[1]) == -1;
#endif
}

ZORVEX_INLINE Doubles4 Row(const FrameScratch& w, int row) { return *(const Doubles4u*)w.ShapedRows[row]; }
ZORVEX_INLINE Doubles2 LoadDither(const FrameScratch& w, int row) {
  return *(const Doubles2u*)&w.ShapedRows[row][0];
}
ZORVEX_INLINE Doubles2 LoadError(const FrameScratch& w, int row) {
  return *(const Doubles2u*)&w.ShapedRows[row][2];
}
ZORVEX_INLINE void StoreDither(FrameScratch& w, int row, Doubles2 v) {
  *(Doubles2u*)&w.ShapedRows[row][0] = v;
}

// The terms of age 2..16 of both sums at once: row r - d holds the dither of
// age d of the sample whose dither is guessed at row r (lanes 0, 1), and the
// error of age d of the sample whose word is formed in the same iteration
// (lanes 2, 3). Three partial sums keep the chain short, and the youngest
// term comes last.
ZORVEX_INLINE Doubles4 OlderTerms(const FrameScratch& w, const ShapedCoefs& k, int r) {
  Doubles4 a = Row(w, r - 16) * k.ByAge[16];
  Doubles4 b = Row(w, r - 15) * k.ByAge[15];
  Doubles4 c = Row(w, r - 14) * k.ByAge[14];
#pragma GCC unroll 4
  for (int d = 13; d >= 7; d -= 3) {
    a = MultiplyAdd(a, Row(w, r - d), k.ByAge[d]);
    b = MultiplyAdd(b, Row(w, r - d + 1), k.ByAge[d - 1]);
    c = MultiplyAdd(c, Row(w, r - d + 2), k.ByAge[d - 2]);
  }
  a = MultiplyAdd(a, Row(w, r - 4), k.ByAge[4]);
  b = MultiplyAdd(b, Row(w, r - 3), k.ByAge[3]);
  c = MultiplyAdd(c, Row(w, r - 2), k.ByAge[2]);
  // a has taken ages 16, 13, 10, 7, 4; b 15, 12, 9, 6, 3; c 14, 11, 8, 5, 2.
  return (a + b) + c;
}

// A sum exactly as QuantizeSampleWith takes it, for the sample at position
// j of its block: ring position m holds the entry of age (j + m) % 16 + 1,
// whose row is newest - (j + m) % 16, and the sum runs over m = 0..15.
// load(row) gives the entries of a row.
template <typename Load>
ZORVEX_INLINE Doubles2 RingOrderSum(const ShapedCoefs& k, int newest, int j, Load load) {
  Doubles2 sum = {0.0, 0.0};
#pragma GCC unroll 16
  for (int m = 0; m < 16; ++m) {
    const int back = (j + m) % 16;
    sum = MultiplyAdd(sum, load(newest - back), Splat2(k.ByBack[back]));
  }
  return sum;
}

template <bool Dither>
ZORVEX_INLINE Doubles2 ExactSum(const FrameScratch& w, const ShapedCoefs& k, int newest, int j) {
  return RingOrderSum(k, newest, j, [&](int row) { return Dither ? LoadDither(w, row) : LoadError(w, row); });
}

// The dither value r * amplitude of sample n, as QuantizeSampleWith forms it.
ZORVEX_INLINE Doubles2 DitherBase(const FrameScratch& w, int n, double amplitude) {
  return Doubles2{double(w.Noise[0][n]), double(w.Noise[1][n])} * amplitude;
}

// The guess of sample n's dither from its older terms, into ch.Dither.
ZORVEX_INLINE void GuessDither(const FrameScratch& w, const ShapedCoefs& k, ShapedChains& ch, int n,
                                      Doubles2 older, double amplitude) {
  const Doubles2 sum = MultiplyAdd(older, ch.Dither, Splat2(k.ByBack[0]));
  ch.Dither = ToFloatPrecision(DitherBase(w, n, amplitude) - sum);
  if (ShapedWrongGuessEvery != 0 && n % ShapedWrongGuessEvery == 0)
    ch.Dither = Doubles2(ULongs2(ch.Dither) ^ uint64_t{1} << 40);
}

// Guesses samples from .. to again, after a correction of sample from - 1.
// Returns the newest guess. (The functions kept out of line take and give
// the chains' values, so that the hot loop keeps them in registers.)
__attribute__((noinline)) Doubles2 GuessAgain(FrameScratch& w, const ShapedCoefs& k, int from, int to,
                                              double amplitude) {
  ShapedChains ch;
  ch.Dither = LoadDither(w, from - 1 + kDitherRow);
  for (int n = from; n <= to; ++n) {
    GuessDither(w, k, ch, n, Low(OlderTerms(w, k, n + kDitherRow)), amplitude);
    StoreDither(w, n + kDitherRow, ch.Dither);
  }
  return ch.Dither;
}

// What the word of sample v needs from its exact dither: T1 = (base + bias) + U
// and U itself.
ZORVEX_INLINE void KeepForWord(FrameScratch& w, int v, Doubles2 dither, double biased) {
  const Doubles2 u = Doubles2{w.X[0][v], w.X[1][v]} + dither;
  double* pending = w.ShapedPending[unsigned(v) % (2 * kLead)];
  *(Doubles2u*)pending = biased + u;
  *(Doubles2u*)(pending + 2) = u;
}

ZORVEX_INLINE bool DiffersFromGuess(const FrameScratch& w, int v, Doubles2 stored) {
  const ULongs2 differs = ULongs2(stored) ^ ULongs2(LoadDither(w, v + kDitherRow));
  return (differs[0] | differs[1]) != 0;
}

// Sample v's exact dither, checked against its guess.
// Returns the newest guess, made again if this one was wrong.
__attribute__((noinline)) Doubles2 ExactDither(FrameScratch& w, const ShapedCoefs& k, Doubles2 newest, int v,
                                               int lastGuessed, double amplitude, double biased) {
  const Doubles2 dither = DitherBase(w, v, amplitude) - ExactSum<true>(w, k, v + kDitherRow - 1, v % 16);
  const Doubles2 stored = ToFloatPrecision(dither);
  if (DiffersFromGuess(w, v, stored)) {
    StoreDither(w, v + kDitherRow, stored);
    newest = v < lastGuessed ? GuessAgain(w, k, v + 1, lastGuessed, amplitude) : stored;
  }
  KeepForWord(w, v, dither, biased);
  return newest;
}

// Samples from .. last of the block one at a time, after a guess among them
// turned out wrong. Returns the newest guess.
__attribute__((noinline)) Doubles2 ExactDitherFrom(FrameScratch& w, const ShapedCoefs& k, Doubles2 newest, int from,
                                                   int last, int lastGuessed, double amplitude, double biased) {
  for (int v = from; v <= last; ++v) newest = ExactDither(w, k, newest, v, lastGuessed, amplitude, biased);
  return newest;
}

// The exact dither of the 16 samples of the block from t, two at a time in
// lanes 0, 1 and 2, 3, the eight pairs side by side so that their sums, each
// a chain of 16 additions, overlap. Samples v and v + 1 take the same rows in
// the same steps: at step m sample v adds its entry of age (j + m) % 16 + 1
// and sample v + 1 the one of age one more, which is the same entry, except
// where v has reached age 16 and v + 1 starts over at age 1 with sample v
// itself (its guess: when that is wrong, v + 1 is formed again once v is
// corrected).
ZORVEX_INLINE void ExactDitherBlock(FrameScratch& w, const ShapedCoefs& k, ShapedChains& ch, int t,
                                           int lastGuessed, double amplitude, double biased) {
  Doubles4 sum[8];
#pragma GCC unroll 8
  for (int p = 0; p < 8; ++p) sum[p] = Doubles4{0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 16
  for (int m = 0; m < 16; ++m) {
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p) {
      const int row = t + 2 * p + kDitherRow;
      const int back = (2 * p + m) % 16;
      Doubles4 h;
      if (back != 15) {
        const Doubles2 both = LoadDither(w, row - 1 - back);
        h = __builtin_shufflevector(both, both, 0, 1, 0, 1);
      } else {
        h = __builtin_shufflevector(LoadDither(w, row - 16), LoadDither(w, row), 0, 1, 2, 3);
      }
      sum[p] = MultiplyAdd(sum[p], h, k.Pair[back]);
    }
  }
#pragma GCC unroll 8
  for (int p = 0; p < 8; ++p) {
    const int v = t + 2 * p;
    const Doubles2 first = DitherBase(w, v, amplitude) - Low(sum[p]);
    const Doubles2 second = DitherBase(w, v + 1, amplitude) - High(sum[p]);
    if (__builtin_expect(int(DiffersFromGuess(w, v, ToFloatPrecision(first))) |
                             int(DiffersFromGuess(w, v + 1, ToFloatPrecision(second))),
                         0)) {
      ch.Dither = ExactDitherFrom(w, k, ch.Dither, v, t + 15, lastGuessed, amplitude, biased);
      return;
    }
    KeepForWord(w, v, first, biased);
    KeepForWord(w, v + 1, second, biased);
  }
}

// Sample s's words from the exact T, and their errors to keep; a saturated
// word clears its channel's error history through clearHistory(channel).
template <typename ClearHistory>
ZORVEX_INLINE Doubles2 PutExactWords(QuantizerState& q, Doubles2 t, Doubles2 u, int s, SampleFrame* block,
                                            ClearHistory clearHistory) {
  const uint64_t baseBits = std::bit_cast<uint64_t>(kQuantRoundingBase);
  const Longs2 words = Longs2((ULongs2(t) - baseBits) & q.QuantMask);
  Doubles2 error = {0.0, 0.0};
  for (int c = 0; c < 2; ++c) {
    const int64_t word = words[c];
    int32_t out;
    if (word >= INT32_MIN && word <= INT32_MAX) {
      error[c] = double(float(u[c] - double(word)));
      out = int32_t(word);
    } else {
      clearHistory(c);
      NoteClippedWord(q, c, q.QuantCount[c] + uint32_t(s));
      out = word > 0 ? INT32_MAX : INT32_MIN;
    }
    (c ? block[s].R : block[s].L) = out;
  }
  return error;
}

// The word of sample s exactly, with the exact error sum; a saturated word
// clears its channel's error history. Returns the error to keep.
__attribute__((noinline)) Doubles2 ExactWord(QuantizerState& q, FrameScratch& w, const ShapedCoefs& k, int s, int j,
                                             Doubles2 t1, Doubles2 u, SampleFrame* block) {
  const int row = s + kErrorRow;
  return PutExactWords(q, t1 + ExactSum<false>(w, k, row - 1, j), u, s, block, [&](int c) {
    for (int back = 1; back < 16; ++back) w.ShapedRows[row - back][2 + c] = 0.0;
  });
}

// The word of sample s from the reordered error sum, or the exact one where
// that cannot be trusted. Returns the error to keep.
ZORVEX_INLINE Doubles2 GuessWord(QuantizerState& q, FrameScratch& w, const ShapedCoefs& k, ShapedChains& ch,
                                        int s, int j, Doubles2 older, SampleFrame* block) {
  const double* pending = w.ShapedPending[unsigned(s) % (2 * kLead)];
  const Doubles2 t1 = *(const Doubles2u*)pending;
  const Doubles2 u = *(const Doubles2u*)(pending + 2);
  const Doubles2 feedback = MultiplyAdd(older, ch.Error, Splat2(k.ByBack[0]));
  const Doubles2 t = t1 + feedback;
  const ULongs2 bits = ULongs2(t) & q.QuantMask;
  // T1 is an integer of the binade whose unit is 1, and so is T while the
  // word is in range: T - T1 is exact, and so is the feedback's distance
  // from it (at most 1/2). The exact sum lies within the bound of the
  // feedback, so while that distance stays below 1/2 - bound, T1 plus the
  // exact sum rounds to the same T.
  const Doubles2 offset = feedback - (t - t1);
  const Doubles2 bound = ch.MaxError * k.Reorder;
  // The word is in range exactly while T lies in [base - 2^31, base + 2^31).
  const Longs2 good =
      (Abs2(offset) < 0.5 - bound) & (t >= kQuantRoundingBase - 0x1p31) & (t < kQuantRoundingBase + 0x1p31);
  if (!ShapedTrustNoWord && __builtin_expect((good[0] & good[1]) == -1, 1)) {
    // base + word as a double is T with the low bits cleared; U minus its
    // difference from base is U - word, rounded as QuantizeSampleWith rounds it.
    const Doubles2 error = ToFloatPrecision(u - (Doubles2(bits) - kQuantRoundingBase));
    ch.Error = error;
    ch.MaxError = Max2(ch.MaxError, Abs2(error));
    PutWordPair(block, s, bits);
    return error;
  }
  const Doubles2 error = ExactWord(q, w, k, s, j, t1, u, block);
  ch.Error = error;
  ch.MaxError = Max2(ch.MaxError, Abs2(error));
  return error;
}

// One step of a block: the guess for sample t + 16 and the word of t - 16,
// where each exists. The guess and the error belong in the same row, stored
// whole: the next steps load whole rows, which a store in halves could not
// pass on to them while it is still on its way to the cache.
ZORVEX_INLINE void GuessAndWord(QuantizerState& q, FrameScratch& w, const ShapedCoefs& k, ShapedChains& ch,
                                       int t, bool guess, bool word, SampleFrame* block, double amplitude) {
  const int row = t + kLead + kDitherRow;
  const Doubles4 older = OlderTerms(w, k, row);
  if (guess) GuessDither(w, k, ch, t + kLead, Low(older), amplitude);
  // Before the first word, the row's error half holds the history the frame
  // starts with.
  const Doubles2 error = word ? GuessWord(q, w, k, ch, t - kLead, t & 15, High(older), block) : LoadError(w, row);
  *(Doubles4u*)w.ShapedRows[row] = __builtin_shufflevector(ch.Dither, error, 0, 1, 2, 3);
}

// Whether a frame can take this path: both channels at the same multiple of
// 16 modulo 32, coefficients of period 16, and finite histories and dither.
ZORVEX_INLINE bool ShapedPathApplies(const QuantizerState& q) {
  if (q.QuantCount[0] % 16 != 0 || q.QuantCount[0] % 32 != q.QuantCount[1] % 32) return false;
  for (int i = 16; i < 48; ++i)
    if (std::bit_cast<uint32_t>(q.ActiveCoefs[i]) != std::bit_cast<uint32_t>(q.ActiveCoefs[i % 16])) return false;
  if (!std::isfinite(float(2147483648.0 * double(q.DitherAmplitude)))) return false;
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 16; ++m)
      if (!std::isfinite(q.ErrorHistory[c][m]) || !std::isfinite(q.DitherHistory[c][m])) return false;
  return true;
}

void QuantizeShaped(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  DrawNoise(q, w.Noise[0], kSamplesPerFrame);
  DrawNoise(q, w.Noise[1], kSamplesPerFrame);
  ShapedCoefs k;
  double magnitudes = 0.0;
  for (int d = 0; d < 16; ++d) {
    k.ByBack[d] = double(q.ActiveCoefs[d]);
    magnitudes += std::fabs(k.ByBack[d]);
  }
  for (int d = 2; d <= 16; ++d) k.ByAge[d] = Broadcast(k.ByBack[d - 1]);
  for (int b = 0; b < 16; ++b) {
    const double next = k.ByBack[(b + 1) % 16];
    k.Pair[b] = Doubles4{k.ByBack[b], k.ByBack[b], next, next};
  }
  // Each way of adding up 16 exact products is within 16 roundings of
  // 2^-53 times the sum of their magnitudes of the true sum, so the two sums
  // lie within 32 * 2^-53 * (sum of |c|) * (largest error) of each other;
  // the factor 4 on top covers the rounding of the bound itself.
  k.Reorder = Splat2(magnitudes * 0x1p-46);

  // The histories the frame starts with: ring position m holds the entry of
  // the sample 1 + m before the frame. The error lanes of the rows before
  // them are read with the older terms of the first guesses but not used.
  std::memset(w.ShapedRows, 0, sizeof(w.ShapedRows[0]) * kErrorRow);
  ShapedChains ch{};
  for (int m = 0; m < 16; ++m) {
    for (int c = 0; c < 2; ++c) {
      w.ShapedRows[kDitherRow - 1 - m][c] = double(q.DitherHistory[c][m]);
      w.ShapedRows[kErrorRow - 1 - m][2 + c] = double(q.ErrorHistory[c][m]);
      ch.MaxError[c] = std::max(ch.MaxError[c], std::fabs(double(q.ErrorHistory[c][m])));
    }
  }
  ch.Dither = LoadDither(w, kDitherRow - 1);
  ch.Error = LoadError(w, kErrorRow - 1);
  const double amplitude = double(q.DitherAmplitude);
  const double biased = kQuantRoundingBase + q.RoundingBias;

  // Block by block: the guesses of the next block and the words of the one
  // before (two short chains side by side), then the exact dither of this one.
  for (int t = -kLead; t < 0; ++t) GuessAndWord(q, w, k, ch, t, true, false, block, amplitude);
  for (int t = 0; t < kSamplesPerFrame; t += 16) {
    const bool guess = t + kLead < kSamplesPerFrame;
#pragma GCC unroll 4
    for (int j = 0; j < 16; ++j) GuessAndWord(q, w, k, ch, t + j, guess, t >= kLead, block, amplitude);
    ExactDitherBlock(w, k, ch, t, guess ? t + 2 * kLead - 1 : kSamplesPerFrame - 1, amplitude, biased);
  }
  for (int t = kSamplesPerFrame; t < kSamplesPerFrame + kLead; ++t)
    GuessAndWord(q, w, k, ch, t, false, true, block, amplitude);

  for (int m = 0; m < 16; ++m) {
    for (int c = 0; c < 2; ++c) {
      q.DitherHistory[c][m] = float(w.ShapedRows[kSamplesPerFrame - 1 - m + kDitherRow][c]);
      q.ErrorHistory[c][m] = float(w.ShapedRows[kSamplesPerFrame - 1 - m + kErrorRow][2 + c]);
    }
  }
  q.QuantCount[0] += kSamplesPerFrame;
  q.QuantCount[1] += kSamplesPerFrame;
}

// Without dither: a dither amplitude of zero and a dither history of zeros.
// Then each sample's filtered dither is r * amplitude - (+0), a zero with the
// sign of that product, and stays so: the history only ever takes in zeros,
// so its sum is +0. What is left is the error recursion alone.
//
// The word depends on T only through its bits above the ones the mask
// clears: a T that may be off by one still gives the exact word unless it
// lies at the edge of its run of 2^(32 - bits) integers. That leaves room to
// run the recursion on the error before its rounding to float, which takes
// the two conversions off it: the feedback of each sample takes the
// unrounded error of age 1, within 2^-24 of its float relative to it, so
// while every error in the history stays below 2^22 the feedback is within
// 2.9 * 2^-2 plus the reordering's far smaller bound, in all below 1, of the
// exact sum. Its T is then within one of the exact T, and a T away from both
// edges of its run gives the exact word. This needs runs of at least four
// integers, so at most 30 bits.
constexpr double kQuietErrorLimit = 0x1p22;

// Row 16 + n of QuietErrors holds sample n's errors; the 16 rows before
// sample 0 hold the history the frame starts with.
constexpr int kQuietRow = 16;

ZORVEX_INLINE bool QuietErrorsSmall(const double (*rows)[2], int newest) {
  for (int back = 0; back < 16; ++back)
    for (int c = 0; c < 2; ++c)
      if (!(std::fabs(rows[newest - back][c]) < kQuietErrorLimit)) return false;
  return true;
}

ZORVEX_INLINE bool ShapedDitherVanishes(const QuantizerState& q) {
  if (q.DitherAmplitude != 0.0f || (~q.QuantMask & 0xFFFFFFFFu) < 3) return false;
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 16; ++m)
      if (q.DitherHistory[c][m] != 0.0f || !(std::fabs(q.ErrorHistory[c][m]) < float(kQuietErrorLimit))) return false;
  return true;
}

struct QuietCoefs {
  Doubles4 Pair[6];   // Pair[i]: c[2i + 5] in lanes 0 and 1, c[2i + 4] in lanes 2 and 3
  Doubles2 Young[4];  // Young[d - 1]: the coefficient of age d, both lanes
};

ZORVEX_INLINE Doubles2 QuietError(const FrameScratch& w, int row) {
  return *(const Doubles2u*)w.QuietErrors[row];
}

// The error terms of age 5..16 of the sample at row r. One load takes the
// rows of two neighbouring ages, each with its coefficient, in two partial
// sums. (The youngest ages come from registers: a load of two rows cannot
// take its data from the two stores of the samples just before.)
ZORVEX_INLINE Doubles2 OldErrorTerms(const FrameScratch& w, const QuietCoefs& k, int r) {
  const auto rows = [&](int age) -> Doubles4 { return *(const Doubles4u*)w.QuietErrors[r - age - 1]; };
  Doubles4 a = rows(15) * k.Pair[5];
  Doubles4 b = rows(13) * k.Pair[4];
  a = MultiplyAdd(a, rows(11), k.Pair[3]);
  b = MultiplyAdd(b, rows(9), k.Pair[2]);
  a = MultiplyAdd(a, rows(7), k.Pair[1]);
  b = MultiplyAdd(b, rows(5), k.Pair[0]);
  const Doubles4 sum = a + b;
  return Low(sum) + High(sum);
}

// The reordered sum of ages 1..16 at row r.
ZORVEX_INLINE Doubles2 QuietFeedback(const FrameScratch& w, const QuietCoefs& k, int r) {
  Doubles2 sum = OldErrorTerms(w, k, r);
  for (int age = 4; age >= 1; --age) sum = MultiplyAdd(sum, QuietError(w, r - age), k.Young[age - 1]);
  return sum;
}

// Sample s formed on the long way: its word from a reordered sum of the
// history's floats where that sum provably gives the exact T (see
// GuessWord), else from the exact sum in ring order, where a saturated word
// clears its channel's errors. Keeps the error in its row.
__attribute__((noinline)) void QuietWordAgain(QuantizerState& q, FrameScratch& w, const ShapedCoefs& k,
                                              const QuietCoefs& quiet, int s, SampleFrame* block) {
  const int row = s + kQuietRow;
  const Doubles2 feedback = QuietFeedback(w, quiet, row);
  Doubles2 maxError = {0.0, 0.0};
  for (int back = 1; back <= 16; ++back) maxError = Max2(maxError, Abs2(QuietError(w, row - back)));
  const Doubles2 u = *(const Doubles2u*)w.QuietValues[s];
  const Doubles2 t1 = (kQuantRoundingBase + q.RoundingBias) + u;
  const Doubles2 t = t1 + feedback;
  const ULongs2 bits = ULongs2(t) & q.QuantMask;
  const Doubles2 offset = feedback - (t - t1);
  const Longs2 good = (Abs2(offset) < 0.5 - maxError * k.Reorder) & (t >= kQuantRoundingBase - 0x1p31) &
                      (t < kQuantRoundingBase + 0x1p31);
  Doubles2 error;
  if (!ShapedTrustNoWord && (good[0] & good[1]) == -1) {
    error = ToFloatPrecision(u - (Doubles2(bits) - kQuantRoundingBase));
    PutWordPair(block, s, bits);
  } else {
    const Doubles2 sum = RingOrderSum(k, row - 1, s % 16, [&](int r) { return QuietError(w, r); });
    error = PutExactWords(q, t1 + sum, u, s, block, [&](int c) {
      for (int back = 1; back < 16; ++back) w.QuietErrors[row - back][c] = 0.0;
    });
  }
  *(Doubles2u*)w.QuietErrors[row] = error;
}

// Samples from .. on while the recursion's words hold; returns the first
// sample whose word does not (kSamplesPerFrame when all do). The history
// must hold errors below the limit when it starts.
ZORVEX_INLINE int QuietStretch(const QuantizerState& q, FrameScratch& w, const QuietCoefs& k, int from,
                                      SampleFrame* block) {
  const Doubles2 biased = Splat2(kQuantRoundingBase + q.RoundingBias);
  const uint64_t mask = q.QuantMask;
  const uint64_t runMask = ~mask & 0xFFFFFFFFu;
  // The pattern of the lowest T whose word is in range, base - 2^31, has its
  // low 32 bits clear: T's distance from it is in range below 2^32, and has
  // the low bits of the word.
  const uint64_t lowestBits = std::bit_cast<uint64_t>(kQuantRoundingBase - 0x1p31);
  // The floats of the errors of age 1..4 (exact[i]: age i + 1), and the
  // unrounded error of age 1.
  Doubles2 exact[4];
  for (int i = 0; i < 4; ++i) exact[i] = QuietError(w, from + kQuietRow - 1 - i);
  Doubles2 ahead = exact[0];
  int s = from;
  for (; s < kSamplesPerFrame; ++s) {
    const int row = s + kQuietRow;
    const Doubles2 u = *(const Doubles2u*)w.QuietValues[s];
    const Doubles2 young = MultiplyAdd(MultiplyAdd(exact[3] * k.Young[3], exact[2], k.Young[2]), exact[1], k.Young[1]);
    Doubles2 t = (biased + u) + MultiplyAdd(OldErrorTerms(w, k, row) + young, ahead, k.Young[0]);
    if (ShapedNudgeRecursion) t = Doubles2(ULongs2(t) + uint64_t(s & 1 ? 1 : -1));
    const ULongs2 bits = ULongs2(t) & mask;
    const Doubles2 unrounded = u - (Doubles2(bits) - kQuantRoundingBase);
    const ULongs2 fromLowest = ULongs2(t) - lowestBits;
    const Longs2 good =
        ((fromLowest >> 32) == 0) & (Longs2((fromLowest + 1) & runMask) > 1) & (Abs2(ahead) < kQuietErrorLimit);
    if (ShapedTrustNoWord || __builtin_expect(!BothLanes(good), 0)) break;
    if (ShapedWrongGuessEvery != 0 && s % ShapedWrongGuessEvery == 0) break;
    const Doubles2 error = ToFloatPrecision(unrounded);
    exact[3] = exact[2];
    exact[2] = exact[1];
    exact[1] = exact[0];
    exact[0] = error;
    ahead = unrounded;
    *(Doubles2u*)w.QuietErrors[row] = error;
    PutWordPair(block, s, bits);
  }
  return s;
}

// Noise shaping without dither (see above for why the recursion may run on
// unrounded errors): most samples go through QuietStretch, the others the
// long way, and the long way also while an error at or above the limit is
// in the history.
void QuantizeShapedUndithered(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  DrawNoise(q, w.Noise[0], kSamplesPerFrame);
  DrawNoise(q, w.Noise[1], kSamplesPerFrame);
  const double amplitude = double(q.DitherAmplitude);
  for (int s = 0; s < kSamplesPerFrame; s += 4) {
    const Doubles4 left = *(const Doubles4u*)(w.X[0] + s) + WidenInts(*(const Ints4u*)(w.Noise[0] + s)) * amplitude;
    const Doubles4 right = *(const Doubles4u*)(w.X[1] + s) + WidenInts(*(const Ints4u*)(w.Noise[1] + s)) * amplitude;
    *(Doubles4u*)w.QuietValues[s] = __builtin_shufflevector(left, right, 0, 4, 1, 5);
    *(Doubles4u*)w.QuietValues[s + 2] = __builtin_shufflevector(left, right, 2, 6, 3, 7);
  }

  ShapedCoefs k;
  QuietCoefs quiet;
  double magnitudes = 0.0;
  for (int d = 0; d < 16; ++d) {
    k.ByBack[d] = double(q.ActiveCoefs[d]);
    magnitudes += std::fabs(k.ByBack[d]);
  }
  k.Reorder = Splat2(magnitudes * 0x1p-46);  // see QuantizeShaped
  for (int i = 0; i < 6; ++i) {
    const double older = k.ByBack[2 * i + 5], younger = k.ByBack[2 * i + 4];
    quiet.Pair[i] = Doubles4{older, older, younger, younger};
  }
  for (int d = 1; d <= 4; ++d) quiet.Young[d - 1] = Splat2(k.ByBack[d - 1]);

  for (int m = 0; m < 16; ++m)
    for (int c = 0; c < 2; ++c) w.QuietErrors[kQuietRow - 1 - m][c] = double(q.ErrorHistory[c][m]);
  for (int s = 0; s < kSamplesPerFrame;) {
    // In stretches without a call, so that the recursion stays in registers.
    const int stop = QuietStretch(q, w, quiet, s, block);
    if (stop == kSamplesPerFrame) break;
    s = stop;
    do {
      QuietWordAgain(q, w, k, quiet, s, block);
      ++s;
    } while (s < kSamplesPerFrame && !QuietErrorsSmall(w.QuietErrors, s + kQuietRow - 1));
  }

  for (int m = 0; m < 16; ++m) {
    for (int c = 0; c < 2; ++c) {
      const int s = kSamplesPerFrame - 1 - m;
      q.DitherHistory[c][m] = float(double(w.Noise[c][s]) * amplitude);
      q.ErrorHistory[c][m] = float(w.QuietErrors[s + kQuietRow][c]);
    }
  }
  q.QuantCount[0] += kSamplesPerFrame;
  q.QuantCount[1] += kSamplesPerFrame;
}
}  // namespace

}  // namespace zorvex
