// The body of SynthesizeChannel in GCC vector types, compiled once per
// instruction set: synthesis_sse2.cpp builds it for the x86-64 baseline, where
// the compiler splits each 256-bit value into two SSE2 registers,
// synthesis_avx2.cpp under an AVX2 target, where each is one register, and
// synthesis_avx2fma.cpp for AVX2 with fused multiply-add in the windowing.
//
// The result is the plain path's, bit for bit:
// - The matrixing runs the same Lee transform (lee_dct.h) on eight slots at
//   once, one slot per lane; a lane sees exactly the scalar float operations.
// - Each windowed sum is still formed for one output sample in tap order
//   0..15 in double; a vector holds four neighbouring samples j, never parts
//   of one sum. Where a step is fused, it rounds exactly as the plain
//   multiply and add do (see AddWindowTap).
// - The quantizer steps are the scalar ones, four samples per vector, with the
//   dither values drawn in time order. The two 16-tap shaping sums are taken
//   as +0 only where ShapingSumsVanish proves them +0, and then the histories
//   are only stored where their final contents come from (see
//   QuantizeSlotUnshaped); otherwise every sample goes through QuantizeSample
//   itself.
//
// Internal linkage keeps the compilations apart (see lee_dct.h). The
// including file sets ZORVEX_KERNEL_AVX2 to 1 or 0 first, and
// ZORVEX_KERNEL_FMA to 1 for the AVX2 build that also has fused multiply-add.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder_state.h"
#include "recon/lee_dct.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis.h"

#if ZORVEX_KERNEL_AVX2
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

// The helpers below pass 256-bit values by value; they are all inlined into
// one function, so the calling convention of such values never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Longs4 __attribute__((vector_size(32)));
typedef uint64_t ULongs4 __attribute__((vector_size(32)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

constexpr int kSlots = 36;
constexpr int kLanes = 8;           // slots per matrixing batch
constexpr int kPaddedSlots = 40;    // five batches; the last four slots are spare
constexpr int kOlderSlices = 15;   // slices before a slot that its window reaches
constexpr int kTopOffset = 1088;
constexpr int kCopyFloats = 960;
constexpr int kCopyTarget = 1152;

// The same types for access at any float or int alignment (loads and stores
// of the arrays above, which only guarantee their element's alignment).
typedef float Floats8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef float Floats4u __attribute__((vector_size(16), aligned(4), may_alias));
typedef double Doubles4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef int32_t Ints4u __attribute__((vector_size(16), aligned(4), may_alias));

// The window as doubles, tap-major: WindowByTap[i][j] = SynthesisWindow[16j + i],
// so that four neighbouring samples find their tap i side by side.
struct TapMajorWindow {
  alignas(32) double w[16][32];
};

inline const TapMajorWindow& WindowByTap() {
  static const TapMajorWindow table = [] {
    TapMajorWindow t{};
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 32; ++j) t.w[i][j] = double(SynthesisWindow[16 * j + i]);
    return t;
  }();
  return table;
}

// Four floats (or doubles) to doubles (or floats), with the AVX2 forms that
// convert all four in one instruction where the build has them.
inline __attribute__((always_inline)) Doubles4 WidenFloats(Floats4 f) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_cvtps_pd(f);
#else
  return __builtin_convertvector(f, Doubles4);
#endif
}

inline __attribute__((always_inline)) Doubles4 WidenInts(Ints4 i) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_cvtepi32_pd(__m128i(i));
#else
  return __builtin_convertvector(i, Doubles4);
#endif
}

inline __attribute__((always_inline)) Floats4 NarrowDoubles(const Doubles4& d) {
#if ZORVEX_KERNEL_AVX2
  return _mm256_cvtpd_ps(d);
#else
  return __builtin_convertvector(d, Floats4);
#endif
}

#ifndef ZORVEX_KERNEL_FMA
#define ZORVEX_KERNEL_FMA 0
#endif

