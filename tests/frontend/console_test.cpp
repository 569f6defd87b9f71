// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/run_binary.h"

using namespace zorvex;

namespace {

// Runs body with descriptors 1 and 2 pointing at files; returns what reached
// standard error and, through stdoutBytes, standard output.
template <typename Body>
std::string CaptureConsole(Body body, std::string* stdoutBytes = nullptr) {
  TempDir dir;
  const int errFile = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int outFile = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The copies must be taken before dup2 replaces 1 and 2, or there would be nothing to restore
  // and later test output would be lost.
  const int savedErr = dup(2), savedOut = dup(1);
  dup2(errFile, 2);
  dup2(outFile, 1);
  body();
  dup2(savedErr, 2);
  dup2(savedOut, 1);
  for (int fd : {errFile, outFile, savedErr, savedOut}) close(fd);
  if (stdoutBytes) *stdoutBytes = ReadFileBytes(dir.file("out"));
  return ReadFileBytes(dir.file("err"));
}

struct MessageCase {
  const char* text;
  std::string expected;
};

TEST(ConsoleMessage, WritesEachLineFeedAsCarriageReturnLineFeed) {
  // A carriage return already in the text gets no special treatment, so "\r\n" comes out as
  // "\r\r\n".
  const MessageCase cases[] = {
      {"\n", "\r\n"},
      {"no line feed at all", "no line feed at all"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"\rprogress 10%", "\rprogress 10%"},
      {"\r\n", "\r\r\n"},
      {"", ""},
  };
  for (const MessageCase& c : cases) {
    std::string out;
    int length = -1;
    const std::string err = CaptureConsole([&] { length = ConsoleMessage("%s", c.text); }, &out);
    EXPECT_EQ(err, c.expected) << "text: " << c.text;
    // The length counts the text before expansion: "a\n\nb" returns 4 although 6 bytes are
    // written.
    EXPECT_EQ(length, int(std::string(c.text).size())) << "text: " << c.text;
    EXPECT_EQ(out, "") << "text: " << c.text;
  }
}

TEST(ConsoleMessage, FormatsLikePrintf) {
  int length = -1;
  const std::string err = CaptureConsole(
      [&] { length = ConsoleMessage("%4.1f%% of %lu\n", 12.25, static_cast<unsigned long>(4000000000u)); });
  // 12.25 is exact in binary, so the tie rounds to the even digit, 12.2.
  EXPECT_EQ(err, "12.2% of 4000000000\r\n");
  EXPECT_EQ(length, 20);
}

TEST(ConsoleMessage, WritesVeryLongTextInFull) {
  const std::string name(10000, 'n');
  int length = -1;
  const std::string err = CaptureConsole([&] { length = ConsoleMessage("\nfile '%s'\n", name.c_str()); });
  EXPECT_EQ(err, "\r\nfile '" + name + "'\r\n");
  // The 9 is the 7 characters of "\nfile '" plus the 2 of "'\n".
  EXPECT_EQ(length, int(name.size()) + 9);
}

struct TimeCase {
  uint32_t samples;
  char sign;
  const char* text;
};

TEST(FormatTime, GivesTwelveCharactersWithTheSignBeforeTheFirstDigit) {
  // At 44100 samples a second, a hundredth is 441 samples. Fractions are cut, not rounded: 440
  // gives 0.00, and 4294967295 samples, 97391.548 seconds, end in 11.54.
  const TimeCase cases[] = {
      {0, ' ', "     0:00.00"},
      {440, ' ', "     0:00.00"},
      {441, ' ', "     0:00.01"},
      {4410, ' ', "     0:00.10"},
      {2866500, ' ', "     1:05.00"},
      {2866500, '-', "    -1:05.00"},
      {26460000, ' ', "    10:00.00"},
      {26460000, '-', "   -10:00.00"},
      {158760000, ' ', "  1:00:00.00"},
      {158760000, '-', " -1:00:00.00"},
      {1590290100, ' ', " 10:01:01.00"},
      {4294967295u, ' ', " 27:03:11.54"},
      {4294967295u, '-', "-27:03:11.54"},
  };
  for (const TimeCase& c : cases) {
    const std::string text = FormatTime(c.samples, c.sign);
    EXPECT_EQ(text, c.text) << c.samples << " samples, sign '" << c.sign << "'";
  }
}

TEST(FormatTime, ReturnsOneBufferThatTheNextCallOverwrites) {
  const char* first = FormatTime(0, ' ');
  const char* second = FormatTime(4410, ' ');
  // On two char pointers this compares addresses, not text.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "     0:00.10");
}

}  // namespace
