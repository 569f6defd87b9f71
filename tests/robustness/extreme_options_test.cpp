// SPDX-License-Identifier: BSD-3-Clause
// Switch values at and beyond the edges of what the settings hold: the number
// reader accepts "inf", "nan" and any exponent. Every run with values the
// settings can hold decodes (or skips) each input cleanly, with a WAVE file
// that matches its final line; under the sanitizers this also proves that no
// conversion or shift on the way is undefined. Values that are no finite
// number there, and word lengths outside 1..32, are refused.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "support/run_binary.h"
#include "support/test_text.h"

namespace {

struct OptionCase {
  std::vector<std::string> switches;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  for (const std::string& w : c.switches) *os << w << ' ';
}

std::string Label(const OptionCase& c) {
  std::string s;
  for (const std::string& w : c.switches) {
    for (char ch : w) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    s += '_';
  }
  return s;
}

class ExtremeOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ExtremeOptions, EveryInputEndsCleanly) {
  const OptionCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  WriteFileBytes(dir.file("b.zrq"), robust::SmallStream(4));
  std::vector<std::string> args = c.switches;
  args.insert(args.end(), {"a.zrq", "b.zrq", "out.wav"});
  const RunResult run = RunZorvexBinary(args, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
  ASSERT_EQ(reports.size(), 2u) << run.err;
  // Both inputs share the one output; its header counts the frames of both.
  const std::string wave = ReadFileBytes(dir.file("out.wav"));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_EQ(reports[0].ending, robust::Ending::Normal) << reports[0].text;
  EXPECT_EQ(reports[1].ending, robust::Ending::Normal) << reports[1].text;
  // No message but the count of clipped samples, which huge gains give.
  EXPECT_EQ(CountOf(run.err, "zorvex: "), CountOf(run.err, " samples clipped; ")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExtremeOptions,
    ::testing::Values(OptionCase{{"--start", "1e300"}}, OptionCase{{"--start", "-1e300"}},
                      OptionCase{{"--start", "97391.6"}}, OptionCase{{"--dur", "inf"}},
                      OptionCase{{"--dur", "-inf"}}, OptionCase{{"--dur", "1e400"}},
                      OptionCase{{"--dur", "-1e300"}}, OptionCase{{"--dur", "1e-300"}},
                      OptionCase{{"--bits", "1"}}, OptionCase{{"--bits", "32"}},
                      OptionCase{{"--scale", "3.4e38"}}, OptionCase{{"--scale", "-1e-45"}},
                      OptionCase{{"--dither", "-3.4e38"}}, OptionCase{{"--dither", "1e30"}},
                      OptionCase{{"--bits", "1", "--shape", "--dither", "3.4e38"}},
                      OptionCase{{"--clip", "--scale", "3.4e38", "--bits", "32"}}),
    [](const auto& info) { return Label(info.param); });

// Values that are no finite number where the setting keeps them (a gain or
// dither factor beyond single precision, a start of NaN or infinity, a
// duration of NaN) are refused before the output is created, wherever they
// stand.
struct RefusedCase {
  std::vector<std::string> switches;
  std::string refused;  // the full name of the switch whose value is refused
};

void PrintTo(const RefusedCase& c, std::ostream* os) { PrintTo(OptionCase{c.switches}, os); }

class RefusedOptions : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, NothingIsCreatedOrDecoded) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  std::vector<std::string> args = {"a.zrq"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.insert(args.end(), {"a.zrq", "out.wav"});
  const RunResult run = RunZorvexBinary(args, "", dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            kBanner + "\r\nzorvex: " + c.refused + " must be a finite number\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedOptions,
    ::testing::Values(RefusedCase{{"--start", "inf"}, "--start"}, RefusedCase{{"--start", "1e400"}, "--start"},
                      RefusedCase{{"--start", "-inf"}, "--start"}, RefusedCase{{"--start", "nan"}, "--start"},
                      RefusedCase{{"--dur", "nan"}, "--duration"}, RefusedCase{{"--scale", "nan"}, "--scale"},
                      RefusedCase{{"--scale", "inf"}, "--scale"}, RefusedCase{{"--scale", "1e39"}, "--scale"},
                      RefusedCase{{"--dither", "nan"}, "--dither"}, RefusedCase{{"--dither", "-inf"}, "--dither"},
                      RefusedCase{{"--bits", "1", "--shape", "--dither", "inf"}, "--dither"},
                      RefusedCase{{"--clip", "--scale", "inf", "--bits", "32"}, "--scale"}),
    [](const auto& info) { return Label(OptionCase{info.param.switches}); });

// A word length the quantizer cannot make is refused where the switch stands:
// the inputs before it are decoded, none after it.
TEST(ExtremeOptions, WordLengthsOutsideOneTo32AreRefused) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  for (const char* bits : {"0", "-4", "33", "99", "99999999999", "-2147483648", "abc"}) {
    SCOPED_TRACE(bits);
    const RunResult run = RunZorvexBinary({"a.zrq", "--bits", bits, "a.zrq", "out.wav"}, "", dir.path());
    EXPECT_EQ(run.status, 1);
    const std::string message = "\r\nzorvex: --bits must be between 1 and 32\r\n\r\n";
    ASSERT_GE(run.err.size(), message.size());
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
    const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
    ASSERT_EQ(reports.size(), 1u) << run.err;
    // The first input is complete behind its final header.
    const std::string wave = ReadFileBytes(dir.file("out.wav"));
    EXPECT_TRUE(robust::WaveMatchesData(wave));
    EXPECT_EQ(robust::WaveFrames(wave), robust::kSmallStreamSamples);
  }
}

}  // namespace
