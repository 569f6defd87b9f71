// Switch values at and beyond the edges of what the settings hold: the number
// reader accepts "inf", "nan" and any exponent. Every such run decodes (or
// skips) each input cleanly, with a WAVE file that matches its final line;
// under the sanitizers this also proves that no conversion or shift on the way
// is undefined. Word lengths outside 1..32 are refused.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "support/run_binary.h"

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
  EXPECT_EQ(robust::CountOf(run.err, "zorvex: "), robust::CountOf(run.err, " samples clipped; ")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExtremeOptions,
    ::testing::Values(OptionCase{{"--start", "inf"}}, OptionCase{{"--start", "1e400"}},
                      OptionCase{{"--start", "-inf"}}, OptionCase{{"--start", "nan"}},
                      OptionCase{{"--start", "1e300"}}, OptionCase{{"--start", "-1e300"}},
                      OptionCase{{"--start", "97391.6"}}, OptionCase{{"--dur", "inf"}},
                      OptionCase{{"--dur", "nan"}}, OptionCase{{"--dur", "-inf"}},
                      OptionCase{{"--dur", "-1e300"}}, OptionCase{{"--dur", "1e-300"}},
                      OptionCase{{"--bits", "1"}}, OptionCase{{"--bits", "32"}}, OptionCase{{"--scale", "nan"}},
                      OptionCase{{"--scale", "inf"}}, OptionCase{{"--scale", "1e39"}},
                      OptionCase{{"--scale", "-1e-45"}}, OptionCase{{"--dither", "nan"}},
                      OptionCase{{"--dither", "-inf"}}, OptionCase{{"--dither", "1e30"}},
                      OptionCase{{"--bits", "1", "--shape", "--dither", "inf"}},
                      OptionCase{{"--clip", "--scale", "inf", "--bits", "32"}}),
    [](const auto& info) { return Label(info.param); });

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
