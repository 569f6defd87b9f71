// SPDX-License-Identifier: BSD-3-Clause
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zrq {
namespace {

// Converts between WAVE bytes held in a string and two channels of doubles. Reading walks the
// chunks from offset 12, keeps the fields of the format chunk and finishes at the first data
// chunk, so the format has to come before the data. Writing puts a fixed 44-byte header in front
// of interleaved samples. Both go through byte-wise little-endian helpers, which makes the result
// independent of the host's byte order; the reader checks the bounds before it calls them.
uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

bool ParseWave(const std::string& b, StereoSignal& out, std::string& error) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    error = "not a RIFF WAVE file";
    return false;
  }
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const uint32_t size = Le(b, at + 4, 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > b.size()) {
        error = "format chunk too short";
        return false;
      }
      uint32_t format = Le(b, body, 2);
      channels = int(Le(b, body + 2, 2));
      rate = Le(b, body + 4, 4);
      bits = int(Le(b, body + 14, 2));
      // The extensible form names its sample format in the first two bytes
      // of the sub-format GUID.
      if (format == kFormatExtensible && size >= 40 && body + 26 <= b.size()) format = Le(b, body + 24, 2);
      // An extensible chunk too short to hold the sub-format keeps 0xFFFE and is refused here as
      // format 65534.
      if (format != kFormatPcm) {
        error = "sample format " + std::to_string(format) + " is not integer PCM";
        return false;
      }
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        error = "data chunk before the format chunk";
        return false;
      }
      if (channels != 1 && channels != 2) {
        error = std::to_string(channels) + " channels (1 or 2 are supported)";
        return false;
      }
      if (rate != 44100) {
        error = "sample rate " + std::to_string(rate) + " Hz (only 44100 Hz is supported)";
        return false;
      }
      if (bits != 16 && bits != 32) {
        error = std::to_string(bits) + "-bit samples (16 or 32 bits are supported)";
        return false;
      }
      const int bytesPerSample = bits / 8;
      // A writer that could not seek back may leave the size open: take what is there.
      const size_t available = b.size() - body;
      const size_t length = std::min<size_t>(size, available);
      // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 10 / 4 = 2
      // frames.
      const size_t frames = length / size_t(bytesPerSample * channels);
      out.left.resize(frames);
      out.right.resize(frames);
      const double unit = bits == 16 ? 1.0 : 1.0 / 65536.0;
      for (size_t n = 0; n < frames; ++n) {
        for (int ch = 0; ch < channels; ++ch) {
          const size_t pos = body + (n * channels + ch) * bytesPerSample;
          const uint32_t raw = Le(b, pos, bytesPerSample);
          // The signed cast restores the sign that Le leaves out: 0xFFFF becomes -1, not 65535.
          const double v = bits == 16 ? double(int16_t(raw)) : double(int32_t(raw));
          (ch == 0 ? out.left : out.right)[n] = v * unit;
        }
        if (channels == 1) out.right[n] = out.left[n];
      }
      return true;
    }
    // An odd chunk of 5 bytes at offset 12 has its body at 20 and its successor at 26.
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  error = haveFormat ? "no data chunk" : "no format chunk";
  return false;
}

std::string MakeWaveBytes(const StereoSignal& signal, int bits) {
  // Channels of unequal length are cut to the shorter one.
  const size_t frames = std::min(signal.left.size(), signal.right.size());
  const uint32_t bytesPerSample = uint32_t(bits / 8);
  const uint32_t dataSize = uint32_t(frames * 2 * bytesPerSample);
  std::string out = "RIFF";
  // 36 counts what follows this field besides the samples: 4 for WAVE, 24 for the format chunk, 8
  // for the data header. 100 frames of 16 bits give 400 + 36 = 436.
  PutLe(out, 36 + dataSize, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, kFormatPcm, 2);
  PutLe(out, 2, 2);
  PutLe(out, 44100, 4);
  PutLe(out, 44100 * 2 * bytesPerSample, 4);
  PutLe(out, 2 * bytesPerSample, 2);
  PutLe(out, uint32_t(bits), 2);
  out += "data";
  PutLe(out, dataSize, 4);
  for (size_t n = 0; n < frames; ++n) {
    for (double v : {signal.left[n], signal.right[n]}) {
      if (bits == 16) {
        PutLe(out, uint32_t(int32_t(std::clamp(std::lround(v), -32768L, 32767L))), 2);
      } else {
        // Clamped as a double, since 32768.0 * 65536 = 2147483648 is one too large for the int32_t
        // cast below.
        const double w = std::clamp(std::round(v * 65536.0), -2147483648.0, 2147483647.0);
        PutLe(out, uint32_t(int32_t(w)), 4);
      }
    }
  }
  return out;
}

}  // namespace zrq
