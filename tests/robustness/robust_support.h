// SPDX-License-Identifier: BSD-3-Clause
// Helpers of the robustness tests: small streams of every version, checks of
// what the binary leaves behind (WAVE files, the console text of each input).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace robust {

// Four frames of two tones with some noise, coded by the PCM encoder at a
// coarse quantization, as a stream of the given version (4..7). Kept small so
// that every truncation of it can be decoded.
std::string SmallStream(int version);
constexpr uint32_t kSmallStreamSamples = 3 * 1152 + 500;  // the last frame partly filled

// A silent SV7 stream (all classes 0) of the given number of frames, the last
// one full.
std::string SilentSv7Stream(int frames);

// The WAVE file's header describes exactly the sample frames behind it: RIFF
// size = file size - 8, data size = file size - 44, whole 8-byte frames.
::testing::AssertionResult WaveMatchesData(const std::string& bytes);
// The same for a WAVE stream written to a pipe, which keeps its provisional
// header (both sizes 0xFFFFFF00): whole sample frames behind a WAVE header.
::testing::AssertionResult PipedWaveIsWhole(const std::string& bytes);
inline uint32_t WaveFrames(const std::string& bytes) {
  return bytes.size() < 44 ? 0 : uint32_t((bytes.size() - 44) / 8);
}

// How the console text of one input ends.
enum class Ending { Normal, BrokenFrame, Truncated, Rejected, Other };
const char* EndingName(Ending e);

struct InputReport {
  std::string name;   // the input name as announced
  std::string text;   // the console text of this input, announcement included
  Ending ending = Ending::Other;
  // Normal: the time text of the final line. BrokenFrame, Truncated:
  // "frame/count".
  std::string detail;
  uint32_t brokenFrame = 0;  // the frame a broken or truncated stream ended at
  unsigned long clipped = 0;  // saturated samples the line after the runtime line counts
};

// Splits the console text of a run into one report per announced input (a
// file, or "<stdin>").
std::vector<InputReport> SplitInputs(const std::string& err);

// An output file's bytes, or nothing where no file of that name exists.
std::optional<std::string> OutputFile(const std::string& path);

// Checks one input's text against its output: it ends in a final line
// (whose time matches the samples in the output), a broken-frame or
// truncation message or a rejected header, and carries no other error
// message. An input that writes no sample makes no output (no file; nothing
// through the pipe, `piped`), one that ends normally always does.
::testing::AssertionResult EndingMatchesOutput(const InputReport& report, const std::optional<std::string>& output,
                                               bool piped = false);

}  // namespace robust
