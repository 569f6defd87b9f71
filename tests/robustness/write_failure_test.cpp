// SPDX-License-Identifier: BSD-3-Clause
// Outputs that fail: a full device, a file that reaches its size limit, a
// pipe whose reader has gone or goes, a directory batch whose second file
// fails, and a directory batch whose later output file cannot be created.
// The first failed write of an output is reported once; a single output then
// takes no more decoding, a directory output goes on with the next input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "robustness/robust_support.h"
#include "support/noise_stream.h"
#include "support/run_binary.h"
#include "support/test_files.h"
#include "support/test_text.h"

namespace {

constexpr int kFrames = 5;

std::string WriteErrorText(int err) {
  return std::string("\r\nzorvex: write error: ") + strerror(err) + "\a\r\n";
}

// Exactly one message, the write error, and status 2.
void ExpectOneWriteError(const RunResult& run, int err) {
  EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(CountOf(run.err, WriteErrorText(err)), 1u) << run.err;
  EXPECT_EQ(CountOf(run.err, "zorvex: "), 1u) << run.err;
}

// The full device as the named output, or as standard output: the first
// write, the provisional header once the first samples are ready, fails;
// the run ends in the first input.
struct FullDeviceCase {
  const char* name;
  const char* outputArgument;
  const char* standardOutput;
};
void PrintTo(const FullDeviceCase& c, std::ostream* os) { *os << c.name; }

class FullDevice : public ::testing::TestWithParam<FullDeviceCase> {};

TEST_P(FullDevice, FirstFailedWriteIsReportedOnceAndEndsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no full device (its write errors: the pipe cases below)";
#else
  const FullDeviceCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SilentSv7Stream(kFrames));
  const int out = open(c.standardOutput, O_WRONLY);
  ASSERT_GE(out, 0);
  const RunResult run =
      RunZorvexWithStdout({"a.zrq", "a.zrq", c.outputArgument}, out, dir.path());
  close(out);
  ExpectOneWriteError(run, ENOSPC);
  EXPECT_EQ(CountOf(run.err, "decoding of file"), 1u) << run.err;
  // The stream line of the first input, and its write error after it.
  EXPECT_EQ(CountOf(run.err, "Frames,"), 1u) << run.err;
  EXPECT_GT(run.err.find(WriteErrorText(ENOSPC)), run.err.find("Frames,")) << run.err;
#endif
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDevice,
                         ::testing::Values(FullDeviceCase{"NamedOutput", "/dev/full", "/dev/null"},
                                           FullDeviceCase{"StandardOutput", "-", "/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot grow past a limit, as on a full disk, partway through a
// sample frame: the output keeps its whole frames behind a header that counts
// them, the same samples as a whole decode begins with, and the rest of the
// run is not decoded.
TEST(WriteFailure, FullFileKeepsItsWholeFramesBehindAValidHeader) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of a program's files";
#else
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SilentSv7Stream(kFrames));
  const RunResult whole = RunZorvexBinary({"a.zrq", "whole.wav"}, "", dir.path());
  ASSERT_EQ(whole.status, 0);
  const std::string reference = ReadFileBytes(dir.file("whole.wav"));
  const int devNull = open("/dev/null", O_WRONLY);
  const RunResult run =
      RunZorvexWithStdout({"a.zrq", "a.zrq", "out.wav"}, devNull, dir.path(), 44 + 8 * 1000 + 3);
  close(devNull);
  ExpectOneWriteError(run, EFBIG);
  EXPECT_EQ(CountOf(run.err, "decoding of file"), 1u) << run.err;
  const std::string wave = ReadFileBytes(dir.file("out.wav"));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_EQ(robust::WaveFrames(wave), 1000u);
  EXPECT_EQ(wave.substr(44), reference.substr(44, 8 * 1000));
#endif
}

#ifndef _WIN32
// Twenty frames of loud noise in the low bands, made by the stream writer.
std::string LoudStream() { return NoiseStream({20, 10, 12, 7, 10, 31, 7}); }

std::string DurationText(uint32_t samples) {
  char text[32];
  snprintf(text, sizeof text, "%.9f", samples / 44100.0);
  return text;
}
#endif

// A write that fails in the middle of a stream ends the decoding of that
// input in the frame whose samples did not get through, however the output
// is buffered: the clipped words counted for it, and the dither and shaping
// state the next input of a directory batch starts from, are those of a
// decoding that ended with that frame. The reference is the same batch with
// the first input cut by --duration to end with that frame; one frame more
// changes both, so the comparison sees a frame too many or too few.
TEST(WriteFailure, DecodingEndsInTheFrameWhoseSamplesDidNotGetThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of a program's files";
#else
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), LoudStream());
  WriteFileBytes(dir.file("b.zrq"), robust::SmallStream(7));
  // The size limit falls inside sample frame 5000 of a's output; the first
  // frame gives 1152 - 481 samples, every other one 1152.
  const uint32_t failsIn = 5000;
  uint32_t frameEnd = 1152 - 481;
  while (frameEnd <= failsIn) frameEnd += 1152;
  const std::vector<std::string> switches = {"--bits", "16", "--scale", "4"};

  struct Batch {
    std::vector<robust::InputReport> reports;
    std::string second;  // out/b.zrq.wav
  };
  auto runBatch = [&](const std::string& out, const std::string& duration, long limit) {
    EXPECT_EQ(mkdir(dir.file(out).c_str(), 0755), 0);
    std::vector<std::string> args = switches;
    if (!duration.empty()) args.insert(args.end(), {"--dur", duration});
    args.push_back("a.zrq");
    if (!duration.empty()) args.insert(args.end(), {"--dur", "0"});
    args.insert(args.end(), {"b.zrq", out});
    const int devNull = open("/dev/null", O_WRONLY);
    const RunResult run = RunZorvexWithStdout(args, devNull, dir.path(), limit);
    close(devNull);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, limit >= 0 ? 2 : 0) << run.err;
    if (limit >= 0) {
      EXPECT_EQ(CountOf(run.err, WriteErrorText(EFBIG)), 1u) << run.err;
    }
    return Batch{robust::SplitInputs(run.err), ReadFileBytes(dir.file(out + "/b.zrq.wav"))};
  };
  const Batch failed = runBatch("failed", "", 44 + 8 * failsIn + 3);
  const Batch cut = runBatch("cut", DurationText(frameEnd), -1);
  const Batch longer = runBatch("longer", DurationText(frameEnd + 1152), -1);
  ASSERT_EQ(failed.reports.size(), 2u);
  ASSERT_EQ(cut.reports.size(), 2u);
  ASSERT_EQ(longer.reports.size(), 2u);

  EXPECT_EQ(robust::WaveFrames(ReadFileBytes(dir.file("failed/a.zrq.wav"))), failsIn);
  EXPECT_GT(cut.reports[0].clipped, 0u);
  EXPECT_EQ(failed.reports[0].clipped, cut.reports[0].clipped);
  EXPECT_NE(longer.reports[0].clipped, cut.reports[0].clipped);
  EXPECT_TRUE(robust::WaveMatchesData(failed.second));
  EXPECT_TRUE(failed.second == cut.second) << "the second input started from another quantizer state";
  EXPECT_FALSE(longer.second == cut.second);
