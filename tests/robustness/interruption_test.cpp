// A run that ends early leaves a valid output: on SIGINT, SIGTERM and SIGHUP
// the output being written gets its final header with the sample frames
// written so far, and the process ends with status 128 + the signal's number.
//
// The input comes through a pipe that holds only the first part of a long
// stream and stays open, so that the program is still at work, waiting for
// the rest, whenever the signal arrives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/robust_support.h"
#include "stream_writer.h"
#include "support/noise_stream.h"
#include "support/run_binary.h"

namespace {

// About a thousand frames of loud noise in the low bands: half a megabyte.
std::string LongStream() {
  zrq::StreamParams p;
  p.headerMaxBand = 12;
  p.lastFrameSamples = 1152;
  std::mt19937 rng(99);
  std::vector<zrq::FrameData> frames(1000);
  for (zrq::FrameData& f : frames)
    for (int b = 0; b < 10; ++b) {
      f.classL[b] = f.classR[b] = 7;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(10 + b);
      for (int s = 0; s < 36; ++s) {
        f.smpL[b][s] = int32_t(rng() % 63) - 31;
        f.smpR[b][s] = int32_t(rng() % 63) - 31;
      }
    }
  return zrq::WriteStream(p, frames);
}

// Frames of 14-bit samples in all 32 bands: about 4 KiB each, so that the
// first 64 KiB of input hold only a few frames.
std::string WideStream() { return NoiseStream({100, 32, 31, 15, 30, 1000, 5}); }

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

struct Interrupted {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string err;
};

// When the signal is sent: once the output file holds samples, or once the
// console shows the first progress line (which follows the first frame).
enum class SignalWhen { OutputHasSamples, FirstFrameDecoded };

// Starts zorvex with args in dir, feeds the first `fed` bytes of stream to its
// standard input and keeps the pipe open; when it is ready as `when` says,
// sends the signal and waits for the program to end.
Interrupted InterruptWhileDecoding(const std::vector<std::string>& args, const TempDir& dir,
                                   const std::string& stream, size_t fed, const std::string& output,
                                   int sig, SignalWhen when = SignalWhen::OutputHasSamples) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(ZORVEX_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZORVEX_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  std::string text;
  std::atomic<bool> progress{false};
  std::thread collector([&] {
    char buf[4096];
    for (ssize_t r; (r = read(err[0], buf, sizeof buf)) > 0;) {
      text.append(buf, size_t(r));
      if (text.find("\rFrame ") != std::string::npos) progress = true;
    }
  });
  for (size_t done = 0; done < fed;) {
    const ssize_t w = write(in[1], stream.data() + done, fed - done);
    if (w <= 0) break;
    done += size_t(w);
  }
  // Samples behind the header, or a frame decoded, show that the signal
  // handlers are in place.
  auto ready = [&] {
    return when == SignalWhen::OutputHasSamples ? FileSize(dir.file(output)) > 44 : bool(progress);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  collector.join();
  close(err[0]);
  Interrupted r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = text;
  return r;
}

// The console's last line, the progress line, gets its line end, and the
// run says why it stopped; no other message comes.
bool EndsWithInterruption(const std::string& err) {
  const std::string end = "%)\r\nzorvex: interrupted\r\n";
  return err.size() >= end.size() && err.compare(err.size() - end.size(), end.size(), end) == 0 &&
         robust::CountOf(err, "zorvex: ") == 1;
}

struct SignalCase {
  const char* name;
  int sig;
  bool directory;  // decode into a directory instead of one file
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Interruption : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interruption, OutputGetsItsFinalHeaderWithTheFramesWritten) {
  const SignalCase& c = GetParam();
  TempDir dir;
  const std::string stream = LongStream();
  WriteFileBytes(dir.file("long.zrq"), stream);
  const RunResult whole = RunZorvexBinary({"long.zrq", "whole.wav"}, "", dir.path());
  ASSERT_EQ(whole.status, 0);
  const std::string reference = ReadFileBytes(dir.file("whole.wav"));

  std::string output = "out.wav";
  std::vector<std::string> args = {"-", output};
  if (c.directory) {
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    output = "out/-.wav";
    args = {"-", "out"};
  }
  const Interrupted run = InterruptWhileDecoding(args, dir, stream, stream.size() / 3, output, c.sig);
  EXPECT_EQ(run.status, 128 + c.sig) << run.err;
  const std::string wave = ReadFileBytes(dir.file(output));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_GT(robust::WaveFrames(wave), 0u);
  EXPECT_LT(wave.size(), reference.size());
  EXPECT_TRUE(reference.compare(44, wave.size() - 44, wave, 44) == 0) << "not the start of the whole decode";
  EXPECT_TRUE(EndsWithInterruption(run.err)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, false}, SignalCase{"SIGTERM", SIGTERM, false},
                                           SignalCase{"SIGHUP", SIGHUP, false},
                                           SignalCase{"SIGTERM_Directory", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The signal comes while the input stalls after its first 64 KiB, a few
// frames that make less output than the command line collects for one
// write: those frames still reach the file, behind a header that counts them.
TEST(Interruption, FramesNotYetWrittenReachTheFileBeforeItsHeader) {
  TempDir dir;
  const std::string stream = WideStream();
  WriteFileBytes(dir.file("wide.zrq"), stream);
  const std::vector<std::string> switches = {"--bits", "16", "--pack"};
  std::vector<std::string> args = switches;
  args.insert(args.end(), {"wide.zrq", "whole.wav"});
  ASSERT_EQ(RunZorvexBinary(args, "", dir.path()).status, 0);
  const std::string reference = ReadFileBytes(dir.file("whole.wav"));

  args = switches;
  args.insert(args.end(), {"-", "out.wav"});
  const Interrupted run =
      InterruptWhileDecoding(args, dir, stream, 64 * 1024, "out.wav", SIGTERM, SignalWhen::FirstFrameDecoded);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_TRUE(EndsWithInterruption(run.err)) << run.err;
  const std::string wave = ReadFileBytes(dir.file("out.wav"));
  ASSERT_GE(wave.size(), 44u);
  // 16-bit words: 4 bytes a sample frame; the first frame gives 1152 - 481.
  const size_t frames = (wave.size() - 44) / 4;
  EXPECT_EQ((wave.size() - 44) % 4, 0u);
  EXPECT_GE(frames, 1152u - 481u);
  EXPECT_LT(wave.size() - 44, 64u * 1024) << "the stall should come before a whole buffer was written";
  // The header of the whole decode but for its two sizes, which count the
  // frames in the file.
  auto little32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(wave[at + size_t(i)]);
    return v;
  };
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave.substr(8, 32), reference.substr(8, 32));
  EXPECT_EQ(little32(4), wave.size() - 8);
  EXPECT_EQ(little32(40), wave.size() - 44);
  EXPECT_TRUE(reference.compare(44, wave.size() - 44, wave, 44) == 0) << "not the start of the whole decode";
}

// An exit with status 1 in the middle of a run (an input that cannot be
// opened) leaves the output with its final header too, also standard output
// redirected to a file.
TEST(Interruption, StatusOneLeavesTheOutputWithItsFinalHeader) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), robust::SmallStream(7));
  const RunResult toFile = RunZorvexBinary({"a.zrq", "missing.zrq", "a.zrq", "out.wav"}, "", dir.path());
  EXPECT_EQ(toFile.status, 1);
  std::string wave = ReadFileBytes(dir.file("out.wav"));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_EQ(robust::WaveFrames(wave), robust::kSmallStreamSamples);

  const RunResult redirected = RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" a.zrq missing.zrq a.zrq - > piped.wav", ZORVEX_BINARY}, "", dir.path());
  EXPECT_EQ(redirected.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.file("piped.wav")), wave);
}

// --test on a stream that stalls: the signal ends the run at once, the
// inputs before have their lines, the one cut short has none, and the run
// says why it stopped.
TEST(Interruption, TestModeEndsWithoutAVerdictForTheStreamCutShort) {
  TempDir dir;
  const std::string stream = LongStream();
  WriteFileBytes(dir.file("long.zrq"), stream);
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(ZORVEX_BINARY, ZORVEX_BINARY, "--test", "long.zrq", "-", "long.zrq", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Half the stream, and the pipe stays open: the check waits for the rest.
  ASSERT_EQ(write(in[1], stream.data(), stream.size() / 2), ssize_t(stream.size() / 2));
  std::string lines;
  char buf[4096];
  while (lines.find('\n') == std::string::npos) {
    const ssize_t r = read(out[0], buf, sizeof buf);
    if (r <= 0) break;
    lines.append(buf, size_t(r));
  }
  EXPECT_EQ(lines, "long.zrq: ok\n");
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) lines.append(buf, size_t(r));
  std::string text;
  for (ssize_t r; (r = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(r));
  close(out[0]);
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_EQ(lines, "long.zrq: ok\n");
  EXPECT_EQ(text, "\r\nzorvex: interrupted\r\n");
}

}  // namespace
