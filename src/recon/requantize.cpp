#include "recon/requantize.h"

#include "decoder_state.h"

namespace {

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
double GroupStep(int8_t qclass, int8_t scfIdx) {
  if (qclass <= 0 || qclass > 17) return 0.0;
  if (scfIdx < -4) return 0.0;  // the table ends at 127, the top of a signed byte
  return double(State.ClassCoef[qclass]) * double(State.ScfTable[scfIdx + 4]);
}

}  // namespace

// A silent channel (class 0, or no coefficient) gets step 0, and its stale
// samples times 0 are 0. The mid/side rules then all reduce to left = m + s,
// right = m - s: with s = 0 both channels get m, with m = 0 they get s and -s.
void RequantizeBands(int32_t limit) {
  if (limit > 31) limit = 31;
  for (int band = 0; band <= limit; ++band) {
    const int8_t classL = State.QClass_L[band];
    const int8_t classR = State.QClass_R[band];
    const int32_t* smpL = State.QSmp_L[band];
    const int32_t* smpR = State.QSmp_R[band];
    const bool midSide = State.MsBand[band] != 0;
    for (int g = 0; g < kGroups; ++g) {
      const double stepL = GroupStep(classL, State.ScfIdx_L[band][g]);
      const double stepR = GroupStep(classR, State.ScfIdx_R[band][g]);
      const int first = g * kSlotsPerGroup;
      if (midSide) {
        for (int k = first; k < first + kSlotsPerGroup; ++k) {
          const double m = double(smpL[k]) * stepL;
          const double s = double(smpR[k]) * stepR;
          State.Y_L[k][band] = float(m + s);
          State.Y_R[k][band] = float(m - s);
        }
      } else {
        for (int k = first; k < first + kSlotsPerGroup; ++k) {
          State.Y_L[k][band] = float(double(smpL[k]) * stepL);
          State.Y_R[k][band] = float(double(smpR[k]) * stepR);
        }
      }
    }
  }
}

// Only the left channel carries a class and samples; the right channel's
// scale-factor indices set the right channel's level from the same samples.
void RequantizeIntensityBands(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last > 31) last = 31;
  for (int band = first; band <= last; ++band) {
    const int8_t qclass = State.QClass_L[band];
    const int32_t* smp = State.QSmp_L[band];
    for (int g = 0; g < kGroups; ++g) {
      const double stepL = GroupStep(qclass, State.ScfIdx_L[band][g]) * double(kIntensityFactor);
      const double stepR = GroupStep(qclass, State.ScfIdx_R[band][g]) * double(kIntensityFactor);
      const int firstSlot = g * kSlotsPerGroup;
      for (int k = firstSlot; k < firstSlot + kSlotsPerGroup; ++k) {
        State.Y_L[k][band] = float(double(smp[k]) * stepL);
        State.Y_R[k][band] = float(double(smp[k]) * stepR);
      }
    }
  }
}
