// SPDX-License-Identifier: BSD-3-Clause
// Input and output names with spaces, UTF-8 and lengths near the file-name
// limit are opened, announced and created byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "robustness/robust_support.h"
#include "support/run_binary.h"

namespace {

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FilePath(path), error))
    names.insert(NameText(entry.path().filename()));
  return names;
}

// A name of exactly `length` bytes ending in `suffix`.
std::string NameOfLength(size_t length, const std::string& suffix, char fill = 'n') {
  return std::string(length - suffix.size(), fill) + suffix;
}

struct NameCase {
  const char* label;
  std::string input;
  std::string output;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, OpenedAnnouncedAndCreatedByteForByte) {
  const NameCase& c = GetParam();
  TempDir dir;
  const std::string stream = robust::SmallStream(7);
  WriteFileBytes(dir.file(c.input), stream);
  const RunResult run = RunZorvexBinary({c.input, c.output}, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\r\ndecoding of file '" + c.input + "'\r\n         to file '" + c.output +
                         "' (32 Bit)\r\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{c.input, c.output}));
  const std::string wave = ReadFileBytes(dir.file(c.output));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_EQ(robust::WaveFrames(wave), robust::kSmallStreamSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNames,
    ::testing::Values(NameCase{"Spaces", "my  song .zrq", "the output file.wav"},
                      NameCase{"Utf8", "Dvo\xC5\x99\xC3\xA1k \xE2\x80\x93 Largo.zrq",
                               "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.wav"},
                      NameCase{"LeadingDashAndQuote", "-it's.zrq", "--x.wav"},
                      NameCase{"LongestNames", NameOfLength(255, ".zrq", 'i'),
                               NameOfLength(255, ".wav", 'o')}),
    [](const auto& info) { return std::string(info.param.label); });

// Directory outputs are named "<dir>/<input>.wav" ("<dir>\<input>.wav" on
// Windows): spaces and UTF-8 in either part are kept byte for byte.
TEST(FileNames, DirectoryOutputsKeepTheBytesOfBothParts) {
  TempDir dir;
  const std::string outDir = "out \xC3\xA9t\xC3\xA9";
  // The longest name still fits the 259 characters of a built path.
  const std::string inputs[] = {"a b.zrq", "\xCE\xB1\xCE\xB2.zrq",
                                NameOfLength(259 - outDir.size() - 1 - 4, ".zrq")};
  ASSERT_TRUE(std::filesystem::create_directory(FilePath(dir.file(outDir))));
  std::vector<std::string> args;
  for (const std::string& in : inputs) {
    WriteFileBytes(dir.file(in), robust::SmallStream(7));
    args.push_back(in);
  }
  args.push_back(outDir);
  const RunResult run = RunZorvexBinary(args, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> expected;
  for (const std::string& in : inputs) {
    const std::string out = outDir + kDirectorySeparator + in + ".wav";
    EXPECT_NE(run.err.find("\r\ndecoding of file '" + in + "'\r\n         to file '" + out +
                           "' (32 Bit)\r\n"),
              std::string::npos)
        << in;
    EXPECT_TRUE(robust::WaveMatchesData(ReadFileBytes(dir.file(out))));
    expected.insert(in + ".wav");
  }
  EXPECT_EQ(Entries(dir.file(outDir)), expected);
}

// In a short directory the limit is the system's: an output name of 255 bytes
// is created, one of 256 is refused by the system, and the program says so
// with the full name and status 3.
struct LimitCase {
  size_t inputLength;  // bytes of the input name; the output adds ".wav"
  bool created;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.inputLength << "-byte name"; }

class DirectoryNameLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DirectoryNameLimit, CreatedUpToTheSystemLimit) {
  const LimitCase c = GetParam();
  TempDir dir;
  const std::string in = NameOfLength(c.inputLength, ".zrq");
  WriteFileBytes(dir.file(in), robust::SmallStream(7));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("o")));
  const RunResult run = RunZorvexBinary({in, "o"}, "", dir.path());
  if (c.created) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("         to file 'o" + std::string(1, kDirectorySeparator) + in + ".wav' (32 Bit)\r\n"),
              std::string::npos);
    EXPECT_EQ(Entries(dir.file("o")), std::set<std::string>{in + ".wav"});
  } else {
    EXPECT_EQ(run.status, 3);
#ifdef _WIN32
    // The reason is the system's: Windows and its emulations word it their
    // own ways.
    const std::string message =
        "\r\nzorvex: Can't create output file 'o" + std::string(1, kDirectorySeparator) + in + ".wav': ";
#else
    const std::string message = "\r\nzorvex: Can't create output file 'o" + std::string(1, kDirectorySeparator) + in +
                                ".wav': " + strerror(ENAMETOOLONG) + "\r\n";
#endif
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_TRUE(Entries(dir.file("o")).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DirectoryNameLimit,
                         ::testing::Values(LimitCase{251, true}, LimitCase{252, false}),
                         [](const auto& info) { return std::to_string(info.param.inputLength); });

}  // namespace
