// SPDX-License-Identifier: BSD-3-Clause
// The same words on every machine: streams of every version, made by the
// stream writer from frame data of a fixed integer generator, decoded by the
// real binary with several option sets, must give output whose checksums
// were recorded on x86-64. The suite runs unchanged on aarch64 and on s390x
// (big-endian) under emulation (tools/cross.sh), so a difference in the
// decoder's arithmetic, the reading of the input or the writing of the words
// on any of them shows up here. The streams themselves are checked too: the
// writer must make the same bytes on every machine. The streams and the
// recorded checksums are in portable_streams.h, which the WebAssembly
// package's tests hold their build against too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/portable_streams.h"
#include "support/run_binary.h"

using namespace zorvex;
using namespace zorvex::portable;

namespace {

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
  return text;
}

std::string Decode(const TempDir& dir, const std::vector<std::string>& switches, const std::string& format) {
  std::vector<std::string> args = switches;
  args.insert(args.end(), {format, "in.zrq", "-"});
  const RunResult run = RunZorvexBinary(args, "", dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(PortableWords, EveryVersionAndOptionSetGivesTheRecordedWords) {
  const std::vector<StreamCase> streams = Streams();
  ASSERT_EQ(streams.size(), sizeof kRecorded / sizeof kRecorded[0]);
  std::string table;
  bool clipped = false;
  for (size_t s = 0; s < streams.size(); ++s) {
    const StreamCase& c = streams[s];
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(kRecorded[s].stream, c.name);
    TempDir dir;
    const std::string stream = zrq::WriteStream(c.params, Frames(c.params, c.seed));
    WriteFileBytes(dir.file("in.zrq"), stream);
    const uint64_t bytes = Fnv1a64(stream);
    EXPECT_EQ(Hex(bytes), Hex(kRecorded[s].bytes)) << "the stream writer made other bytes";
    table += "    {\"" + std::string(c.name) + "\", " + Hex(bytes) + ", {";
    for (size_t o = 0; o < kOptionCount; ++o) {
      const std::string words = Decode(dir, kOptions[o].switches, "--raw-le");
      ASSERT_FALSE(words.empty()) << kOptions[o].name;
      if (std::string(kOptions[o].name) == "scale2") {
        for (size_t at = 0; at + 4 <= words.size(); at += 4)
          clipped |= words.compare(at, 4, "\xFF\xFF\xFF\x7F") == 0 || words.compare(at, 4, std::string("\0\0\0\x80", 4)) == 0;
      }
      const uint64_t sum = Fnv1a64(words);
      EXPECT_EQ(Hex(sum), Hex(kRecorded[s].words[o])) << kOptions[o].name;
      table += (o ? ", " : "") + Hex(sum);
    }
    table += "}},\n";
  }
  EXPECT_TRUE(clipped) << "--scale 2 should drive some words to full scale";
  if (HasFailure()) ADD_FAILURE() << "the values of this machine:\n" << table;
}

// The containers' byte orders on this machine: WAVE and --raw-le little-endian,
// AIFF and --raw-be big-endian, --raw the machine's own; the same words in
// each (those whose checksums are recorded above).
TEST(PortableWords, EachContainerHoldsTheWordsInItsByteOrder) {
  const StreamCase c = Streams()[4];
  TempDir dir;
  WriteFileBytes(dir.file("in.zrq"), zrq::WriteStream(c.params, Frames(c.params, c.seed)));
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"--bits", "16", "--pack"}}) {
    const size_t width = switches.empty() ? 4 : 2;
    SCOPED_TRACE(width);
    const std::string little = Decode(dir, switches, "--raw-le");
    ASSERT_FALSE(little.empty());
    ASSERT_EQ(little.size() % width, 0u);
    std::string big = little;
    for (size_t at = 0; at < big.size(); at += width) std::reverse(big.begin() + long(at), big.begin() + long(at + width));
    EXPECT_TRUE(Decode(dir, switches, "--raw-be") == big);
    EXPECT_TRUE(Decode(dir, switches, "--raw") == (std::endian::native == std::endian::big ? big : little));
    const std::string wave = Decode(dir, switches, "--wav");
    ASSERT_EQ(wave.size(), 44 + little.size());
    EXPECT_TRUE(wave.substr(44) == little);
    const std::string aiff = Decode(dir, switches, "--aiff");
    ASSERT_EQ(aiff.size(), 54 + big.size());
    EXPECT_TRUE(aiff.substr(54) == big);
  }
}

// The words above depend on exact IEEE arithmetic only: the decoder calls no
// function of the C library's mathematics whose results may differ between
// its implementations on different machines (pow, exp, sin, log and the
// like; exact ones such as fmod or trunc are fine). Checked on the symbols
// the library and the program import; ZORVEX_PROGRAM_FILE and
// ZORVEX_LIBRARY_FILE are the files themselves, which nm reads for any
// processor.
TEST(PortableWords, DecoderImportsNoInexactMathFunction) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program carries its mathematics inside; Windows.DecoderCallsNoInexactMathFunction "
                  "checks the decoder's own objects on the host";
#endif
  static const std::regex inexact(
      "^(__)?(pow|exp|exp2|exp10|expm1|log|log2|log10|log1p|logb|sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|"
      "tanh|asinh|acosh|atanh|cbrt|hypot|erf|erfc|lgamma|tgamma|j0|j1|jn|y0|y1|yn)[fl]?(_finite)?(@.*)?$");
  for (const char* file : {ZORVEX_LIBRARY_FILE, ZORVEX_PROGRAM_FILE}) {
    SCOPED_TRACE(file);
    const RunResult nm = RunProgram("/usr/bin/env", {"nm", "-D", "--undefined-only", file});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::istringstream lines(nm.out);
    size_t imports = 0;
    for (std::string kind, name; lines >> kind >> name; ++imports) EXPECT_FALSE(std::regex_match(name, inexact)) << name;
    EXPECT_GT(imports, 0u) << nm.out;
  }
}

}  // namespace
