// SPDX-License-Identifier: BSD-3-Clause
// The streams whose words must be the same on every machine and in every
// build of the decoder (the native one here, the WebAssembly package in
// js/): made by the stream writer from frame data of a fixed integer
// generator, with the checksums of their bytes and of the words of
// `zorvex --raw-le` under several option sets, recorded on x86-64.
//
// The checksums are FNV-1a (64 bits) over the bytes of `zorvex --raw-le`,
// little-endian words whatever the machine. After an intended change of the
// output, run the test on x86-64 (build/test_e2e --gtest_filter='PortableWords.*'):
// it prints the whole table with the values it got, to be pasted below.
#ifndef ZORVEX_TESTS_E2E_PORTABLE_STREAMS_H
#define ZORVEX_TESTS_E2E_PORTABLE_STREAMS_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recon/dequant_tables.h"
#include "stream_writer.h"

namespace zorvex::portable {

inline uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    h ^= uint8_t(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// A generator whose numbers follow from its integer arithmetic alone (the
// library's distributions may differ from one build to another).
class Numbers {
 public:
  explicit Numbers(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state_ >> 33) % n;
  }
  int Between(int lo, int hi) { return lo + int(Below(uint32_t(hi - lo + 1))); }

 private:
  uint64_t state_;
};

// The classes a band of an SV4-SV6 frame can code: bands 0-10, 11-22, 23-31.
inline constexpr int8_t kSv46Classes[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
                                        {0, 1, 2, 3, 4, 5, 6, 17},
                                        {0, 1, 2, 17}};
inline constexpr int kSv46ClassCount[3] = {16, 8, 4};

inline int Sv46Class(Numbers& n, int band) {
  const int row = band <= 10 ? 0 : band <= 22 ? 1 : 2;
  return kSv46Classes[row][n.Below(uint32_t(kSv46ClassCount[row]))];
}

// An SV7 class within reach of the class below (a difference of -5..3, or
// any of 0..15 through the escape); now and then a negative class (a silent
// band) or one of the two largest.
inline int Sv7Class(Numbers& n, int below) {
  const uint32_t kind = n.Below(16);
  const int lowest = std::max(-4, below - 5);
  if (kind == 0 && lowest <= -1) return n.Between(lowest, -1);
  if (kind == 1 && below >= 13) return n.Between(16, std::min(17, below + 3));
  return n.Between(0, 15);
}

// The three scale-factor indices of a band, shared between groups as share
// says: (x, y, z), (x, y, y), (x, x, y) or one for all. Where the syntax
// codes differences without an escape (odd SV4-SV6 patterns) each index
// stays within 6 of the one before, starting from the band's third index of
// the frame before. The range keeps the level of most words below full scale.
inline constexpr int kLowestIndex = 10, kHighestIndex = 46;

inline void ScaleFactors(Numbers& n, int share, bool differential, int16_t reference, int16_t (&idx)[3]) {
  auto next = [&](int from) {
    if (!differential) return int16_t(n.Between(kLowestIndex, kHighestIndex));
    return int16_t(std::clamp(from + n.Between(-6, 6), kLowestIndex, kHighestIndex));
  };
  idx[0] = next(reference);
  switch (share) {
    case 0:
      idx[1] = next(idx[0]);
      idx[2] = next(idx[1]);
      break;
    case 1:
      idx[1] = idx[2] = next(idx[0]);
      break;
    case 2:
      idx[1] = idx[0];
      idx[2] = next(idx[1]);
      break;
    default:
      idx[1] = idx[2] = idx[0];
  }
}

inline void Samples(Numbers& n, int cls, int32_t (&smp)[36]) {
  if (cls <= 0) return;
  const int level = int(ClassLevel[cls]);
  for (int32_t& s : smp) s = n.Between(-level, cls >= 8 ? level + 1 : level);
}

struct StreamCase {
  const char* name;
  zrq::StreamParams params;
  uint64_t seed;
};

// Twelve frames of varied content in every band the stream codes.
inline std::vector<zrq::FrameData> Frames(const zrq::StreamParams& p, uint64_t seed) {
  const zrq::BandLimits lim = zrq::StreamBandLimits(p);
  const bool sv7 = p.version >= 7;
  Numbers n(seed);
  int16_t third[32][2] = {};
  std::vector<zrq::FrameData> frames(12);
  for (zrq::FrameData& f : frames) {
    for (int b = 0; b <= lim.maxBand; ++b) {
      const bool intensity = p.isStereo && b >= lim.isBand;
      if (sv7) {
        f.classL[b] = int8_t(b == 0 ? n.Between(0, 15) : Sv7Class(n, f.classL[b - 1]));
        f.classR[b] = int8_t(intensity ? 0 : b == 0 ? n.Between(0, 15) : Sv7Class(n, f.classR[b - 1]));
      } else {
        f.classL[b] = int8_t(Sv46Class(n, b));
        f.classR[b] = int8_t(intensity ? 0 : Sv46Class(n, b));
      }
      f.ms[b] = uint8_t(n.Below(2));
      f.setL[b] = uint8_t(n.Below(2));
      f.setR[b] = uint8_t(n.Below(2));
      // Which channels carry scale factors, as the syntax decides it.
      const bool leftScf = sv7 ? f.classL[b] > 0 : f.classL[b] != 0;
      const bool rightScf = intensity ? leftScf : sv7 ? f.classR[b] > 0 : f.classR[b] != 0;
      // SV7 patterns 0..3 are the sharing; SV4-SV6 patterns 0..7 the sharing
      // times two, plus one for differences, which are used only from an
      // index within the range.
      auto pattern = [&](int16_t reference) {
        int p = int(n.Below(sv7 ? 4 : 8));
        if (!sv7 && reference < kLowestIndex) p &= ~1;
        return int8_t(p);
      };
      if (leftScf) {
        f.patL[b] = pattern(third[b][0]);
        ScaleFactors(n, sv7 ? f.patL[b] : f.patL[b] >> 1, !sv7 && (f.patL[b] & 1), third[b][0], f.scfL[b]);
        third[b][0] = f.scfL[b][2];
      }
      if (rightScf) {
        f.patR[b] = pattern(third[b][1]);
        ScaleFactors(n, sv7 ? f.patR[b] : f.patR[b] >> 1, !sv7 && (f.patR[b] & 1), third[b][1], f.scfR[b]);
        third[b][1] = f.scfR[b][2];
      }
      Samples(n, f.classL[b], f.smpL[b]);
      Samples(n, f.classR[b], f.smpR[b]);
    }
  }
  return frames;
}

inline std::vector<StreamCase> Streams() {
  std::vector<StreamCase> cases;
  auto add = [&](const char* name, int version, uint64_t seed, auto setup) {
    StreamCase c{name, {}, seed};
    c.params.version = version;
    setup(c.params);
    cases.push_back(c);
  };
  add("SV4", 4, 41, [](zrq::StreamParams& p) {
    p.bitrate = 256;  // class indices as plain fields
    p.blockSize = 3;
    p.headerMaxBand = 20;
  });
  add("SV5", 5, 52, [](zrq::StreamParams& p) {
    p.bitrate = 128;  // class indices as codes
    p.msStereo = true;
  });
  add("SV6", 6, 63, [](zrq::StreamParams& p) {
    p.bitrate = 192;
    p.msStereo = true;
    p.isStereo = true;
    p.lastFrameSamples = 700;
  });
  add("SV7", 7, 74, [](zrq::StreamParams& p) {
    p.headerMaxBand = 24;
    p.lastFrameSamples = 1000;
  });
  add("SV7MidSide", 7, 75, [](zrq::StreamParams& p) {
    p.headerMaxBand = 31;
    p.msStereo = true;
  });
  add("SV7Intensity", 7, 76, [](zrq::StreamParams& p) {
    p.headerMaxBand = 18;
    p.isStereo = true;
    p.lastFrameSamples = 1;
  });
  return cases;
}

struct OptionSet {
  const char* name;
  std::vector<std::string> switches;
};

inline const OptionSet kOptions[] = {
    {"defaults", {}},
    {"bits16", {"--bits", "16"}},
    {"bits16shape", {"--bits", "16", "--shape"}},
    {"dither1", {"--dither", "1"}},
    {"scale2", {"--scale", "2"}},  // clips
    {"start", {"--start", "0.05"}},
    {"bits16pack", {"--bits", "16", "--pack"}},
};
inline constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// Recorded on x86-64: the stream's checksum, then one per option set.
struct Recorded {
  const char* stream;
  uint64_t bytes;
  uint64_t words[kOptionCount];
};
inline const Recorded kRecorded[] = {
    {"SV4", 0xc411a3cf048a2d8d, {0x33867c3d776515f4, 0x7875b157c14f720b, 0x919afaacb3754a24, 0xcee12a16cb6b99f5, 0xf259b9693188d7df, 0x949592dc893c815b, 0x3bedcf30aad6c05b}},
    {"SV5", 0xa6f82da04791798b, {0xec5212092dc36213, 0x2c3d3f9cbd1270f8, 0x346d2d89f240db30, 0x1d773a34576ef6ad, 0x14871cd6cc4768e1, 0x7a6e1bf17d6101e5, 0x66e9ddcd145737ce}},
    {"SV6", 0xdd34c3b88d74669f, {0x2368e753269bb8fc, 0x5ff2ed5ae79c8541, 0x1317f6bfd9d03eaa, 0x7f965e32d742de14, 0x0ef02103d20968b6, 0x77cf0b10bf643bdd, 0x7cad91f54ef83409}},
    {"SV7", 0xa062248e2e3db6fc, {0x0253c4b5b85e774b, 0x7808cbc938a227c0, 0xc74766644eb5155e, 0xe5e64096886f82ae, 0x803fa4e2567f80fa, 0x38d47db26be594d0, 0xf1a637341d96d338}},
    {"SV7MidSide", 0xbd7f2ef55721bc0a, {0xb61be5345fe11b60, 0x2f24508b38f969ab, 0xc2c591b3a65931b6, 0x24a05443a633e5a6, 0x7ea5d5b4758e2b0d, 0xd84a7082dfba02ae, 0x4f363c36b2135905}},
    {"SV7Intensity", 0x2a8ed77935c74b38, {0x91b86d73d1a45a9f, 0xf22da8f8b5fdca55, 0x42abd4bad104c450, 0x0b8530468c06567d, 0xbae3251b3ecc5d36, 0x5b069aebc15ddc91, 0xd56fabd6a57f6a15}},
};

}  // namespace zorvex::portable

#endif  // ZORVEX_TESTS_E2E_PORTABLE_STREAMS_H