// acc + x * w for history values x and window taps w, both floats widened to
// double. A product of two floats is exact in double: the significands have
// 24 bits each, so the product has at most 48 <= 53, and the exponents of
// float operands stay far inside the double range (no overflow, no
// subnormal). With the product exact, rounding acc + x * w once, as the fused
// form does, is the same as rounding the product (a no-op) and then the sum:
// the plain path's two operations, bit for bit. This holds only for such
// operands; nowhere else does the kernel fuse.
inline __attribute__((always_inline)) Doubles4 AddWindowTap(const Doubles4& acc, const Doubles4& x,
                                                            const Doubles4& w) {
#if ZORVEX_KERNEL_FMA
  return _mm256_fmadd_pd(x, w, acc);
#else
  return acc + x * w;
#endif
}

// Transposes the 4 x 4 floats at from (rows fromStride apart) to to (rows
// toStride apart).
inline __attribute__((always_inline)) void Transpose4(const float* from, int fromStride, float* to, int toStride) {
  __m128 r0 = _mm_loadu_ps(from);
  __m128 r1 = _mm_loadu_ps(from + fromStride);
  __m128 r2 = _mm_loadu_ps(from + 2 * fromStride);
  __m128 r3 = _mm_loadu_ps(from + 3 * fromStride);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(to, r0);
  _mm_storeu_ps(to + toStride, r1);
  _mm_storeu_ps(to + 2 * toStride, r2);
  _mm_storeu_ps(to + 3 * toStride, r3);
}

// The 36 matrixings of one channel and frame, eight slots per batch with one
// slot per lane. The Lee outputs come back one row of 32 per slot.
inline __attribute__((always_inline)) void MatrixAllSlots(const float (*y)[32], float (*rows)[32]) {
  alignas(32) float columns[32][kPaddedSlots];
  alignas(32) float lee[32][kPaddedSlots];
  for (int s = 0; s < kSlots; s += 4)
    for (int k = 0; k < 32; k += 4) Transpose4(&y[s][k], 32, &columns[k][s], kPaddedSlots);
  for (int k = 0; k < 32; ++k)
    for (int s = kSlots; s < kPaddedSlots; ++s) columns[k][s] = 0.0f;
  for (int b = 0; b < kPaddedSlots; b += kLanes) {
    Floats8 x[32], dct[32];
    for (int k = 0; k < 32; ++k) x[k] = *(const Floats8u*)&columns[k][b];
    LeeDct<32>(x, dct);
    for (int m = 0; m < 32; ++m) *(Floats8u*)&lee[m][b] = dct[m];
  }
  for (int m = 0; m < 32; m += 4)
    for (int s = 0; s < kSlots; s += 4) Transpose4(&lee[m][s], kPaddedSlots, &rows[s][m], 32);
}

inline __attribute__((always_inline)) Floats4 NegatedReversed(const float* p) {
  const Floats4 f = *(const Floats4u*)p;
  return -__builtin_shufflevector(f, f, 3, 2, 1, 0);
}

// The slice of one slot from its Lee outputs x, by the symmetries of Dct32:
// slice[n] = x[16 + n] (n = 0..15), slice[n] = -x[48 - n] (n = 17..48) and
// slice[n] = -x[n - 48] (n = 49..63); entry 16 keeps its value. Written in
// aligned groups of four, to V and widened to the double copy, so that no
// later load straddles two of these stores.
inline __attribute__((always_inline)) void PlaceSlice(const float* x, float* slice, double* wide) {
  auto put = [&](int n, Floats4 f) {
    *(Floats4u*)(slice + n) = f;
    *(Doubles4u*)(wide + n) = WidenFloats(f);
  };
  for (int n = 0; n < 16; n += 4) put(n, *(const Floats4u*)(x + 16 + n));
  const Floats4 kept = {slice[16], 0.0f, 0.0f, 0.0f};
  put(16, __builtin_shufflevector(kept, NegatedReversed(x + 28), 0, 4, 5, 6));
  for (int n = 20; n < 48; n += 4) put(n, NegatedReversed(x + 45 - n));
  for (int n = 48; n < 64; n += 4) put(n, -*(const Floats4u*)(x + n - 48));
}

