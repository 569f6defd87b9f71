// SPDX-License-Identifier: BSD-3-Clause
// The filterbank and the output quantizer in GCC vector types, compiled once
// per vector instruction set: synthesis_sse2.cpp builds them for the x86-64
// baseline, where the compiler splits each 256-bit value into two SSE2
// registers, synthesis_avx2.cpp under an AVX2 target, where each is one
// register, synthesis_avx2fma.cpp for AVX2 with fused multiply-adds in the
// window sums, and synthesis_neon.cpp for aarch64, whose NEON unit takes
// each 256-bit value as two registers and has fused multiply-adds.
//
// The words and the state they leave are the plain kernels', bit for bit:
// - The cosine transform runs the same Lee transform (lee_dct.h) on eight
//   slots at once, one slot per lane; a lane sees exactly the scalar float
//   operations.
// - The window sums are those of window_sums.h, in vectors of four slots;
//   where a step is fused, it rounds exactly as the plain multiply and add
//   do (see AddWindowTerm).
// - The quantizer's steps are the scalar ones, four samples per vector, with
//   the dither values drawn in the plain order. This is only done while the
//   two 16-tap shaping sums are +0 (ShapingSumsVanish), where the histories'
//   final contents come from the frame's last 16 samples of each channel
//   alone; those go through QuantizeSampleWith itself.
//
// Internal linkage keeps the compilations apart (see lee_dct.h). The
// including file sets ZORVEX_KERNEL_AVX2 to 1 or 0 first, ZORVEX_KERNEL_FMA
// to 1 for the AVX2 build that also has fused multiply-add, and
// ZORVEX_KERNEL_NEON to 1 for aarch64 (which implies fused multiply-add).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "decoder_state.h"
#include "recon/recon_kernels.h"
#include "recon/lee_dct.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis_layout.h"
#include "recon/window_sums.h"
#include "util/vector.h"

#ifndef ZORVEX_KERNEL_NEON
#define ZORVEX_KERNEL_NEON 0
#endif
#ifndef ZORVEX_KERNEL_FMA
#define ZORVEX_KERNEL_FMA ZORVEX_KERNEL_NEON
#endif

#if ZORVEX_KERNEL_AVX2
#include <immintrin.h>
#elif ZORVEX_KERNEL_NEON
#include <arm_neon.h>
#endif

namespace zorvex {

// The helpers below pass 256-bit values by value; they are all inlined into
// the kernels, so the calling convention of such values never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace synthesis;

constexpr int kLanes = 8;  // slots per transform batch

// Four floats (or ints) to doubles, and back, with the AVX2 forms that
// convert all four in one instruction where the build has them.
ZORVEX_INLINE Doubles4 WidenFloats(Floats4 f) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_cvtps_pd(f);
#else
  return __builtin_convertvector(f, Doubles4);
#endif
}

ZORVEX_INLINE Doubles4 WidenInts(Ints4 i) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_cvtepi32_pd(__m128i(i));
#else
  return __builtin_convertvector(i, Doubles4);
#endif
}

ZORVEX_INLINE Doubles4 Broadcast(double d) { return Doubles4{d, d, d, d}; }

#if !ZORVEX_KERNEL_NEON
// The transforms of the channel's 36 slots, eight at a time with one slot
// per lane, into the history entries of the frame's slots. The last batch
// takes the four zero slots after the frame's and writes their (zero)
// transforms after the frame's slots, where nothing reads them.
ZORVEX_INLINE void TransformSlots(SynthesisState& y, int channel) {
  const float(*band)[kPaddedSlots] = y.Y[channel];
  double(*history)[kHistoryStride] = y.History[channel];
  for (int b = 0; b < kPaddedSlots; b += kLanes) {
    Floats8 x[32], dct[32];
#pragma GCC unroll 32
    for (int k = 0; k < 32; ++k) x[k] = *(const Floats8u*)&band[k][b];
    LeeDct<32>(x, dct);
#pragma GCC unroll 33
    for (int e = 0; e < kHistoryEntries; ++e) {
      const Floats8 v = dct[RowSource(e)];
      double* to = history[e] + kOlderSlots + b;
      *(Doubles4u*)to = WidenFloats(__builtin_shufflevector(v, v, 0, 1, 2, 3));
      *(Doubles4u*)(to + 4) = WidenFloats(__builtin_shufflevector(v, v, 4, 5, 6, 7));
    }
  }
}
#endif

