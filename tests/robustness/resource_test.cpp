// SPDX-License-Identifier: BSD-3-Clause
// Resource bounds of the real binary: heap allocations do not depend on the
// number or length of the inputs, and the memory in use stays a few MB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "support/run_binary.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEX_UNDER_ASAN 1
#endif
#endif

namespace {

#ifdef ZORVEX_UNDER_ASAN
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

#ifdef ZORVEX_EMULATED
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

bool HaveValgrind() { return ShellCommandSucceeds("valgrind --version"); }

struct MemcheckResult {
  int status = -1;
  long allocs = -1;
  long errors = -1;
  std::string log;
};

MemcheckResult RunUnderMemcheck(const std::vector<std::string>& zorvexArgs, const TempDir& dir) {
  std::vector<std::string> args{"valgrind", "--tool=memcheck", "--error-exitcode=99",
                                ZORVEX_BINARY};
  args.insert(args.end(), zorvexArgs.begin(), zorvexArgs.end());
  const RunResult run = RunProgram("/usr/bin/env", args, "", dir.path());
  MemcheckResult r;
  r.status = run.status;
  r.log = run.err;
  std::smatch m;
  if (std::regex_search(run.err, m, std::regex("total heap usage: ([0-9,]+) allocs"))) {
    std::string n = m[1];
    n.erase(std::remove(n.begin(), n.end(), ','), n.end());
    r.allocs = std::stol(n);
  }
  if (std::regex_search(run.err, m, std::regex("ERROR SUMMARY: ([0-9,]+) errors")))
    r.errors = std::stol(std::string(m[1]));
  return r;
}

TEST(Resources, HeapAllocationsDoNotGrowWithTheInputs) {
  if (kUnderAsan) GTEST_SKIP() << "valgrind cannot run a sanitizer build";
  if (kEmulated) GTEST_SKIP() << "the host's valgrind cannot run a program built for another processor";
  if (!HaveValgrind()) GTEST_SKIP() << "valgrind is not installed";
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  WriteFileBytes(dir.file("b.zrq"), robust::SmallStream(4));
  std::string cut = robust::SmallStream(6);
  WriteFileBytes(dir.file("c.zrq"), cut.substr(0, cut.size() / 2));
  WriteFileBytes(dir.file("long.zrq"), robust::SilentSv7Stream(300));

  const MemcheckResult one = RunUnderMemcheck({"a.zrq", "one.wav"}, dir);
  ASSERT_EQ(one.status, 0) << one.log;
  ASSERT_GE(one.allocs, 0) << one.log;
  EXPECT_EQ(one.errors, 0) << one.log;

  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(i % 3 == 0 ? "a.zrq" : i % 3 == 1 ? "b.zrq" : "c.zrq");
  ten.push_back("ten.wav");
  // c.zrq is cut short, which makes the status 2.
  const MemcheckResult many = RunUnderMemcheck(ten, dir);
  ASSERT_EQ(many.status, 2) << many.log;
  EXPECT_EQ(many.errors, 0) << many.log;
  EXPECT_EQ(many.allocs, one.allocs) << many.log;

  const MemcheckResult longer = RunUnderMemcheck({"long.zrq", "long.wav"}, dir);
  ASSERT_EQ(longer.status, 0) << longer.log;
  EXPECT_EQ(longer.errors, 0) << longer.log;
  EXPECT_EQ(longer.allocs, one.allocs) << longer.log;

  const MemcheckResult directory = RunUnderMemcheck({"a.zrq", "b.zrq", "c.zrq", "."}, dir);
  ASSERT_EQ(directory.status, 2) << directory.log;
  EXPECT_EQ(directory.errors, 0) << directory.log;
  EXPECT_EQ(directory.allocs, one.allocs) << directory.log;
}

TEST(Resources, MemoryStaysSmallAndDoesNotGrowWithLength) {
  if (kUnderAsan) GTEST_SKIP() << "the sanitizer's shadow memory dwarfs the decoder's own";
  TempDir dir;
  WriteFileBytes(dir.file("short.zrq"), robust::SilentSv7Stream(4));
  WriteFileBytes(dir.file("long.zrq"), robust::SilentSv7Stream(2000));
  const int devNull = open("/dev/null", O_WRONLY);
  const RunResult shortRun = RunZorvexWithStdout({"short.zrq", "-"}, devNull, dir.path());
  const RunResult longRun =
      RunZorvexWithStdout({"long.zrq", "long.zrq", "long.zrq", "-"}, devNull, dir.path());
  close(devNull);
  ASSERT_EQ(shortRun.status, 0);
  ASSERT_EQ(longRun.status, 0);
  // Wine mostly has no peak for a program that has ended, and the launcher
  // is left with 0; a program that ran has a peak above 0.
  if (shortRun.maxRssKiB == 0 || longRun.maxRssKiB == 0) {
    GTEST_SKIP() << "the system gave no memory peak for a run (" << shortRun.maxRssKiB << " and "
                 << longRun.maxRssKiB << " KiB)";
  }
  // Under emulation the peak is the emulator's as much as the decoder's;
  // only the growth says something there.
  if (!kEmulated) {
    EXPECT_LT(longRun.maxRssKiB, 16 * 1024);
  }
  // 6000 frames against 4: the peak may differ by page-level noise, not by
  // anything that scales with the stream.
  EXPECT_LT(longRun.maxRssKiB - shortRun.maxRssKiB, 512) << shortRun.maxRssKiB << " KiB vs "
                                                          << longRun.maxRssKiB << " KiB";
}

}  // namespace
