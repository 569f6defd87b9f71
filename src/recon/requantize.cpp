#include "recon/requantize.h"

#include "decoder_state.h"
#include "recon/dequant_tables.h"

namespace {

typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4u __attribute__((vector_size(16), aligned(4), may_alias));
typedef float Floats4u __attribute__((vector_size(16), aligned(4), may_alias));

// The 4 x 4 floats of r, rows to columns.
inline __attribute__((always_inline)) void Transpose4(Floats4* r) {
  const Floats4 lo01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const Floats4 hi01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const Floats4 lo23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const Floats4 hi23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

constexpr int kGroups = 3;
constexpr int kSlotsPerGroup = 12;

// 2^(-1/4), about -1.505 dB: both channels of an intensity band are built
// from one set of samples at this level.
constexpr float kIntensityFactor = 0.8408964276313782f;

// The quantization step of one channel, band and 12-slot group: class
// coefficient times scale value, in double. A class without a coefficient
// gives step 0: classes -1..-4 carry only zero samples, and anything else
// (or a scale-factor index outside the table) only comes from damaged data,
// which is better silent than read from outside a table.
double GroupStep(const float* scfTable, int8_t qclass, int8_t scfIdx) {
  if (qclass <= 0 || qclass > 17) return 0.0;
  if (scfIdx < -4) return 0.0;  // the table ends at 127, the top of a signed byte
  return double(ClassCoef[qclass]) * double(scfTable[scfIdx + 4]);
}

// Four neighbouring bands at once, four slots at a time: per band the values
// of four slots are the scalar loop's, each product in double and rounded to
// float once; a 4 x 4 transpose then turns the band-major values into the
// slot-major rows of Y. The mode stays a choice per band, so every value is
// formed by exactly the operations the scalar loop applies to it.
void RequantizeFourBands(const FrameData& s, const float* scfTable, SynthesisState& out, int first) {
  for (int g = 0; g < kGroups; ++g) {
    double stepL[4], stepR[4];
    for (int i = 0; i < 4; ++i) {
      stepL[i] = GroupStep(scfTable, s.QClass_L[first + i], s.ScfIdx_L[first + i][g]);
      stepR[i] = GroupStep(scfTable, s.QClass_R[first + i], s.ScfIdx_R[first + i][g]);
    }
#pragma GCC unroll 3
    for (int k = g * kSlotsPerGroup; k < (g + 1) * kSlotsPerGroup; k += 4) {
      Floats4 left[4], right[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const int band = first + i;
        const Doubles4 m = __builtin_convertvector(*(const Ints4u*)&s.QSmp_L[band][k], Doubles4) * stepL[i];
        const Doubles4 d = __builtin_convertvector(*(const Ints4u*)&s.QSmp_R[band][k], Doubles4) * stepR[i];
        if (s.MsBand[band] != 0) {
          left[i] = __builtin_convertvector(m + d, Floats4);
          right[i] = __builtin_convertvector(m - d, Floats4);
        } else {
          left[i] = __builtin_convertvector(m, Floats4);
          right[i] = __builtin_convertvector(d, Floats4);
        }
      }
      Transpose4(left);
      Transpose4(right);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        *(Floats4u*)&out.Y_L[k + j][first] = left[j];
        *(Floats4u*)&out.Y_R[k + j][first] = right[j];
      }
    }
  }
}

}  // namespace

// A silent channel (class 0, or no coefficient) gets step 0, and its stale
// samples times 0 are 0. The mid/side rules then all reduce to left = m + s,
// right = m - s: with s = 0 both channels get m, with m = 0 they get s and -s.
void RequantizeBands(DecoderState& state, int32_t limit) {
  const FrameData& f = state.Frame;
  const float* scfTable = state.Stream.ScfTable;
  SynthesisState& out = state.Synth;
  if (limit > 31) limit = 31;
  int band = 0;
  for (; band + 3 <= limit; band += 4) RequantizeFourBands(f, scfTable, out, band);
  for (; band <= limit; ++band) {
    const int8_t classL = f.QClass_L[band];
    const int8_t classR = f.QClass_R[band];
    const int32_t* smpL = f.QSmp_L[band];
    const int32_t* smpR = f.QSmp_R[band];
    const bool midSide = f.MsBand[band] != 0;
    for (int g = 0; g < kGroups; ++g) {
      const double stepL = GroupStep(scfTable, classL, f.ScfIdx_L[band][g]);
      const double stepR = GroupStep(scfTable, classR, f.ScfIdx_R[band][g]);
      const int first = g * kSlotsPerGroup;
      if (midSide) {
        for (int k = first; k < first + kSlotsPerGroup; ++k) {
          const double m = double(smpL[k]) * stepL;
          const double s = double(smpR[k]) * stepR;
          out.Y_L[k][band] = float(m + s);
          out.Y_R[k][band] = float(m - s);
        }
      } else {
        for (int k = first; k < first + kSlotsPerGroup; ++k) {
          out.Y_L[k][band] = float(double(smpL[k]) * stepL);
          out.Y_R[k][band] = float(double(smpR[k]) * stepR);
        }
      }
    }
  }
}

// Only the left channel carries a class and samples; the right channel's
// scale-factor indices set the right channel's level from the same samples.
void RequantizeIntensityBands(DecoderState& state, int32_t first, int32_t last) {
  const FrameData& f = state.Frame;
  const float* scfTable = state.Stream.ScfTable;
  SynthesisState& out = state.Synth;
  if (first < 0) first = 0;
  if (last > 31) last = 31;
  for (int band = first; band <= last; ++band) {
    const int8_t qclass = f.QClass_L[band];
    const int32_t* smp = f.QSmp_L[band];
    for (int g = 0; g < kGroups; ++g) {
      const double stepL = GroupStep(scfTable, qclass, f.ScfIdx_L[band][g]) * double(kIntensityFactor);
      const double stepR = GroupStep(scfTable, qclass, f.ScfIdx_R[band][g]) * double(kIntensityFactor);
      const int firstSlot = g * kSlotsPerGroup;
      for (int k = firstSlot; k < firstSlot + kSlotsPerGroup; ++k) {
        out.Y_L[k][band] = float(double(smp[k]) * stepL);
        out.Y_R[k][band] = float(double(smp[k]) * stepR);
      }
    }
  }
}
