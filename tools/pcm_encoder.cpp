// SPDX-License-Identifier: BSD-3-Clause
#include "pcm_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis_filterbank.h"
#include "format/huffman_codes.h"
#include "recon/dequant_tables.h"

namespace zrq {

// The format's class tables and code lists, shared with the decoder.
using namespace zorvex;
namespace {

constexpr int kBands = 32;
constexpr int kSlots = 36;
constexpr int kFrameSamples = kBands * kSlots;  // 1152 per channel
constexpr int kDelay = 481;                      // samples through analysis and synthesis
constexpr int kMaxIndex = 63;                    // the largest index an absolute field reaches
constexpr double kFullScale = 32768.0;

// The decoder's step of class c at scale-factor index n (gain 1): the float
// class coefficient times the float scale value, multiplied in double.
struct StepTables {
  float coef[18];
  float scale[kMaxIndex + 1];
  StepTables() {
    for (int c = 0; c < 18; ++c) coef[c] = float(32768.0 / (double(ClassLevel[c]) + 0.5));
    for (int n = 0; n <= kMaxIndex; ++n) scale[n] = float(std::pow(10.0, -5.0 * (n - 1) / 63.0));
  }
  double Step(int c, int n) const { return double(coef[c]) * double(scale[n]); }
};

const StepTables& Steps() {
  static const StepTables tables;
  return tables;
}

// 2^(-1/4), the level the decoder gives both channels of an intensity band.
constexpr double kIntensityFactor = 0.8408964276313782;

bool IsSv7(int version) { return version >= 7; }

// Classes that a band may use: all of 1..17 in SV7 frames, the band's class
// row in SV4-SV6 frames.
std::vector<int> AllowedClasses(int version, int band) {
  if (IsSv7(version)) {
    std::vector<int> all;
    for (int c = 1; c <= 17; ++c) all.push_back(c);
    return all;
  }
  if (band <= 10) return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
  if (band <= 22) return {1, 2, 3, 4, 5, 6, 17};
  return {1, 2, 17};
}

// The largest index (the finest scale) whose range still covers the peak.
int IndexForPeak(double peak) {
  const StepTables& t = Steps();
  for (int n = kMaxIndex; n > 0; --n)
    if (kFullScale * double(t.scale[n]) >= peak) return n;
  return 0;
}

// One channel of one band as the frame will carry it.
struct ChannelCode {
  int cls = 0;
  int16_t scf[3] = {};       // the indices transmitted
  int16_t quantScf[3] = {};  // the indices the samples were quantized with
  int pattern = 0;
  int32_t q[kSlots] = {};
  uint8_t set = 0;
};

double Quantize(const double* y, int cls, const int16_t (&scf)[3], int32_t* q) {
  const StepTables& t = Steps();
  const int level = int(ClassLevel[cls]);
  double noise = 0.0;
  for (int g = 0; g < 3; ++g) {
    const double step = t.Step(cls, scf[g]);
    for (int k = 12 * g; k < 12 * g + 12; ++k) {
      const long v = std::lround(y[k] / step);
      q[k] = int32_t(std::clamp<long>(v, -level, level));
      const double e = y[k] - double(q[k]) * step;
      noise += e * e;
    }
  }
  return noise;
}

// Bits of the band's samples in the frame; for SV7 Huffman classes also the
// cheaper table set.
long SampleBits(int version, int cls, const int32_t* q, uint8_t* bestSet) {
  if (cls <= 0) return 0;
  if (cls >= 8) return long(kSlots) * (cls - 1);
  if (!IsSv7(version)) {
    const HuffCodeList& list = Sv46SmpList[cls];
    long bits = 0;
    for (int k = 0; k < kSlots; ++k) bits += list.Codes[q[k] - list.First].Length;
    return bits;
  }
  long best = -1;
  for (int set = 0; set < 2; ++set) {
    const HuffCodeList& list = Sv7SmpList[cls][set];
    long bits = 1;  // the set bit
    if (cls == 1) {
      for (int k = 0; k < kSlots; k += 3) bits += list.Codes[(q[k] + 1) + 3 * (q[k + 1] + 1) + 9 * (q[k + 2] + 1)].Length;
    } else if (cls == 2) {
      for (int k = 0; k < kSlots; k += 2) bits += list.Codes[(q[k] + 2) + 5 * (q[k + 1] + 2)].Length;
    } else {
      for (int k = 0; k < kSlots; ++k) bits += list.Codes[q[k] - list.First].Length;
    }
    if (best < 0 || bits < best) {
      best = bits;
      *bestSet = uint8_t(set);
    }
  }
  return best;
}

// Shares indices between groups where they differ by at most `tolerance`
// steps, taking the smaller index (the larger range) for the shared value,
// and names the sharing: 3 one index, 1 groups 1 and 2 share, 2 groups 0
// and 1 share, 0 three indices (the SV7 pattern numbers).
int ShareIndices(int16_t (&n)[3], int tolerance) {
  auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  if (close(n[0], n[1]) && close(n[1], n[2]) && close(n[0], n[2])) {
    n[0] = n[1] = n[2] = std::min({n[0], n[1], n[2]});
    return 3;
  }
  if (close(n[1], n[2])) {
    n[1] = n[2] = std::min(n[1], n[2]);
    return 1;
  }
  if (close(n[0], n[1])) {
    n[0] = n[1] = std::min(n[0], n[1]);
    return 2;
  }
  return 0;
}

// Scale-factor indices, their sharing, class and samples of one channel for
// an allowed noise energy over the band's 36 samples.
ChannelCode CodeChannel(const double* y, double allowedNoise, int version, int band) {
  ChannelCode code;
  double energy = 0.0;
  for (int g = 0; g < 3; ++g) {
    double peak = 0.0;
    for (int k = 12 * g; k < 12 * g + 12; ++k) {
      peak = std::max(peak, std::fabs(y[k]));
      energy += y[k] * y[k];
    }
    code.scf[g] = int16_t(IndexForPeak(peak));
  }
  code.pattern = ShareIndices(code.scf, 1);
  std::copy(code.scf, code.scf + 3, code.quantScf);
  // A band whose whole content is within the allowed noise is left silent.
  if (energy <= allowedNoise) return code;
  const std::vector<int> classes = AllowedClasses(version, band);
  for (int c : classes) {
    code.cls = c;
    if (Quantize(y, c, code.scf, code.q) <= allowedNoise) break;
  }
  return code;
}

void Requantize(ChannelCode& code, const double* y, int cls) {
  code.cls = cls;
  Quantize(y, cls, code.quantScf, code.q);
}

// The SV4-SV6 pattern for a sharing: absolute fields, or differences when
// each transmitted index lies within -6..6 of the one before it (the first
// relative to the previous frame's third index).
int Sv46Pattern(int sharing, const int16_t (&n)[3], int previousThird) {
  int coded[3], count = 0;
  switch (sharing) {
    case 0: coded[0] = n[0], coded[1] = n[1], coded[2] = n[2], count = 3; break;
    case 1: coded[0] = n[0], coded[1] = n[1], count = 2; break;
    case 2: coded[0] = n[0], coded[1] = n[2], count = 2; break;
    default: coded[0] = n[0], count = 1; break;
  }
  bool differential = true;
  int previous = previousThird;
  for (int i = 0; i < count; ++i) {
    if (std::abs(coded[i] - previous) > 6) differential = false;
    previous = coded[i];
  }
  // Sharing (x, y, z), (x, y, y), (x, x, y), (x, x, x) is p div 2 = 0..3.
  static const int kSharingToPairBase[4] = {0, 2, 4, 6};  // indexed by SV7 sharing 0, 1, 2, 3
  return kSharingToPairBase[sharing] + (differential ? 1 : 0);
}

struct Analysed {
  // [slot][band] of one channel, 36 slots per frame.
  std::vector<double> values;
  const double* Band(size_t frame, int band, double* out36) const {
    for (int k = 0; k < kSlots; ++k) out36[k] = values[(frame * kSlots + k) * kBands + band];
    return out36;
  }
};

Analysed Analyse(const std::vector<double>& input, uint32_t frames) {
  Analysed a;
  a.values.assign(size_t(frames) * kSlots * kBands, 0.0);
  AnalysisFilterbank bank;
  double block[32];
  for (size_t slot = 0; slot < size_t(frames) * kSlots; ++slot) {
    for (int i = 0; i < 32; ++i) {
      const size_t n = slot * 32 + i;
      block[i] = n < input.size() ? input[n] : 0.0;
    }
    bank.Process(block, &a.values[slot * kBands]);
  }
  return a;
}

}  // namespace

FramePlan PlanFrames(size_t length, int version) {
  if (version == 6 || IsSv7(version))
    return {uint32_t(length / kFrameSamples + 1), int(length % kFrameSamples)};
  // (frames - 1) * 1152 - 481 >= length.
  const size_t needed = (length + kDelay + kFrameSamples - 1) / kFrameSamples;
  return {uint32_t(needed + 1), 0};
}

EncodedPcm EncodePcmFrames(const std::vector<double>& left, const std::vector<double>& right,
                           const PcmEncodeOptions& options) {
  if (left.size() != right.size()) throw EncodeError("the two channels differ in length");
  if (options.version < 4 || options.version > 7)
    throw EncodeError("stream version " + std::to_string(options.version) + " is not one of 4..7");
  const int version = options.version;
  const FramePlan plan = PlanFrames(left.size(), version);

  EncodedPcm out;
  StreamParams& p = out.params;
  p.version = version;
  p.isStereo = options.intensity;
  p.msStereo = options.midSide;
  p.headerMaxBand = options.headerMaxBand;
  if (IsSv7(version)) {
    double peak = 0.0;
    for (size_t n = 0; n < left.size(); ++n) peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
    p.peakLevel = options.peakLevel != 0 ? options.peakLevel : uint16_t(std::min(65535.0, std::round(peak)));
  } else {
    p.bitrate = options.bitrate;
    p.blockSize = options.blockSize;
  }
  p.lastFrameSamples = plan.lastFrameSamples;
  const BandLimits lim = StreamBandLimits(p);

  const Analysed aL = Analyse(left, plan.frames), aR = Analyse(right, plan.frames);
  const double snrFactor = std::pow(10.0, -options.snrDb / 10.0);
  // Bands far below full scale need no better than a noise floor per sample
  // that, summed over all 32 bands, lies 30 dB further below a full-scale
  // sine than the target asks.
  const double floorNoise =
      0.5 * kFullScale * kFullScale * std::pow(10.0, -(options.snrDb + 30.0) / 10.0) / kBands;

  int16_t third[kBands][2] = {};
  out.frames.resize(plan.frames);
  for (uint32_t f = 0; f < plan.frames; ++f) {
    FrameData& fd = out.frames[f];
    ChannelCode codeL[kBands], codeR[kBands];
    double yL[kBands][kSlots], yR[kBands][kSlots];  // what each array codes (left/right or mid/side)

    for (int b = 0; b <= lim.maxBand; ++b) {
      double l[kSlots], r[kSlots];
      aL.Band(f, b, l);
      aR.Band(f, b, r);
      double eL = 0.0, eR = 0.0;
      for (int k = 0; k < kSlots; ++k) eL += l[k] * l[k], eR += r[k] * r[k];
      const double allowL = std::max(eL * snrFactor, kSlots * floorNoise);
      const double allowR = std::max(eR * snrFactor, kSlots * floorNoise);

      if (p.isStereo && b >= lim.isBand) {
        // One carrier, (l + r) / 2, at the left's class; each channel's level
        // per group comes from its own scale-factor indices.
        double c[kSlots];
        for (int k = 0; k < kSlots; ++k) c[k] = 0.5 * (l[k] + r[k]);
        std::memcpy(yL[b], c, sizeof c);
        ChannelCode carrier = CodeChannel(c, std::min(allowL, allowR), version, b);
        ChannelCode right;
        if (carrier.cls != 0) {
          for (int g = 0; g < 3; ++g) {
            double ec = 0.0, el = 0.0, er = 0.0;
            for (int k = 12 * g; k < 12 * g + 12; ++k) ec += c[k] * c[k], el += l[k] * l[k], er += r[k] * r[k];
            auto index = [&](double e) {
              if (ec <= 0.0 || e <= 0.0) return kMaxIndex;
              const double gain = std::sqrt(e / ec) / kIntensityFactor;
              const double shift = -63.0 / 5.0 * std::log10(gain);
              return int(std::clamp(std::lround(carrier.scf[g] + shift), 0L, long(kMaxIndex)));
            };
            right.scf[g] = int16_t(index(er));
            carrier.scf[g] = int16_t(index(el));
          }
          carrier.pattern = ShareIndices(carrier.scf, 0);
          right.pattern = ShareIndices(right.scf, 0);
        }
        codeL[b] = carrier;
        codeR[b] = right;
        continue;
      }

      ChannelCode lrL = CodeChannel(l, allowL, version, b);
      ChannelCode lrR = CodeChannel(r, allowR, version, b);
      std::memcpy(yL[b], l, sizeof l);
      std::memcpy(yR[b], r, sizeof r);
      codeL[b] = lrL;
      codeR[b] = lrR;
      fd.ms[b] = 0;
      if (p.msStereo) {
        // Left = mid + side and right = mid - side; each channel's noise is
        // the sum of both, so each gets half of the tighter allowance.
        double m[kSlots], s[kSlots];
        for (int k = 0; k < kSlots; ++k) m[k] = 0.5 * (l[k] + r[k]), s[k] = 0.5 * (l[k] - r[k]);
        const double allowMs = 0.5 * std::min(allowL, allowR);
        ChannelCode msM = CodeChannel(m, allowMs, version, b);
        ChannelCode msS = CodeChannel(s, allowMs, version, b);
        uint8_t unused;
        const long lrBits = SampleBits(version, lrL.cls, lrL.q, &unused) + SampleBits(version, lrR.cls, lrR.q, &unused);
        const long msBits = SampleBits(version, msM.cls, msM.q, &unused) + SampleBits(version, msS.cls, msS.q, &unused);
        if (msBits < lrBits) {
          codeL[b] = msM;
          codeR[b] = msS;
          std::memcpy(yL[b], m, sizeof m);
          std::memcpy(yR[b], s, sizeof s);
          fd.ms[b] = 1;
        }
      }
    }

    if (IsSv7(version)) {
      // A class above 15 is reachable only by a difference of at most +3 from
      // the band below, and band 0 holds at most 15: raise lower bands where needed.
      for (ChannelCode* codes : {codeL, codeR}) {
        double(*ys)[kSlots] = codes == codeL ? yL : yR;
        for (int b = lim.maxBand; b >= 1; --b)
          if (codes[b].cls > 15 && codes[b].cls - codes[b - 1].cls > 3) Requantize(codes[b - 1], ys[b - 1], codes[b].cls - 3);
        if (codes[0].cls > 15) Requantize(codes[0], ys[0], 15);
      }
    }

    for (int b = 0; b <= lim.maxBand; ++b) {
      const bool intensity = p.isStereo && b >= lim.isBand;
      const ChannelCode& cl = codeL[b];
      const ChannelCode& cr = codeR[b];
      fd.classL[b] = int8_t(cl.cls);
      fd.classR[b] = int8_t(intensity ? 0 : cr.cls);
      const bool hasL = cl.cls > 0, hasR = intensity ? cl.cls > 0 : cr.cls > 0;
      if (hasL) {
        std::copy(cl.scf, cl.scf + 3, fd.scfL[b]);
        fd.patL[b] = int8_t(IsSv7(version) ? cl.pattern : Sv46Pattern(cl.pattern, cl.scf, third[b][0]));
        third[b][0] = cl.scf[2];
        std::copy(cl.q, cl.q + kSlots, fd.smpL[b]);
        SampleBits(version, cl.cls, cl.q, &fd.setL[b]);
      }
      if (hasR) {
        std::copy(cr.scf, cr.scf + 3, fd.scfR[b]);
        fd.patR[b] = int8_t(IsSv7(version) ? cr.pattern : Sv46Pattern(cr.pattern, cr.scf, third[b][1]));
        third[b][1] = cr.scf[2];
        if (!intensity) {
          std::copy(cr.q, cr.q + kSlots, fd.smpR[b]);
          SampleBits(version, cr.cls, cr.q, &fd.setR[b]);
        }
      }
    }
  }
  return out;
}

std::string EncodePcm(const std::vector<double>& left, const std::vector<double>& right,
                      const PcmEncodeOptions& options) {
  const EncodedPcm encoded = EncodePcmFrames(left, right, options);
  return WriteStream(encoded.params, encoded.frames);
}

}  // namespace zrq
