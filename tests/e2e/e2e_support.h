// SPDX-License-Identifier: BSD-3-Clause
// Helpers for the end-to-end tests: the console text a run of the real
// program must show, and the WAVE output it must write, worked out from the
// program's definitions rather than taken from its code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/test_text.h"

namespace e2e {

// The console text with its clock-dependent parts made fixed: the runtime
// numbers, and every run of progress lines (their count depends on the wall
// clock) becomes one "<progress>".
inline std::string NormalizedConsole(const std::string& err) {
  static const std::regex runtime(" \\(runtime: [0-9]+\\.[0-9]{2} s  speed: [0-9]+\\.[0-9]{2}x\\)");
  static const std::regex progress(
      "(\rFrame [0-9]+ +[ 0-9:-]{6}:[0-9]{2}\\.[0-9]{2} (jumping|decoded) \\([ 0-9.]{4,5}%\\))+");
  return std::regex_replace(std::regex_replace(err, runtime, " (runtime)"), progress, "<progress>");
}

// The lines one accepted input shows before its frame loop starts: decoding
// and destination lines, the stream line and the empty line that ends the
// (here absent) clipping verdict. kbps is the bitrate as shown.
inline std::string InputPreamble(const std::string& input, const std::string& output, double kbps,
                                 uint32_t frames, int version) {
  char line[256];
  std::snprintf(line, sizeof line, "\n%7.1f kbps, %u Frames,%s, StreamVersion %d, Profile n.a.\n", kbps, frames,
                TimeText(frames * 1152u).substr(1).c_str(), version);
  return "\ndecoding of file '" + input + "'\n         to file '" + output + "' (32 Bit)\n" + line + "\n";
}

// The final line of a frame loop and the runtime line after it, normalized.
inline std::string FinalLine(uint32_t frames, uint32_t written) {
  char line[64];
  std::snprintf(line, sizeof line, "\r%7u Frames %s (runtime)\n", frames, TimeText(written).c_str());
  return line;
}

// The average bitrate shown for a stream without a bitrate field and without
// a tag: its bytes turned into kbit/s at 1152 samples per frame. Files shorter
// than a tag have no known length and show 0.0, as do streams without frames.
inline double AverageKbps(size_t fileBytes, uint32_t frames) {
  return fileBytes < 128 || frames == 0 ? 0.0 : double(fileBytes) * 0.30625 / frames;
}

inline void PutLe(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// The 44-byte WAVE header of a 32-bit stereo 44100 Hz output of the given
// frame count (0xFFFFFFFF: the provisional one); sizes from 0xFFFFFF00 on
// are held there.
inline std::string WaveHeader(uint32_t frames) {
  const double bytes = double(frames) * 8.0;
  const uint32_t data = bytes >= 4294967040.0 ? 0xFFFFFF00u : uint32_t(bytes);
  const uint32_t riff = bytes + 36.0 >= 4294967040.0 ? 0xFFFFFF00u : uint32_t(bytes) + 36;
  std::string h = "RIFF";
  PutLe(h, riff, 4);
  h += "WAVEfmt ";
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);
  PutLe(h, 2, 2);
  PutLe(h, 44100, 4);
  PutLe(h, 352800, 4);
  PutLe(h, 8, 2);
  PutLe(h, 32, 2);
  h += "data";
  PutLe(h, data, 4);
  return h;
}

// The sample words of a WAVE output (after its 44-byte header), left and
// right interleaved.
inline std::vector<int32_t> WaveWords(const std::string& wav) {
  std::vector<int32_t> words;
  for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(uint8_t(wav[at + i])) << (8 * i);
    words.push_back(int32_t(w));
  }
  return words;
}

}  // namespace e2e
