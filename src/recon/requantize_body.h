// SPDX-License-Identifier: BSD-3-Clause
// Requantization and stereo in plain loops over the slots of a row, which
// the compiler vectorizes for the instruction set of the file: requantize.cpp
// builds it for every processor, and requantize_avx2.cpp for AVX2, where a
// vector takes four slots. Both give the same values: every product is
// formed in double and rounded to float once, in either build.
//
// Internal linkage keeps the compilations apart.
#pragma once

#include <cstring>

#include "decoder_state.h"
#include "recon/dequant_tables.h"
#include "util/vector.h"

namespace zorvex {

namespace {

constexpr int kGroups = 3;
constexpr int kSlotsPerGroup = 12;

// 2^(-1/4), about -1.505 dB: both channels of an intensity band are built
// from one set of samples at this level.
constexpr float kIntensityFactor = 0.8408964276313782f;

// Classes -4..-1 carry only zero samples and class 0 none at all; anything
// beyond 17 only comes from damaged data. The row of such a channel is silent.
ZORVEX_INLINE bool CarriesSamples(int8_t qclass) { return qclass > 0 && qclass <= 17; }

// The quantization steps of one channel and band, per 12-slot group: class
// coefficient times scale value, in double, times factor. A scale-factor
// index below the table (only damaged data has one) gives step 0, which is
// better silent than read from outside the table; the table ends at 127, the
// top of a signed byte. (Without a branch: such an index reads the table's
// first entry, which the step then leaves out.)
ZORVEX_INLINE void GroupSteps(const float* scfTable, int8_t qclass, const int8_t* scfIdx, double factor, double* step) {
  const double coef = double(ClassCoef[qclass]);
#pragma GCC unroll 3
  for (int g = 0; g < kGroups; ++g) {
    const bool inTable = scfIdx[g] >= -4;
    const double scaled = coef * double(scfTable[inTable ? scfIdx[g] + 4 : 0]);
    step[g] = inTable ? scaled * factor : 0.0;
  }
}

// A silent row is zero. Rows stay zero until a frame codes them, so only a
// row that was coded before needs clearing.
ZORVEX_INLINE void SilenceRow(SynthesisState& y, int channel, int band) {
  if (!y.Coded[channel][band]) return;
  std::memset(y.Y[channel][band], 0, kSlotsPerFrame * sizeof(float));
  y.Coded[channel][band] = 0;
}

ZORVEX_INLINE float* CodedRow(SynthesisState& y, int channel, int band) {
  y.Coded[channel][band] = 1;
  return y.Y[channel][band];
}

// The samples of a row times their group's step, each product in double and
// rounded to float once. Unrolled whole, the row's 36 slots are straight-line
// vector operations of the widest kind the instruction set has.
ZORVEX_INLINE void ScaleRow(float* __restrict row, const int32_t* __restrict smp, const double* step) {
#pragma GCC unroll 3
  for (int g = 0; g < kGroups; ++g) {
    const double a = step[g];
#pragma GCC unroll 12
    for (int k = g * kSlotsPerGroup; k < (g + 1) * kSlotsPerGroup; ++k) row[k] = float(double(smp[k]) * a);
  }
}

// Left = mid + side, right = mid - side, both sums in double.
ZORVEX_INLINE void MidSideRows(float* __restrict left, float* __restrict right, const int32_t* __restrict mid,
                               const int32_t* __restrict side, const double* stepM, const double* stepS) {
#pragma GCC unroll 3
  for (int g = 0; g < kGroups; ++g) {
    const double am = stepM[g], as = stepS[g];
#pragma GCC unroll 12
    for (int k = g * kSlotsPerGroup; k < (g + 1) * kSlotsPerGroup; ++k) {
      const double m = double(mid[k]) * am;
      const double s = double(side[k]) * as;
      left[k] = float(m + s);
      right[k] = float(m - s);
    }
  }
}

ZORVEX_INLINE void NegatedRow(float* __restrict to, const float* __restrict from) {
  for (int k = 0; k < kSlotsPerFrame; ++k) to[k] = -from[k];
}

// A mid/side band with one channel silent: the other's values are exact
// sums with zero, so left and right are both the mid values, or the side
// values and their negation.
ZORVEX_INLINE void RequantizeBandsBody(DecoderState& state, int32_t limit) {
  const FrameData& f = state.Frame;
  const float* scfTable = state.Stream.ScfTable;
  SynthesisState& y = state.Synth;
  if (limit > 31) limit = 31;
  for (int band = 0; band <= limit; ++band) {
    const bool left = CarriesSamples(f.QClass_L[band]);
    const bool right = CarriesSamples(f.QClass_R[band]);
    double stepL[kGroups] = {}, stepR[kGroups] = {};
    if (left) GroupSteps(scfTable, f.QClass_L[band], f.ScfIdx_L[band], 1.0, stepL);
    if (right) GroupSteps(scfTable, f.QClass_R[band], f.ScfIdx_R[band], 1.0, stepR);
    if (f.MsBand[band] != 0 && (left || right)) {
      float* rowL = CodedRow(y, 0, band);
      float* rowR = CodedRow(y, 1, band);
      if (left && right) {
        MidSideRows(rowL, rowR, f.QSmp_L[band], f.QSmp_R[band], stepL, stepR);
      } else if (left) {
        ScaleRow(rowL, f.QSmp_L[band], stepL);
        std::memcpy(rowR, rowL, kSlotsPerFrame * sizeof(float));
      } else {
        ScaleRow(rowL, f.QSmp_R[band], stepR);
        NegatedRow(rowR, rowL);
      }
      continue;
    }
    if (left) {
      ScaleRow(CodedRow(y, 0, band), f.QSmp_L[band], stepL);
    } else {
      SilenceRow(y, 0, band);
    }
    if (right) {
      ScaleRow(CodedRow(y, 1, band), f.QSmp_R[band], stepR);
    } else {
      SilenceRow(y, 1, band);
    }
  }
}

// Only the left channel carries a class and samples; the right channel's
// scale-factor indices set the right channel's level from the same samples.
ZORVEX_INLINE void RequantizeIntensityBandsBody(DecoderState& state, int32_t first, int32_t last) {
  const FrameData& f = state.Frame;
  const float* scfTable = state.Stream.ScfTable;
  SynthesisState& y = state.Synth;
  if (first < 0) first = 0;
  if (last > 31) last = 31;
  for (int band = first; band <= last; ++band) {
    const int8_t qclass = f.QClass_L[band];
    if (!CarriesSamples(qclass)) {
      SilenceRow(y, 0, band);
      SilenceRow(y, 1, band);
      continue;
    }
    double stepL[kGroups] = {}, stepR[kGroups] = {};
    GroupSteps(scfTable, qclass, f.ScfIdx_L[band], double(kIntensityFactor), stepL);
    GroupSteps(scfTable, qclass, f.ScfIdx_R[band], double(kIntensityFactor), stepR);
    ScaleRow(CodedRow(y, 0, band), f.QSmp_L[band], stepL);
    ScaleRow(CodedRow(y, 1, band), f.QSmp_L[band], stepR);
  }
}

// The bands of a frame: left/right or mid/side up to the first intensity
// band, intensity stereo from there.
ZORVEX_INLINE void RequantizeFrameBody(DecoderState& s) {
  const StreamFields& st = s.Stream;
  if (st.IsStereo) {
    RequantizeBandsBody(s, st.IsBand - 1);
    RequantizeIntensityBandsBody(s, st.IsBand, st.MaxBand);
  } else {
    RequantizeBandsBody(s, st.MaxBand);
  }
}

}  // namespace

}  // namespace zorvex