// The 32 windowed values X of kBatch successive slots, from the newest slice
// of the first slot (newest[0]) on, in the history widened to double; slot p
// finds its own newest slice 64 doubles below that of slot p - 1. The window
// entries are the same for all of them, so each is loaded once per batch.
// Per quarter of the samples, two groups of four run side by side in each
// slot, every sum in tap order: with AVX2 four slots give eight independent
// sums, enough to hide the latency of the adds; SSE2 has half the register
// width and takes two slots, so that the sums still fit in its registers.
constexpr int kBatch = ZORVEX_KERNEL_AVX2 ? 4 : 2;

inline __attribute__((always_inline)) void WindowSlots(const double* first, const TapMajorWindow& win,
                                                       double (*x)[32]) {
#pragma GCC unroll 4
  for (int quarter = 0; quarter < 32; quarter += 8) {
    Doubles4 sum[kBatch][2];
#pragma GCC unroll 2
    for (int g = 0; g < 2; ++g) {
      const Doubles4 w = *(const Doubles4u*)&win.w[0][quarter + 4 * g];
#pragma GCC unroll 4
      for (int p = 0; p < kBatch; ++p) sum[p][g] = *(const Doubles4u*)(first - 64 * p + quarter + 4 * g) * w;
    }
#pragma GCC unroll 16
    for (int i = 1; i < 16; ++i) {
      // Tap 2t reads slice t at j, tap 2t + 1 slice t at 96 + j.
      const int at = 128 * (i / 2) + (i % 2) * 96 + quarter;
#pragma GCC unroll 2
      for (int g = 0; g < 2; ++g) {
        const Doubles4 w = *(const Doubles4u*)&win.w[i][quarter + 4 * g];
#pragma GCC unroll 4
        for (int p = 0; p < kBatch; ++p)
          sum[p][g] = AddWindowTap(sum[p][g], *(const Doubles4u*)(first - 64 * p + at + 4 * g), w);
      }
    }
#pragma GCC unroll 4
    for (int p = 0; p < kBatch; ++p)
#pragma GCC unroll 2
      for (int g = 0; g < 2; ++g) *(Doubles4u*)(x[p] + quarter + 4 * g) = sum[p][g] * 65536.0;
  }
}

// n floats (a multiple of 4) to doubles; the conversion is exact.
inline __attribute__((always_inline)) void WidenSlices(const float* from, double* to, int n) {
  for (int i = 0; i < n; i += 4) *(Doubles4u*)(to + i) = WidenFloats(*(const Floats4u*)(from + i));
}

// Whether all four 64-bit words fit in 32 signed bits: q fits exactly when
// q + 2^31 has no bit above bit 31.
inline __attribute__((always_inline)) bool AllFitInt32(const Longs4& q) {
  const ULongs4 shifted = ULongs4(q) + uint64_t{0x80000000u};
#if ZORVEX_KERNEL_AVX2
  const ULongs4 high = {~uint64_t{0xFFFFFFFFu}, ~uint64_t{0xFFFFFFFFu}, ~uint64_t{0xFFFFFFFFu},
                        ~uint64_t{0xFFFFFFFFu}};
  return _mm256_testz_si256(__m256i(shifted), __m256i(high));
#else
  return ((shifted[0] | shifted[1] | shifted[2] | shifted[3]) >> 32) == 0;
#endif
}