// acc + v * c in each lane rounded once, where the build has fused
// multiply-adds; only for terms whose products are exact, where that is the
// plain multiply and add bit for bit (see AddWindowTerm in window_sums.h).
ZORVEX_INLINE Doubles2 FusedMultiplyAdd(Doubles2 acc, Doubles2 v, Doubles2 c) {
#if ZORVEX_KERNEL_AVX2 && ZORVEX_KERNEL_FMA
  return _mm_fmadd_pd(v, c, acc);
#elif ZORVEX_KERNEL_NEON
  return Doubles2(vfmaq_f64(float64x2_t(acc), float64x2_t(v), float64x2_t(c)));
#else
  static_assert(!ZORVEX_KERNEL_FMA, "a fused multiply-add for this build");
  return acc + v * c;
#endif
}

ZORVEX_INLINE Doubles4 FusedMultiplyAdd(Doubles4 acc, Doubles4 v, Doubles4 c) {
#if ZORVEX_KERNEL_AVX2 && ZORVEX_KERNEL_FMA
  return _mm256_fmadd_pd(v, c, acc);
#else
  const Doubles2 low = FusedMultiplyAdd(__builtin_shufflevector(acc, acc, 0, 1), __builtin_shufflevector(v, v, 0, 1),
                                        __builtin_shufflevector(c, c, 0, 1));
  const Doubles2 high = FusedMultiplyAdd(__builtin_shufflevector(acc, acc, 2, 3), __builtin_shufflevector(v, v, 2, 3),
                                         __builtin_shufflevector(c, c, 2, 3));
  return __builtin_shufflevector(low, high, 0, 1, 2, 3);
#endif
}

// acc + v * c in each lane, fused where the build has fused multiply-adds:
// for the window's terms (a history value times a window coefficient) and
// the shaping sums' (a float times a float), whose products are exact, so
// that the fused form rounds as the plain multiply and add do.
ZORVEX_INLINE Doubles2 MultiplyAdd(Doubles2 acc, Doubles2 v, Doubles2 c) {
#if ZORVEX_KERNEL_FMA
  return FusedMultiplyAdd(acc, v, c);
#else
  return acc + v * c;
#endif
}

ZORVEX_INLINE Doubles4 MultiplyAdd(const Doubles4& acc, const Doubles4& v, const Doubles4& c) {
#if ZORVEX_KERNEL_FMA
  return FusedMultiplyAdd(acc, v, c);
#else
  return acc + v * c;
#endif
}

#if ZORVEX_KERNEL_AVX2
// The window sums with vectors of four slots (window_sums.h has them in
// plain loops, for every set). Samples p and 32 - p read the same history
// values, so one load serves both sums, and each tap's two coefficients are
// broadcast once for several vectors of slots. Left to itself the compiler
// would fold each broadcast into every multiply-add it feeds; an empty
// statement that takes the value in a register makes it broadcast once.
constexpr int kSlotVectors = kSlotsPerFrame / 4;
static_assert(kSlotsPerFrame % 4 == 0);

ZORVEX_INLINE void KeepInRegister(Doubles4& v) { __asm__("" : "+x"(v)); }

// Where the loads fall. A history row starts on a 64-byte boundary
// (SynthesisState aligns History, and the stride is a whole number of
// lines), and the vector that tap i reads for slots 4k..4k+3 starts
// kOlderSlots - i + 4k values into its row: on a 32-byte boundary for one
// tap in four only. A 256-bit load from anywhere else crosses a cache line
// every other time, and the processor pays that as a second load (the loads
// set the pace here, not the multiply-adds). So, per residue of the start:
// - 0 (odd taps 3, 7, 11, 15): the row itself, whole vectors.
// - 2 (odd taps 1, 5, 9, 13): the row itself, in two 128-bit halves, which
//   start on 16-byte boundaries and never cross a line.
// - 1 and 3 (the even taps): a copy of the row from value 1 or 3 on, made
//   in the frame's scratch before the pair's sums, where they are whole
//   vectors again.
constexpr int kRowVectors = (kOlderSlots + kSlotsPerFrame + 3) / 4;  // vectors a sample reads in a row
static_assert(4 * kRowVectors + 3 <= kHistoryStride, "the copies read inside the row");
static_assert(kHistoryStride * sizeof(double) % 64 == 0, "every row starts on a line");

