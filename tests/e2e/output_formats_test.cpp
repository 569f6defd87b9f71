// SPDX-License-Identifier: BSD-3-Clause
// One decoded stream in every container, through the real program: the
// header each container defines, then the same sample words in the
// container's byte order; on standard output nothing but those bytes.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "support/run_binary.h"

namespace {

void PutBe(std::string& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// The 54-byte AIFF header for a frame count; sizes that do not fit in 32
// bits are held at 0xFFFFFF00.
std::string AiffHeader(uint32_t frames) {
  const double data = double(frames) * 8.0;
  const uint32_t form = data + 46 >= 4294967040.0 ? 0xFFFFFF00u : uint32_t(data + 46);
  const uint32_t ssnd = data + 8 >= 4294967040.0 ? 0xFFFFFF00u : uint32_t(data + 8);
  std::string h = "FORM";
  PutBe(h, form, 4);
  h += "AIFFCOMM";
  PutBe(h, 18, 4);
  PutBe(h, 2, 2);
  PutBe(h, frames, 4);
  PutBe(h, 32, 2);
  h += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);  // 44100 as an 80-bit float
  h += "SSND";
  PutBe(h, ssnd, 4);
  PutBe(h, 0, 4);
  PutBe(h, 0, 4);
  return h;
}

std::string Swapped(const std::string& words) {
  std::string s = words;
  for (size_t at = 0; at + 4 <= s.size(); at += 4) std::swap(s[at], s[at + 3]), std::swap(s[at + 1], s[at + 2]);
  return s;
}

TEST(OutputFormats, EveryContainerCarriesTheSameWordsInItsByteOrder) {
  TempDir dir;
  const zrq::StereoSignal x = zrq::MakeTwoTone(3000, 440.0, 5000.0, 9000.0);
  WriteFileBytes(dir.file("in.zrq"), zrq::EncodePcm(x.left, x.right, {}));
  const uint32_t frames = 3000;

  const RunResult reference = RunZorvexBinary({"in.zrq", "out.wav"}, "", dir.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string wav = ReadFileBytes(dir.file("out.wav"));
  ASSERT_EQ(wav.size(), 44 + 8 * size_t(frames));
  EXPECT_EQ(wav.substr(0, 44), e2e::WaveHeader(frames));
  const std::string little = wav.substr(44);
  EXPECT_NE(little, std::string(little.size(), '\0'));
  const std::string big = Swapped(little);

  const struct {
    std::vector<std::string> switches;
    const char* output;  // "-": standard output, a pipe here
    std::string bytes;
  } cases[] = {
      {{"--aiff"}, "out.aiff", AiffHeader(frames) + big},
      {{"--raw-le"}, "out.le", little},
      {{"--raw-be"}, "out.be", big},
      {{"--raw"}, "out.pcm", std::endian::native == std::endian::big ? big : little},
      {{}, "-", e2e::WaveHeader(0xFFFFFFFFu) + little},
      {{"--aiff"}, "-", AiffHeader(0xFFFFFFFFu) + big},
      {{"--raw-be"}, "-", big},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.switches;
    args.push_back("in.zrq");
    args.push_back(c.output);
    SCOPED_TRACE(testing::Message() << (c.switches.empty() ? "" : c.switches[0]) << " to " << c.output);
    const RunResult run = RunZorvexBinary(args, "", dir.path());
    EXPECT_EQ(run.status, 0);
    const bool toStdout = std::string(c.output) == "-";
    const std::string written = toStdout ? run.out : ReadFileBytes(dir.file(c.output));
    EXPECT_TRUE(written == c.bytes) << written.size() << " bytes where " << c.bytes.size() << " are due";
    if (!toStdout) {
      EXPECT_EQ(run.out, "");
    }
    // All text goes to standard error, the same as for a file output but
    // for the destination line.
    std::string text = reference.err;
    if (toStdout) {
      const std::string toFile = "to file 'out.wav' (32 Bit)";
      text.replace(text.find(toFile), toFile.size(), "to <stdout> (32 Bit)");
    } else {
      text.replace(text.find("'out.wav'"), 9, std::string("'") + c.output + "'");
    }
    EXPECT_EQ(e2e::NormalizedConsole(run.err), e2e::NormalizedConsole(text));
  }
}

}  // namespace