// The next 32 values of the dither generator. With AVX2, FillDitherNoise's
// 16-step blocks are formed here four values at a time.
inline __attribute__((always_inline)) void DrawSlotNoise(QuantizerState& q, int32_t* r) {
#if ZORVEX_KERNEL_AVX2
  uint32_t s0 = q.NoiseReg0;
  uint32_t s1 = q.NoiseReg1;
  for (int block = 0; block < 2; ++block) {
    const uint32_t in0 = ((s0 >> 10) ^ (s0 >> 11) ^ (s0 >> 15) ^ (s0 >> 16)) & 0xFFFFu;
    const uint32_t in1 = (s1 ^ (s1 >> 2) ^ (s1 >> 4) ^ (s1 >> 5) ^ (s1 >> 6) ^ (s1 >> 7)) & 0xFFFFu;
    const uint64_t left = (uint64_t(s0) << 16) | in0;
    const uint64_t right = (uint64_t(in1) << 32) | s1;
    const __m256i l = _mm256_set1_epi64x(int64_t(left));
    const __m256i rr = _mm256_set1_epi64x(int64_t(right));
    const Ints8 low = {0, 2, 4, 6, 0, 2, 4, 6};
    // Values j = 4q + 1 .. 4q + 4 of the block: left >> (16 - j) ^ right >> j.
    static constexpr Longs4 kByLeft[4] = {{15, 14, 13, 12}, {11, 10, 9, 8}, {7, 6, 5, 4}, {3, 2, 1, 0}};
    static constexpr Longs4 kByRight[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    for (int q = 0; q < 4; ++q) {
      const __m256i mixed = _mm256_xor_si256(_mm256_srlv_epi64(l, __m256i(kByLeft[q])),
                                             _mm256_srlv_epi64(rr, __m256i(kByRight[q])));
      _mm_storeu_si128((__m128i*)(r + 16 * block + 4 * q),
                       _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(mixed, __m256i(low))));
    }
    s0 = uint32_t(left);
    s1 = uint32_t(right >> 16);
  }
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
#else
  FillDitherNoise(q, r, 32);
#endif
}

// QuantizeSample for the 32 samples of one slot while the shaping sums are
// +0 (ShapingSumsVanish), with the channel's sample count at a multiple of
// 32: sample j then owns ring position 15 - j % 16, four samples a group of
// four positions in falling order.
//
// Nothing reads the histories while the sums are +0, and what they hold at
// the end of a call depends on its last 16 samples alone: those write all 16
// positions, and a clip among them clears the ring whatever it held. So only
// the call's last slot (WithHistory) stores the entries; the others skip the
// narrowing, and their clipped words need no ring work.
//
// NoDither: the dither amplitude is +-0, so every dither value is +-0. Then
// U = X + (+-0) differs from X at most in the sign of a zero, which the
// addition to K + RoundingBias does not see: T and the word are those of X.
// Outside the last slot nothing else uses U, and the generator only has to
// move on by 32 values per slot, which the caller does for all such slots at
// once.
template <bool WithHistory, bool NoDither = false>
inline __attribute__((always_inline)) void QuantizeSlotUnshaped(QuantizerState& st, const double* x, int channel,
                                                                int32_t* out, uint32_t position) {
  static_assert(!(WithHistory && NoDither), "the last slot forms the dither for the histories");
  float* ditherHistory = st.DitherHistory[channel];
  float* errorHistory = st.ErrorHistory[channel];
  alignas(16) int32_t noise[32];
  if (!NoDither) DrawSlotNoise(st, noise);

  const double amplitude = double(st.DitherAmplitude);
  const double biased = QuantRoundingBase + st.RoundingBias;
  const uint64_t baseBits = std::bit_cast<uint64_t>(QuantRoundingBase);
  const uint64_t mask = st.QuantMask;
  const Doubles4 zero = {0.0, 0.0, 0.0, 0.0};

  for (int j = 0; j < 32; j += 4) {
    const int ring = 12 - j % 16;  // the group's lowest ring position
    Doubles4 u = *(const Doubles4u*)(x + j);
    if (!NoDither) {
      const Doubles4 r = WidenInts(*(const Ints4u*)(noise + j));
      const Doubles4 dither = r * amplitude - zero;
      if (WithHistory) {
        const Floats4 ditherStored = NarrowDoubles(dither);
        *(Floats4u*)(ditherHistory + ring) = __builtin_shufflevector(ditherStored, ditherStored, 3, 2, 1, 0);
      }
      u += dither;
    }
    const Doubles4 t = (biased + u) + zero;
    const Longs4 v = Longs4(ULongs4(t) - baseBits);
    const Longs4 q = Longs4(ULongs4(v) & mask);
    if (AllFitInt32(q)) {
      const Ints4 words = __builtin_shufflevector(Ints8(q), Ints8(q), 0, 2, 4, 6);
      if (WithHistory) {
        const Floats4 errors = NarrowDoubles(u - WidenInts(words));
        *(Floats4u*)(errorHistory + ring) = __builtin_shufflevector(errors, errors, 3, 2, 1, 0);
      }
      // Plain stores: a masked vector store is slow on some processors, and
      // merging into the other channel's words gains nothing.
      for (int i = 0; i < 4; ++i) out[2 * (j + i)] = words[i];
      continue;
    }
    // A group with a clipped sample goes sample by sample, since a clip
    // clears the ring that the group's earlier samples wrote to.
    for (int i = 0; i < 4; ++i) {
      const int64_t qi = q[i];
      if (qi >= INT32_MIN && qi <= INT32_MAX) {
        if (WithHistory) errorHistory[ring + 3 - i] = float(u[i] - double(qi));
        out[2 * (j + i)] = int32_t(qi);
      } else {
        if (WithHistory) std::memset(errorHistory, 0, 16 * sizeof(float));
        NoteClippedWord(st, channel, position + uint32_t(j + i));
        out[2 * (j + i)] = qi > 0 ? INT32_MAX : INT32_MIN;
      }
    }
  }
}