constexpr int TapResidue(int i) { return (kOlderSlots - i) % 4; }
// Where tap i's first vector starts in the row it is read from.
constexpr int TapOffset(int i) { return kOlderSlots - i - (TapResidue(i) % 2 ? TapResidue(i) : 0); }

// The even-tap row of a sample pair from value 1 on (Copy[0]) and from value
// 3 on (Copy[1]).
struct EvenRowCopies {
  alignas(32) double Copy[2][4 * kRowVectors];
};

ZORVEX_INLINE void CopyRow(const double* from, double* to) {
#pragma GCC unroll 13
  for (int m = 0; m < kRowVectors; ++m) *(Doubles4u*)&to[4 * m] = *(const Doubles4u*)&from[4 * m];
}

ZORVEX_INLINE void CopyEvenRow(EvenRowCopies& c, const double* even) {
  CopyRow(even + 1, c.Copy[0]);
  CopyRow(even + 3, c.Copy[1]);
  // All stored before the sums read them (and not kept in registers).
  __asm__ volatile("" ::: "memory");
}

// The row tap i reads from, at TapOffset(i).
ZORVEX_INLINE const double* TapRow(const EvenRowCopies& c, const double* odd, int i) {
  switch (TapResidue(i)) {
    case 1: return c.Copy[0];
    case 3: return c.Copy[1];
    default: return odd;
  }
}

// Loads of the vectors on a 16-byte boundary that are not on a 32-byte one
// go in halves. (Unaligned forms: aligned data costs them nothing.)
ZORVEX_INLINE Doubles4 LoadTapVector(const double* from, int offset) {
  if (offset % 4 == 0) return *(const Doubles4u*)from;
  return Doubles4(_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(from)), _mm_loadu_pd(from + 2), 1));
}

// Output samples p and 32 - p (Paired, p = 1..15), or sample p alone (p = 0
// or 16), of slot vectors K0..K0+K-1, into xt by sample: each value loaded
// serves both sums, and K vectors of each (2K accumulators, two coefficients
// and the loaded value) stay in the sixteen registers. Each sum runs over
// the taps in order.
template <int K0, int K, bool Paired>
ZORVEX_INLINE void WindowVectors(const PairTaps& t, const EvenRowCopies& c, const double* odd,
                                 double (*xt)[kSlotsPerFrame], int p) {
  Doubles4 main[K], partner[K];
#pragma GCC unroll 16
  for (int i = 0; i < kTaps; ++i) {
    Doubles4 cm = Broadcast(t.Main[i]), cp = Broadcast(t.Partner[i]);
    KeepInRegister(cm);
    if (Paired) KeepInRegister(cp);
    const double* row = TapRow(c, odd, i) + TapOffset(i);
#pragma GCC unroll 9
    for (int k = 0; k < K; ++k) {
      const Doubles4 v = LoadTapVector(row + 4 * (K0 + k), TapOffset(i));
      main[k] = i == 0 ? v * cm : MultiplyAdd(main[k], v, cm);
      if (Paired) partner[k] = i == 0 ? v * cp : MultiplyAdd(partner[k], v, cp);
    }
    // Taps i and i + 4 load the same values a vector apart: without this
    // the compiler would keep them from one tap to the other, and spill.
    __asm__ volatile("" ::: "memory");
  }
#pragma GCC unroll 9
  for (int k = 0; k < K; ++k) {
    *(Doubles4*)&xt[p][4 * (K0 + k)] = main[k];
    if (Paired) *(Doubles4*)&xt[32 - p][4 * (K0 + k)] = partner[k];
  }
}

