// Outputs that fail: a full device, a pipe whose reader has gone, and a
// directory batch whose later output file cannot be created.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "robustness/robust_support.h"
#include "support/run_binary.h"

namespace {

constexpr int kFrames = 5;

std::string WriteErrorText(int err) {
  return std::string("\r\nzorvex: write error: ") + strerror(err) + "\a\r\n";
}

// Writes of a whole five-frame SV7 stream whose last frame is full: the
// provisional header, frames 0 to 3 one block each, the last frame and the
// filter's tail at the end, and the final header where the output can seek.
constexpr size_t kSampleWrites = (kFrames - 1) + 2;

// With a final header, its failure is the last text of the run, after the
// input's final line.
void ExpectFinishedDespiteErrors(const robust::RawRun& run, int err, size_t writes,
                                 bool finalHeader) {
  EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(robust::CountOf(run.err, WriteErrorText(err)), writes) << run.err;
  EXPECT_EQ(robust::CountOf(run.err, "zorvex: "), writes) << run.err;
  std::string text = run.err;
  if (finalHeader) {
    const std::string last = WriteErrorText(err);
    ASSERT_GE(text.size(), last.size());
    ASSERT_EQ(text.substr(text.size() - last.size()), last);
    text.resize(text.size() - last.size());
  }
  // The frame count still grows by what was meant to be written.
  const std::vector<robust::InputReport> reports = robust::SplitInputs(text);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ending, robust::Ending::Normal) << run.err;
  EXPECT_EQ(reports[0].detail, robust::TimeText(kFrames * 1152));
}

// The full device as the named output, or as standard output; either can be
// repositioned, so the final header is tried (and fails) as well.
struct FullDeviceCase {
  const char* name;
  const char* outputArgument;
  const char* standardOutput;
};

class FullDevice : public ::testing::TestWithParam<FullDeviceCase> {};

TEST_P(FullDevice, ReportsEveryWriteAndFinishes) {
  const FullDeviceCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SilentSv7Stream(kFrames));
  const int out = open(c.standardOutput, O_WRONLY);
  ASSERT_GE(out, 0);
  const robust::RawRun run = robust::RunZorvexWithStdout({"a.zrq", c.outputArgument}, out, dir.path());
  close(out);
  ExpectFinishedDespiteErrors(run, ENOSPC, 1 + kSampleWrites + 1, true);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDevice,
                         ::testing::Values(FullDeviceCase{"NamedOutput", "/dev/full", "/dev/null"},
                                           FullDeviceCase{"StandardOutput", "-", "/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFailure, PipeWithoutReaderReportsBrokenPipeAndGoesOn) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SilentSv7Stream(kFrames));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  // Two inputs: the batch goes on after the first one's failed writes.
  const robust::RawRun run = robust::RunZorvexWithStdout({"a.zrq", "a.zrq", "-"}, p[1], dir.path());
  close(p[1]);
  EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
  EXPECT_EQ(run.status, 0);
  // A pipe cannot seek: no final header. The header and both inputs' blocks fail.
  EXPECT_EQ(robust::CountOf(run.err, WriteErrorText(EPIPE)), 1 + 2 * kSampleWrites) << run.err;
  const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
  ASSERT_EQ(reports.size(), 2u);
  for (const robust::InputReport& r : reports) {
    EXPECT_EQ(r.ending, robust::Ending::Normal) << r.text;
    EXPECT_EQ(r.detail, robust::TimeText(kFrames * 1152));
  }
}

// A later input's output cannot be created: the run stops there with status 3,
// and what came before is complete.
struct BlockedOutputCase {
  const char* name;
  void (*block)(const std::string& path);  // puts something in the way of path
  int err;
};

class BlockedDirectoryOutput : public ::testing::TestWithParam<BlockedOutputCase> {};

TEST_P(BlockedDirectoryOutput, StopsWithStatus3AndEarlierOutputsComplete) {
  const BlockedOutputCase c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  WriteFileBytes(dir.file("b.zrq"), robust::SmallStream(6));
  WriteFileBytes(dir.file("c.zrq"), robust::SmallStream(5));
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  c.block(dir.file("out/b.zrq.wav"));

  // The reference: a.zrq alone into a file.
  const RunResult alone = RunZorvexBinary({"a.zrq", "alone.wav"}, "", dir.path());
  ASSERT_EQ(alone.status, 0);
  const std::string reference = ReadFileBytes(dir.file("alone.wav"));
  ASSERT_TRUE(robust::WaveMatchesData(reference));
  ASSERT_GT(robust::WaveFrames(reference), 0u);

  const RunResult run = RunZorvexBinary({"a.zrq", "b.zrq", "c.zrq", "out"}, "", dir.path());
  EXPECT_EQ(run.status, 3);
  const std::string message = std::string("\r\nzorvex: Can't create output file 'out/b.zrq.wav': ") +
                              strerror(c.err) + "\r\n";
  ASSERT_GE(run.err.size(), message.size());
  EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
  EXPECT_EQ(robust::CountOf(run.err, "decoding of file 'c.zrq'"), 0u);
  EXPECT_EQ(ReadFileBytes(dir.file("out/a.zrq.wav")), reference);
  struct stat st;
  EXPECT_NE(stat(dir.file("out/c.zrq.wav").c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedDirectoryOutput,
    ::testing::Values(
        BlockedOutputCase{"DirectoryInTheWay",
                          [](const std::string& path) { mkdir(path.c_str(), 0755); }, EISDIR},
        BlockedOutputCase{"LinkIntoMissingDirectory",
                          [](const std::string& path) {
                            if (symlink("missing/x.wav", path.c_str()) != 0) perror("symlink");
                          },
                          ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