inline __attribute__((always_inline)) void SynthesizeChannelVector(QuantizerState& q, int32_t* out,
                                                                   int32_t* vOffset, float* v,
                                                                   const float (*y)[32], int channel) {
  const TapMajorWindow& win = WindowByTap();
  alignas(32) float rows[kSlots][32];
  MatrixAllSlots(y, rows);

  // Every history value takes part in eight windowed sums, so the window
  // reads a copy widened to double once: the 15 slices the call starts
  // with, and each new one. Slot s finds its newest slice at slice position
  // 35 - s and the older ones after it, 64 doubles apart as in V.
  alignas(32) double wide[(kSlots + kOlderSlices) * 64];
  WidenSlices(v + *vOffset, wide + kSlots * 64, kOlderSlices * 64);

  const bool unshaped = q.QuantCount[channel] % 32 == 0 && ShapingSumsVanish(q, channel);
  const bool noDither = q.DitherAmplitude == 0.0f;
  if (unshaped && noDither) SkipDitherNoise(q, 32 * (kSlots - 1));
  for (int s = 0; s < kSlots; s += kBatch) {
    for (int slot = s; slot < s + kBatch; ++slot) {
      const int advanced = *vOffset - 64;
      if (advanced >= 0) {
        *vOffset = advanced;
      } else {
        std::memcpy(v + kCopyTarget, v, kCopyFloats * sizeof(float));
        *vOffset = kTopOffset;
      }
      PlaceSlice(rows[slot], v + *vOffset, wide + (kSlots - 1 - slot) * 64);
    }
    alignas(32) double x[kBatch][32];
    WindowSlots(wide + (kSlots - 1 - s) * 64, win, x);
    for (int p = 0; p < kBatch; ++p) {
      int32_t* words = out + 2 * 32 * (s + p);
      if (unshaped && s + p < kSlots - 1) {
        if (noDither) {
          QuantizeSlotUnshaped<false, true>(q, x[p], channel, words, 32u * uint32_t(s + p));
        } else {
          QuantizeSlotUnshaped<false>(q, x[p], channel, words, 32u * uint32_t(s + p));
        }
      } else if (unshaped) {
        QuantizeSlotUnshaped<true>(q, x[p], channel, words, 32u * uint32_t(s + p));
      } else {
        for (int j = 0; j < 32; ++j) words[2 * j] = QuantizeSample(q, x[p][j], channel);
      }
    }
  }
  static_assert(kSlots % kBatch == 0, "the slots fill whole batches");
  if (unshaped) q.QuantCount[channel] += 32 * kSlots;
}

}  // namespace
