// SPDX-License-Identifier: BSD-3-Clause
// Writes the seed corpora of both fuzz targets: streams of every version made
// by the project's encoder, with option prefixes (stream target) and command
// lines (command-line target). No stream is kept in the repository; the seeds
// are made afresh at every fuzz build.
//
//   make_seeds <stream corpus dir> <command-line corpus dir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "recon/dequant_tables.h"
#include "signals.h"
#include "stream_writer.h"

using namespace zorvex;

namespace {

struct Stream {
  std::string name;
  std::string bytes;
};

void WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Streams of 150 frames in few bands at a low quality, small enough for a
// seed: long enough for the seek index's checkpoints (one before every 64th
// frame) to be recorded and started from.
void AddLongStreams(std::vector<Stream>& out) {
  const zrq::StereoSignal signal = zrq::MakeMusicLike(149 * 1152 + 300, 9);
  for (int version : {5, 6, 7}) {
    zrq::PcmEncodeOptions o;
    o.version = version;
    o.snrDb = 12.0;
    o.headerMaxBand = 5;
    if (version == 6) o.blockSize = 3;
    out.push_back({"pcm-sv" + std::to_string(version) + "-long", zrq::EncodePcm(signal.left, signal.right, o)});
  }
}

void AddPcmStreams(std::vector<Stream>& out) {
  // Three frames and a bit, so that the last frame is partly filled.
  const zrq::StereoSignal signal = zrq::MakeMusicLike(3 * 1152 + 700, 7);
  struct Variant {
    const char* name;
    zrq::PcmEncodeOptions options;
  };
  std::vector<Variant> variants;
  for (int version = 4; version <= 7; ++version) {
    zrq::PcmEncodeOptions o;
    o.version = version;
    o.headerMaxBand = version == 7 ? 27 : 0;
    o.snrDb = 40.0;
    variants.push_back({"plain", o});
    o.snrDb = 80.0;
    o.midSide = true;
    variants.push_back({"ms", o});
    o.snrDb = 30.0;
    o.midSide = false;
    o.intensity = true;
    if (version < 7) o.bitrate = 128;
    variants.push_back({"intensity", o});
    if (version < 7) {
      zrq::PcmEncodeOptions b;
      b.version = version;
      b.snrDb = 50.0;
      b.bitrate = 256;
      b.blockSize = 3;
      variants.push_back({"block3", b});
      b.bitrate = 0;
      b.blockSize = 1;
      b.headerMaxBand = 20;
      variants.push_back({"bitrate0", b});
    }
  }
  for (const Variant& v : variants) {
    try {
      out.push_back({"pcm-sv" + std::to_string(v.options.version) + "-" + v.name,
                     zrq::EncodePcm(signal.left, signal.right, v.options)});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_seeds: pcm sv%d %s skipped: %s\n", v.options.version, v.name,
                   e.what());
    }
  }
}

// The n-th class (cyclically) that an SV4-SV6 band can code: bands 0-10 have
// classes 0-14 and 17, bands 11-22 0-6 and 17, bands 23-31 0-2 and 17.
int Sv46Class(int band, int n) {
  const int top = band <= 10 ? 14 : band <= 22 ? 6 : 2;
  const int c = n % (top + 2);
  return c > top ? 17 : c;
}

// Frames that use the corners of the syntax the PCM encoder rarely reaches:
// negative and escaped SV7 classes, every scale-factor pattern, mid/side
// flags, both SV7 table sets. Classes change by small steps from band to band
// and the scale-factor indices of a band are equal, so that every pattern and
// every difference code can express them.
zrq::FrameData SyntaxFrame(int version, int seed) {
  zrq::FrameData f;
  const bool sv7 = version == 7;
  int left = 6, right = 3;
  for (int b = 0; b < 32; ++b) {
    if (b > 0) {
      left += (b * 5 + seed) % 7 - 3;
      right += (b * 3 + seed) % 5 - 2;
    }
    left = sv7 ? std::clamp(left, -3, 14) : std::clamp(left, 0, 14);
    right = std::clamp(right, 0, 14);
    f.classL[b] = int8_t(sv7 ? left : Sv46Class(b, left));
    f.classR[b] = int8_t(sv7 ? right : Sv46Class(b, right));
    f.ms[b] = uint8_t((b + seed) & 1);
    f.patL[b] = int8_t(sv7 ? (b + seed) % 4 : (b + seed) % 8);
    f.patR[b] = int8_t(sv7 ? (b * 3 + seed) % 4 : (b * 3 + seed) % 8);
    for (int g = 0; g < 3; ++g) {
      f.scfL[b][g] = int16_t(2 + (b + seed) % 4);
      f.scfR[b][g] = int16_t(1 + (b * 3 + seed) % 5);
      f.scfEscapeL[b][g] = uint8_t(sv7 && (b + g) % 9 == 0);
    }
    f.classEscapeL[b] = uint8_t(sv7 && b % 6 == 1 && left >= 0);
    f.setL[b] = uint8_t(b & 1);
    f.setR[b] = uint8_t((b >> 1) & 1);
    for (int s = 0; s < 36; ++s) {
      f.smpL[b][s] = (s * 13 + b) % 7 - 3;
      f.smpR[b][s] = (s * 5 + b * 3) % 5 - 2;
    }
  }
  return f;
}