constexpr std::array<PairTaps, 17> MakePairTaps() {
  std::array<PairTaps, 17> a{};
  for (int p = 0; p < 17; ++p) a[p] = PairTapsOf(p);
  return a;
}
constexpr std::array<PairTaps, 17> kPairTaps = MakePairTaps();
static_assert(kPairTaps[16].Even == kZeroEntry && kPairTaps[0].Even == 0, "the samples without partner");

// The sums by sample, xt[j][s], into x in time order, x[32 * s + j], in
// blocks of four samples by four slots: whole vectors stored where single
// values would be, which cost more here than the transposes.
ZORVEX_INLINE void StoreInTimeOrder(const double (*xt)[kSlotsPerFrame], double* x) {
  const auto halves = [](const double* low, const double* high) __attribute__((always_inline)) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(low)), _mm_load_pd(high), 1);
  };
  for (int s = 0; s < kSlotsPerFrame; s += 4)
#pragma GCC unroll 8
    for (int j = 0; j < 32; j += 4) {
      // Samples j and j + 2, then j + 1 and j + 3, of slots s, s + 1 (the
      // "01" vectors) and s + 2, s + 3 ("23"); each slot's four samples are
      // then one interleave of two of them.
      const __m256d even01 = halves(&xt[j][s], &xt[j + 2][s]);
      const __m256d odd01 = halves(&xt[j + 1][s], &xt[j + 3][s]);
      const __m256d even23 = halves(&xt[j][s + 2], &xt[j + 2][s + 2]);
      const __m256d odd23 = halves(&xt[j + 1][s + 2], &xt[j + 3][s + 2]);
      _mm256_storeu_pd(x + 32 * s + j, _mm256_unpacklo_pd(even01, odd01));
      _mm256_storeu_pd(x + 32 * (s + 1) + j, _mm256_unpackhi_pd(even01, odd01));
      _mm256_storeu_pd(x + 32 * (s + 2) + j, _mm256_unpacklo_pd(even23, odd23));
      _mm256_storeu_pd(x + 32 * (s + 3) + j, _mm256_unpackhi_pd(even23, odd23));
    }
}

// Loops over the samples from their tap tables rather than written out for
// each: written out, the function took 56 KiB, more than the processor's
// first-level instruction cache, and its speed then hung on where the linker
// happened to put it. The nine vectors of slots go as five and four, so that
// a pair's sums stay in registers.
__attribute__((noinline)) void WindowFrameVector(const double (*history)[kHistoryStride], double* x) {
  EvenRowCopies c;
  alignas(32) double xt[32][kSlotsPerFrame];
  // Samples 0 and 16, which have no partner; the even taps of 16 read the
  // zero row.
  for (int j = 0; j <= 16; j += 16) {
    const PairTaps& t = kPairTaps[j];
    const double* odd = history[t.Odd];
    CopyEvenRow(c, t.Even == kZeroEntry ? kZeroHistoryRow : history[t.Even]);
    WindowVectors<0, 5, false>(t, c, odd, xt, j);
    WindowVectors<5, 4, false>(t, c, odd, xt, j);
  }
  for (int p = 1; p < 16; ++p) {
    const PairTaps& t = kPairTaps[p];
    const double* odd = history[t.Odd];
    CopyEvenRow(c, history[t.Even]);
    WindowVectors<0, 5, true>(t, c, odd, xt, p);
    WindowVectors<5, 4, true>(t, c, odd, xt, p);
  }
  StoreInTimeOrder(xt, x);
}
#endif

#if !ZORVEX_KERNEL_NEON
// (The NEON set has a filterbank of its own, in synthesis_neon.cpp.)
void FilterVector(SynthesisState& y, FrameScratch& w, int channel) {
  TransformSlots(y, channel);
#if ZORVEX_KERNEL_AVX2
  WindowFrameVector(y.History[channel], w.X[channel]);
#else
  // Nine vectors of four do not fit in the baseline's registers: the plain
  // loops, which the compiler vectorizes for it.
  WindowFrame<false>(y.History[channel], w.X[channel]);
#endif
  ShiftHistory(y.History[channel]);
}
#endif