#endif
}

// Writes to a pipe nobody reads fail at once, with the header.
TEST(WriteFailure, PipeWithoutReaderEndsTheRunAtOnce) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SilentSv7Stream(kFrames));
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
  close(p[0]);
  const RunResult run = RunZorvexWithStdout({"a.zrq", "a.zrq", "-"}, p[1], dir.path());
  close(p[1]);
  ExpectOneWriteError(run, EPIPE);
  EXPECT_EQ(CountOf(run.err, "decoding of file"), 1u) << run.err;
}

// A player that stops listening after the first kilobyte, as "| head -c 1000"
// does: the run ends at the first write after that, long before the end of
// the first input, and the second is never started.
TEST(WriteFailure, ReaderThatLeavesEndsTheRunAtTheNextWrite) {
  TempDir dir;
  // About five seconds of audio, far more than a pipe holds.
  WriteFileBytes(dir.file("long.zrq"), robust::SilentSv7Stream(200));
  // The program must not hold the reading end itself.
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
  std::thread reader([fd = p[0]] {
    char buffer[1000];
    size_t got = 0;
    while (got < sizeof buffer) {
      const long r = read(fd, buffer + got, unsigned(sizeof buffer - got));
      if (r <= 0) break;
      got += size_t(r);
    }
    close(fd);
  });
  const RunResult run = RunZorvexWithStdout({"long.zrq", "long.zrq", "-"}, p[1], dir.path());
  close(p[1]);
  reader.join();
  ExpectOneWriteError(run, EPIPE);
  EXPECT_EQ(CountOf(run.err, "decoding of file"), 1u) << run.err;
  // No final line: the first input ended at the failed write.
  const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ending, robust::Ending::Other) << run.err;
}