// The writer refuses what a class cannot hold; scale the samples into range.
void FitSamples(zrq::FrameData& f) {
  for (int b = 0; b < 32; ++b)
    for (int s = 0; s < 36; ++s) {
      const int lc = f.classL[b] > 0 ? int(ClassLevel[f.classL[b]]) : 0;
      const int rc = f.classR[b] > 0 ? int(ClassLevel[f.classR[b]]) : 0;
      f.smpL[b][s] = lc ? f.smpL[b][s] % (lc + 1) : 0;
      f.smpR[b][s] = rc ? f.smpR[b][s] % (rc + 1) : 0;
    }
}

void AddSyntaxStreams(std::vector<Stream>& out) {
  for (int version = 4; version <= 7; ++version) {
    for (int variant = 0; variant < 4; ++variant) {
      zrq::StreamParams p;
      p.version = version;
      p.headerMaxBand = version == 7 ? 31 - variant * 4 : 31 - variant * 6;
      p.msStereo = variant & 1;
      p.isStereo = variant >= 2;
      p.bitrate = version < 7 ? uint32_t(variant * 96) : 0;
      p.blockSize = version < 7 ? uint32_t(1 + variant) : 1;
      p.profileFlag = true;
      p.profileIndex = variant + 1;
      p.peakLevel = uint16_t(20000 + variant * 5000);
      p.lastFrameSamples = variant == 3 ? 2047 : 300 + variant * 400;
      if (variant == 1) p.tag = zrq::TagData{"Title", "Artist", "Album", "1999", "note", 7, 17};
      std::vector<zrq::FrameData> frames;
      for (int i = 0; i < 4; ++i) frames.push_back(SyntaxFrame(version, i + variant));
      const zrq::BandLimits limits = zrq::StreamBandLimits(p);
      for (zrq::FrameData& f : frames) {
        for (int b = limits.isBand; b < 32; ++b) f.classR[b] = 0;
        FitSamples(f);
      }
      const std::string name = "syntax-sv" + std::to_string(version) + "-" + std::to_string(variant);
      try {
        out.push_back({name, zrq::WriteStream(p, frames)});
        zrq::StreamParams huge = p;
        huge.frameCount = version == 4 ? 0xFFFFu : 0xFFFFFFFFu;
        out.push_back({name + "-count", zrq::WriteStream(huge, frames)});
        zrq::StreamParams damaged = p;
        damaged.lengthFieldDelta = {{0, 1}};
        out.push_back({name + "-length", zrq::WriteStream(damaged, frames)});
      } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s skipped: %s\n", name.c_str(), e.what());
      }
    }
  }
}

std::string Args(std::initializer_list<const char*> args) {
  std::string s;
  for (const char* a : args) {
    s += a;
    s += '\0';
  }
  s += '\0';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <stream corpus dir> <command-line corpus dir>\n");
    return 2;
  }
  std::vector<Stream> streams;
  AddPcmStreams(streams);
  AddLongStreams(streams);
  AddSyntaxStreams(streams);
  if (streams.empty()) {
    std::fprintf(stderr, "make_seeds: the encoder produced no stream\n");
    return 1;
  }

  // Option prefixes: defaults; 16 bits with shaping and clip prevention;
  // explicit dither with half gain from the middle; a short excerpt.
  const std::string prefixes[] = {
      std::string("\x18\0\0\0\0\0\0\0", 8),
      std::string("\x10\x03\0\0\0\0\0\0", 8),
      std::string("\x0c\x04\x55\x01\x03\0\x01\0", 8),
      std::string("\x18\x08\0\0\x40\x04\x40\x08", 8),
  };
  const std::string commandLines[] = {
      Args({"a.zrq", "out.wav"}),
      Args({"--start", "-50%", "--dur", "1", "a.zrq", "d"}),
      Args({"--aiff", "-", "b.zrq", "-"}),
      Args({"--bits", "16", "--shape", "--dither", "1.5", "a.zrq", "a.zrq", "o.wav"}),
      Args({"--raw-be", "--clip", "--scale", "0.5", "a.zrq", "--raw", "b.zrq", "d"}),
      Args({"a.zrq"}),
  };
  int n = 0;
  for (const Stream& s : streams) {
    for (size_t i = 0; i < std::size(prefixes); ++i)
      WriteSeed(argv[1], s.name + "-o" + std::to_string(i), prefixes[i] + s.bytes);
    const std::string& line = commandLines[size_t(n) % std::size(commandLines)];
    WriteSeed(argv[2], s.name, line + s.bytes);
    ++n;
  }
  std::fprintf(stderr, "make_seeds: %d streams\n", n);
  return 0;
}