// Whether all four 64-bit words fit in 32 signed bits: q fits exactly when
// q + 2^31 has no bit above bit 31.
ZORVEX_INLINE bool NoBitAbove31(const ULongs4& shifted) {
#if ZORVEX_KERNEL_AVX2
  const ULongs4 high = {~uint64_t{0xFFFFFFFFu}, ~uint64_t{0xFFFFFFFFu}, ~uint64_t{0xFFFFFFFFu},
                        ~uint64_t{0xFFFFFFFFu}};
  return _mm256_testz_si256(__m256i(shifted), __m256i(high));
#else
  return ((shifted[0] | shifted[1] | shifted[2] | shifted[3]) >> 32) == 0;
#endif
}

ZORVEX_INLINE bool AllFitInt32(const Longs4& q) { return NoBitAbove31(ULongs4(q) + uint64_t{0x80000000u}); }

// The same for the words of both channels' next eight samples, in one test.
ZORVEX_INLINE bool AllFitInt32(const Longs4 (&w)[2][2]) {
  const uint64_t half = 0x80000000u;
  return NoBitAbove31((ULongs4(w[0][0]) + half) | (ULongs4(w[0][1]) + half) | (ULongs4(w[1][0]) + half) |
                      (ULongs4(w[1][1]) + half));
}

// The next n values of the dither generator (n a multiple of 16), as
// FillDitherNoise gives them; with AVX2 each 16-step block is formed four
// values at a time.
ZORVEX_INLINE void DrawNoise(QuantizerState& q, int32_t* r, int n) {
#if ZORVEX_KERNEL_AVX2
  uint32_t s0 = q.NoiseReg0;
  uint32_t s1 = q.NoiseReg1;
  for (int block = 0; block < n; block += 16) {
    const NoiseBlock next = NextNoiseBlock(s0, s1);
    const __m256i l = _mm256_set1_epi64x(int64_t(next.Left));
    const __m256i rr = _mm256_set1_epi64x(int64_t(next.Right));
    const Ints8 low = {0, 2, 4, 6, 0, 2, 4, 6};
    // Values j = 4k + 1 .. 4k + 4 of the block: left >> (16 - j) ^ right >> j.
    static constexpr Longs4 kByLeft[4] = {{15, 14, 13, 12}, {11, 10, 9, 8}, {7, 6, 5, 4}, {3, 2, 1, 0}};
    static constexpr Longs4 kByRight[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    for (int k = 0; k < 4; ++k) {
      const __m256i mixed = _mm256_xor_si256(_mm256_srlv_epi64(l, __m256i(kByLeft[k])),
                                             _mm256_srlv_epi64(rr, __m256i(kByRight[k])));
      _mm_storeu_si128((__m128i*)(r + block + 4 * k),
                       _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(mixed, __m256i(low))));
    }
    s0 = LeftAfterBlock(next);
    s1 = RightAfterBlock(next);
  }
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
#else
  FillDitherNoise(q, r, n);
#endif
}

// Samples handled four at a time while the shaping sums vanish; the frame's
// last 16 of each channel go through QuantizeSampleWith for the histories.
constexpr int kVectorSamples = kSamplesPerFrame - 16;

// The working parameters the loop needs, read once: stores of words may
// alias the quantizer state as far as the compiler knows.
struct UnshapedParams {
  double Biased;     // base + RoundingBias
  uint64_t Mask;     // QuantMask
  double Amplitude;  // DitherAmplitude
};

// Four words of one channel from the windowed values x and the dither values
// r, as QuantizeSampleWith forms them while both shaping sums are +0:
// dither = r * amplitude - (+0), U = X + dither, T = ((base + bias) + U) + (+0).
// NoDither: the amplitude is +-0, so the dither is +-0, and U differs from X
// at most in the sign of a zero, which the addition to base + bias does not
// see: the words are those of X. The last addition of +0 changes nothing
// either (its other term is never -0, and x + 0 is x for every other x), so
// it is left out.
template <bool NoDither>
ZORVEX_INLINE Longs4 UnshapedWords(const UnshapedParams& p, const double* x, const int32_t* r) {
  const Doubles4 zero = {0.0, 0.0, 0.0, 0.0};
  Doubles4 u = *(const Doubles4u*)x;
  if (!NoDither) u += WidenInts(*(const Ints4u*)r) * p.Amplitude - zero;
  const Doubles4 t = p.Biased + u;
  const uint64_t baseBits = std::bit_cast<uint64_t>(kQuantRoundingBase);
  return Longs4((ULongs4(t) - baseBits) & p.Mask);
}

