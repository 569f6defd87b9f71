// SPDX-License-Identifier: BSD-3-Clause
// Regression inputs: streams that once made the decoder misbehave, kept in
// tests/data/invalid/ as NAME.zrq with their expected outcome in NAME.expected:
//
//   args --bits 16          switches given before the input (optional)
//   status 2                exit status
//   ending broken 3/17      final | broken FRAME/COUNT | truncated FRAME/COUNT | rejected | refused
//   frames 2975             sample frames in the output (optional)
//
// Each runs as "zorvex [args] NAME.zrq out.wav" and must also leave a WAVE file
// whose header matches its data; "refused" means that the command line
// refuses a switch's value before anything is created or decoded.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "support/run_binary.h"
#include "support/test_text.h"

namespace {

const std::string kInvalidDir = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/invalid/";

struct Expected {
  std::vector<std::string> args;
  int status = 0;
  std::string ending;  // "final", "broken", "truncated", "rejected"
  std::string detail;  // FRAME/COUNT for "broken" and "truncated"
  long frames = -1;
};

std::vector<std::string> RegressionNames() {
  std::vector<std::string> names;
  if (DIR* d = opendir(kInvalidDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".zrq") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadExpected(const std::string& path, Expected& e) {
  std::ifstream f(path);
  if (!f) return false;
  for (std::string line; std::getline(f, line);) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "args") {
      for (std::string a; words >> a;) e.args.push_back(a);
    } else if (key == "status") {
      words >> e.status;
    } else if (key == "ending") {
      words >> e.ending >> e.detail;
    } else if (key == "frames") {
      words >> e.frames;
    } else {
      return false;
    }
  }
  return !e.ending.empty();
}

TEST(InvalidInputs, EachEndsAsRecorded) {
  const std::vector<std::string> names = RegressionNames();
  if (names.empty()) GTEST_SKIP() << "no regression inputs in " << kInvalidDir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Expected e;
    ASSERT_TRUE(ReadExpected(kInvalidDir + name + ".expected", e)) << "missing or bad .expected";
    TempDir dir;
    WriteFileBytes(dir.file(name + ".zrq"), ReadFileBytes(kInvalidDir + name + ".zrq"));
    std::vector<std::string> args = e.args;
    args.push_back(name + ".zrq");
    args.push_back("out.wav");
    const RunResult run = RunZorvexBinary(args, "", dir.path());
    EXPECT_EQ(run.status, e.status) << run.err;
    if (e.ending == "refused") {
      EXPECT_EQ(CountOf(run.err, "decoding of"), 0u) << run.err;
      EXPECT_EQ(CountOf(run.err, "\r\nzorvex: "), 1u) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
      continue;
    }
    const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
    ASSERT_EQ(reports.size(), 1u) << run.err;
    const std::optional<std::string> wave = robust::OutputFile(dir.file("out.wav"));
    EXPECT_TRUE(robust::EndingMatchesOutput(reports[0], wave));
    const robust::Ending ending = e.ending == "final"       ? robust::Ending::Normal
                                  : e.ending == "broken"    ? robust::Ending::BrokenFrame
                                  : e.ending == "truncated" ? robust::Ending::Truncated
                                  : e.ending == "rejected"  ? robust::Ending::Rejected
                                                            : robust::Ending::Other;
    EXPECT_EQ(reports[0].ending, ending) << run.err;
    if (ending == robust::Ending::BrokenFrame || ending == robust::Ending::Truncated) {
      EXPECT_EQ(reports[0].detail, e.detail);
    }
    if (e.frames >= 0) {
      EXPECT_EQ(long(robust::WaveFrames(wave.value_or(""))), e.frames);
    }
  }
}

}  // namespace