// In a directory batch only the file that fails is given up: here the second
// one, whose name leads to the full device.
TEST(WriteFailure, DirectoryBatchGoesOnAfterTheFileThatFails) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no full device (its write errors: the pipe cases below)";
#else
  TempDir dir;
  for (const char* name : {"a.zrq", "b.zrq", "c.zrq"}) WriteFileBytes(dir.file(name), robust::SmallStream(7));
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", dir.file("out/b.zrq.wav").c_str()), 0);
  const RunResult alone = RunZorvexBinary({"a.zrq", "alone.wav"}, "", dir.path());
  ASSERT_EQ(alone.status, 0);
  const std::string reference = ReadFileBytes(dir.file("alone.wav"));

  const int devNull = open("/dev/null", O_WRONLY);
  const RunResult run = RunZorvexWithStdout({"a.zrq", "b.zrq", "c.zrq", "out"}, devNull, dir.path());
  close(devNull);
  ExpectOneWriteError(run, ENOSPC);
  EXPECT_EQ(CountOf(run.err, "decoding of file 'c.zrq'"), 1u) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.file("out/a.zrq.wav")), reference);
  EXPECT_EQ(ReadFileBytes(dir.file("out/c.zrq.wav")), reference);
#endif
}

// A later input's output cannot be created: the run stops there with status 3,
// and what came before is complete.
struct BlockedOutputCase {
  const char* name;
  void (*block)(const std::string& path);  // puts something in the way of path
  int err;
};
void PrintTo(const BlockedOutputCase& c, std::ostream* os) { *os << c.name; }

class BlockedDirectoryOutput : public ::testing::TestWithParam<BlockedOutputCase> {};

TEST_P(BlockedDirectoryOutput, StopsWithStatus3AndEarlierOutputsComplete) {
  const BlockedOutputCase c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  WriteFileBytes(dir.file("b.zrq"), robust::SmallStream(6));
  WriteFileBytes(dir.file("c.zrq"), robust::SmallStream(5));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("out")));
  c.block(dir.file("out/b.zrq.wav"));

  // The reference: a.zrq alone into a file.
  const RunResult alone = RunZorvexBinary({"a.zrq", "alone.wav"}, "", dir.path());
  ASSERT_EQ(alone.status, 0);
  const std::string reference = ReadFileBytes(dir.file("alone.wav"));
  ASSERT_TRUE(robust::WaveMatchesData(reference));
  ASSERT_GT(robust::WaveFrames(reference), 0u);

  const RunResult run = RunZorvexBinary({"a.zrq", "b.zrq", "c.zrq", "out"}, "", dir.path());
  EXPECT_EQ(run.status, 3);
  const std::string message = std::string("\r\nzorvex: Can't create output file 'out") + kDirectorySeparator + "b.zrq.wav': " +
                              strerror(c.err) + "\r\n";
  ASSERT_GE(run.err.size(), message.size());
  EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
  EXPECT_EQ(CountOf(run.err, "decoding of file 'c.zrq'"), 0u);
  EXPECT_EQ(ReadFileBytes(dir.file("out/a.zrq.wav")), reference);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/c.zrq.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedDirectoryOutput,
    ::testing::Values(
        BlockedOutputCase{"DirectoryInTheWay",
                          [](const std::string& path) { std::filesystem::create_directory(path); }, EISDIR}
#ifndef _WIN32
        // Windows makes no symbolic link without a privilege a test lacks.
        ,
        BlockedOutputCase{"LinkIntoMissingDirectory",
                          [](const std::string& path) {
                            if (symlink("missing/x.wav", path.c_str()) != 0) perror("symlink");
                          },
                          ENOENT}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