template <bool NoDither>
ZORVEX_INLINE Ints4 QuantizeFour(QuantizerState& q, const UnshapedParams& p, const double* x, const int32_t* r,
                                        int channel, uint32_t position) {
  const Longs4 words = UnshapedWords<NoDither>(p, x, r);
  if (__builtin_expect(AllFitInt32(words), 1)) return __builtin_shufflevector(Ints8(words), Ints8(words), 0, 2, 4, 6);
  Ints4 result;
  for (int i = 0; i < 4; ++i) {
    const int64_t w = words[i];
    if (w >= INT32_MIN && w <= INT32_MAX) {
      result[i] = int32_t(w);
    } else {
      NoteClippedWord(q, channel, position + uint32_t(i));
      result[i] = w > 0 ? INT32_MAX : INT32_MIN;
    }
  }
  return result;
}

// The frame's last 16 samples of a channel whose count of samples is a
// multiple of 16, so that sample i of them owns ring position 15 - i: as
// QuantizeSampleWith leaves the histories, four samples at a time. A group
// with a clipped sample goes sample by sample, since a clip clears the error
// ring that the group's earlier samples wrote to.
ZORVEX_INLINE void QuantizeLastSixteen(QuantizerState& q, const double* x, const int32_t* r, int channel,
                                              int32_t* out) {
  const uint32_t first = q.QuantCount[channel];
  float* ditherHistory = q.DitherHistory[channel];
  float* errorHistory = q.ErrorHistory[channel];
  const Doubles4 zero = {0.0, 0.0, 0.0, 0.0};
  const uint64_t baseBits = std::bit_cast<uint64_t>(kQuantRoundingBase);
  for (int i = 0; i < 16; i += 4) {
    const int ring = 12 - i;  // the group's lowest ring position
    const Doubles4 dither = WidenInts(*(const Ints4u*)(r + i)) * double(q.DitherAmplitude) - zero;
    const Floats4 ditherStored = __builtin_convertvector(dither, Floats4);
    *(Floats4u*)(ditherHistory + ring) = __builtin_shufflevector(ditherStored, ditherStored, 3, 2, 1, 0);
    const Doubles4 u = *(const Doubles4u*)(x + i) + dither;
    const Doubles4 t = ((kQuantRoundingBase + q.RoundingBias) + u) + zero;
    const Longs4 words = Longs4((ULongs4(t) - baseBits) & q.QuantMask);
    if (AllFitInt32(words)) {
      const Ints4 w = __builtin_shufflevector(Ints8(words), Ints8(words), 0, 2, 4, 6);
      const Floats4 errors = __builtin_convertvector(u - WidenInts(w), Floats4);
      *(Floats4u*)(errorHistory + ring) = __builtin_shufflevector(errors, errors, 3, 2, 1, 0);
      for (int k = 0; k < 4; ++k) out[2 * (i + k)] = w[k];
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int64_t w = words[k];
      if (w >= INT32_MIN && w <= INT32_MAX) {
        errorHistory[ring + 3 - k] = float(u[k] - double(w));
        out[2 * (i + k)] = int32_t(w);
      } else {
        std::memset(errorHistory, 0, 16 * sizeof(float));
        NoteClippedWord(q, channel, first + uint32_t(i + k));
        out[2 * (i + k)] = w > 0 ? INT32_MAX : INT32_MIN;
      }
    }
  }
  q.QuantCount[channel] += 16;
}

template <bool NoDither>
ZORVEX_INLINE void QuantizeUnshaped(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  const uint32_t left = q.QuantCount[0];
  const uint32_t right = q.QuantCount[1];
  const UnshapedParams p = {kQuantRoundingBase + q.RoundingBias, q.QuantMask, double(q.DitherAmplitude)};
  // Eight samples of each channel at a time, with one range test for all
  // sixteen words; a clipped word sends the eight through QuantizeFour, four
  // at a time and left before right, as they would go one by one.
  static_assert(kVectorSamples % 8 == 0, "whole steps of eight");
  for (int n = 0; n < kVectorSamples; n += 8) {
    Longs4 words[2][2];
    for (int c = 0; c < 2; ++c)
      for (int h = 0; h < 2; ++h) words[c][h] = UnshapedWords<NoDither>(p, w.X[c] + n + 4 * h, w.Noise[c] + n + 4 * h);
    if (__builtin_expect(AllFitInt32(words), 1)) {
      // The low halves of the words: samples 0, 1, 4, 5 | 2, 3, 6, 7 of a
      // channel (one shuffle within each 128-bit half), which interleaved
      // half by half with the other channel's are the frames in order.
      const Ints8 l = __builtin_shufflevector(Ints8(words[0][0]), Ints8(words[0][1]), 0, 2, 8, 10, 4, 6, 12, 14);
      const Ints8 r = __builtin_shufflevector(Ints8(words[1][0]), Ints8(words[1][1]), 0, 2, 8, 10, 4, 6, 12, 14);
      *(Ints8u*)&block[n] = __builtin_shufflevector(l, r, 0, 8, 1, 9, 4, 12, 5, 13);
      *(Ints8u*)&block[n + 4] = __builtin_shufflevector(l, r, 2, 10, 3, 11, 6, 14, 7, 15);
      continue;
    }
    for (int h = n; h < n + 8; h += 4) {
      const Ints4 l = QuantizeFour<NoDither>(q, p, w.X[0] + h, w.Noise[0] + h, 0, left + uint32_t(h));
      const Ints4 r = QuantizeFour<NoDither>(q, p, w.X[1] + h, w.Noise[1] + h, 1, right + uint32_t(h));
      *(Ints4u*)&block[h] = __builtin_shufflevector(l, r, 0, 4, 1, 5);
      *(Ints4u*)&block[h + 2] = __builtin_shufflevector(l, r, 2, 6, 3, 7);
    }
  }
  q.QuantCount[0] += kVectorSamples;
  q.QuantCount[1] += kVectorSamples;
  for (int channel = 0; channel < 2; ++channel) {
    int32_t* out = channel ? &block[kVectorSamples].R : &block[kVectorSamples].L;
    const double* x = w.X[channel] + kVectorSamples;
    const int32_t* r = w.Noise[channel] + kVectorSamples;
    if (q.QuantCount[channel] % 16 == 0) {
      QuantizeLastSixteen(q, x, r, channel, out);
    } else {
      for (int n = 0; n < 16; ++n) out[2 * n] = QuantizeSampleWith(q, x[n], channel, r[n]);
    }
  }
}

}  // namespace

}  // namespace zorvex

#include "recon/shaped_quantizer.h"

namespace zorvex {

namespace {

void QuantizeVector(QuantizerState& q, FrameScratch& w, SampleFrame* block) {
  if (!ShapingSumsVanish(q, 0) || !ShapingSumsVanish(q, 1)) {
    if (ShapedPathApplies(q)) {
      if (ShapedDitherVanishes(q))
        QuantizeShapedUndithered(q, w, block);
      else
        QuantizeShaped(q, w, block);
    } else {
      QuantizePlain(q, w, block);
    }
    return;
  }
#if ZORVEX_KERNEL_NEON
  // The plain loops, which the compiler vectorizes for NEON, take the
  // samples two at a time in its registers; the vectors of four here would
  // take each value through two.
  QuantizePlain(q, w, block);
#else
  // Each channel draws its 1152 values in turn. Without dither only the
  // values of the last 16 samples are formed; the others only move the
  // generator on.
  if (q.DitherAmplitude == 0.0f) {
    for (int channel = 0; channel < 2; ++channel) {
      SkipDitherNoise(q, kVectorSamples);
      DrawNoise(q, w.Noise[channel] + kVectorSamples, 16);
    }
    QuantizeUnshaped<true>(q, w, block);
  } else {
    DrawNoise(q, w.Noise[0], kSamplesPerFrame);
    DrawNoise(q, w.Noise[1], kSamplesPerFrame);
    QuantizeUnshaped<false>(q, w, block);
  }
#endif
}

}  // namespace

}  // namespace zorvex
