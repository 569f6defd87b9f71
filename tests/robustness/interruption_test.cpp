// SPDX-License-Identifier: BSD-3-Clause
// A run that ends early leaves a valid output: on SIGINT, SIGTERM and SIGHUP
// the output being written gets its final header with the sample frames
// written so far, and the process ends with status 128 + the signal's number.
//
// The input comes through a pipe that holds only the first part of a long
// stream and stays open, so that the program is still at work, waiting for
// the rest, whenever the signal arrives.
//
// On Windows the requests are Ctrl-C and Ctrl-Break, which end the run as
// SIGINT does (status 130); the test shares its console with the program to
// send them. Windows has no SIGTERM or SIGHUP to send.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "stream_writer.h"
#include "support/noise_stream.h"
#include "support/run_binary.h"
#include "support/test_text.h"

namespace {

#ifdef _WIN32
// What Windows can send: Ctrl-C, and Ctrl-Break where the system generates
// it (Wine does not).
constexpr int kKill = 9;
constexpr int kEndRequest = SIGINT;
bool CanSend(int sig) {
  if (!AttachTestConsole()) return false;
  return sig == SIGINT || (sig == SIGBREAK && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
}
// Both end the run as SIGINT does.
int StatusAfter(int) { return 128 + SIGINT; }
#else
constexpr int kKill = SIGKILL;
constexpr int kEndRequest = SIGTERM;
bool CanSend(int) { return true; }
int StatusAfter(int sig) { return 128 + sig; }
#endif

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

// When the signal is sent: once the output file holds samples, once the
// console shows the first progress line (which follows the first frame), or
// once samples have come through the pipe on standard output.
enum class SignalWhen { OutputHasSamples, FirstFrameDecoded, PipeHasSamples };

struct Interrupted {
  bool ready = false;  // the program got as far as `when` asks, and had the signal then
  RunResult run;       // how it ended, with standard output when the output is "-"
};

// Starts zorvex with args in dir, feeds the first `fed` bytes of stream to its
// standard input and keeps the pipe open; when it is ready as `when` says,
// sends the signal and waits for the program to end. A program that ends
// before it is ready, or is not ready in 30 s, gets no signal but is killed:
// `ready` says so.
Interrupted InterruptWhileDecoding(const std::vector<std::string>& args, const TempDir& dir,
                                   const std::string& stream, size_t fed, const std::string& output,
                                   int sig, SignalWhen when = SignalWhen::OutputHasSamples) {
  Child child({.program = ZORVEX_BINARY, .args = args, .cwd = dir.path(),
               .out = output == "-" ? kPiped : kNullDevice});
  child.Write(std::string_view(stream).substr(0, fed));
  // Samples behind the header, or a frame decoded, show that the signal
  // handlers are in place.
  auto ready = [&] {
    switch (when) {
      case SignalWhen::OutputHasSamples: return FileSize(dir.file(output)) > 44;
      case SignalWhen::FirstFrameDecoded: return child.Err().find("\rFrame ") != std::string::npos;
      case SignalWhen::PipeHasSamples: return child.Out().size() > 44;
    }
    return false;
  };
  Interrupted r;
  r.ready = child.WaitUntil(ready);
  child.Signal(r.ready ? sig : kKill);
  r.run = child.Wait(std::chrono::seconds(60));
  return r;
}

// The console's last line, the progress line, gets its line end, and the
// run says why it stopped; no other message comes.
bool EndsWithInterruption(const std::string& err) {
  const std::string end = "%)\r\nzorvex: interrupted\r\n";
  return err.size() >= end.size() && err.compare(err.size() - end.size(), end.size(), end) == 0 &&
         CountOf(err, "zorvex: ") == 1;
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
  if (!CanSend(c.sig)) GTEST_SKIP() << "this system cannot send " << c.name;
  TempDir dir;
  const std::string stream = LongStream();
  WriteFileBytes(dir.file("long.zrq"), stream);
  const RunResult whole = RunZorvexBinary({"long.zrq", "whole.wav"}, "", dir.path());
  ASSERT_EQ(whole.status, 0);
  const std::string reference = ReadFileBytes(dir.file("whole.wav"));

  std::string output = "out.wav";
  std::vector<std::string> args = {"-", output};
  if (c.directory) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("out")));
    output = "out/-.wav";
    args = {"-", "out"};
  }
  const Interrupted r = InterruptWhileDecoding(args, dir, stream, stream.size() / 3, output, c.sig);
  ASSERT_TRUE(r.ready) << "no samples reached " << output << "; console text:\n" << r.run.err;
  const RunResult& run = r.run;
  EXPECT_EQ(run.status, StatusAfter(c.sig)) << run.err;
  const std::string wave = ReadFileBytes(dir.file(output));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_GT(robust::WaveFrames(wave), 0u);
  EXPECT_LT(wave.size(), reference.size());
  EXPECT_TRUE(reference.compare(44, wave.size() - 44, wave, 44) == 0) << "not the start of the whole decode";
  EXPECT_TRUE(EndsWithInterruption(run.err)) << run.err;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Signals, Interruption,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT, false}, SignalCase{"CtrlBreak", SIGBREAK, false},
                                           SignalCase{"CtrlC_Directory", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Signals, Interruption,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, false}, SignalCase{"SIGTERM", SIGTERM, false},
                                           SignalCase{"SIGHUP", SIGHUP, false},
                                           SignalCase{"SIGTERM_Directory", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// The signal comes while the input stalls after its first 64 KiB, a few
// frames that make less output than the command line collects for one
// write: those frames still reach the file, behind a header that counts them.
TEST(Interruption, FramesNotYetWrittenReachTheFileBeforeItsHeader) {
  if (!CanSend(kEndRequest)) GTEST_SKIP() << "this system cannot send the request";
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
  const Interrupted r =
      InterruptWhileDecoding(args, dir, stream, 64 * 1024, "out.wav", kEndRequest, SignalWhen::FirstFrameDecoded);
  ASSERT_TRUE(r.ready) << "no frame was decoded; console text:\n" << r.run.err;
  const RunResult& run = r.run;
  EXPECT_EQ(run.status, StatusAfter(kEndRequest)) << run.err;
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

// Standard output a pipe: after the signal nothing more goes to it, not even
// the frames decoded but not yet written, since its reader may have stopped;
// the run ends with 128 + the signal's number all the same and says why. The
// first cases stall before a whole buffer is decoded (as the test above
// shows with a file), so the pipe gets nothing at all: the header waits for
// the first samples. The last one sends the signal once samples went out,
// which stay the start of the decode.
TEST(Interruption, NothingMoreGoesToAPipeAfterTheSignal) {
  if (!CanSend(SIGINT)) GTEST_SKIP() << "this system cannot send SIGINT";
  TempDir dir;
  const std::string wide = WideStream(), longStream = LongStream();
  WriteFileBytes(dir.file("wide.zrq"), wide);
  WriteFileBytes(dir.file("long.zrq"), longStream);
  const std::vector<std::string> packed = {"--bits", "16", "--pack"};
  const struct {
    const char* what;
    int sig;
    const std::string* stream;
    const char* file;
    std::vector<std::string> switches;
    size_t fed;
    SignalWhen when;
    bool nothing;
  } cases[] = {
#ifdef _WIN32
      {"Ctrl-C, frames decoded, none written", SIGINT, &wide, "wide.zrq", packed, 64 * 1024,
       SignalWhen::FirstFrameDecoded, true},
      {"Ctrl-C, samples in the pipe", SIGINT, &longStream, "long.zrq", {}, longStream.size() / 3,
       SignalWhen::PipeHasSamples, false},
#else
      {"SIGINT, frames decoded, none written", SIGINT, &wide, "wide.zrq", packed, 64 * 1024,
       SignalWhen::FirstFrameDecoded, true},
      {"SIGTERM, frames decoded, none written", SIGTERM, &wide, "wide.zrq", packed, 64 * 1024,
       SignalWhen::FirstFrameDecoded, true},
      {"SIGHUP, frames decoded, none written", SIGHUP, &wide, "wide.zrq", packed, 64 * 1024,
       SignalWhen::FirstFrameDecoded, true},
      {"SIGTERM, samples in the pipe", SIGTERM, &longStream, "long.zrq", {}, longStream.size() / 3,
       SignalWhen::PipeHasSamples, false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {c.file, "-"});
    const RunResult whole = RunZorvexBinary(args, "", dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_TRUE(robust::PipedWaveIsWhole(whole.out.substr(0, 44)));

    args = c.switches;
    args.insert(args.end(), {"-", "-"});
    const Interrupted r = InterruptWhileDecoding(args, dir, *c.stream, c.fed, "-", c.sig, c.when);
    ASSERT_TRUE(r.ready) << "not ready for the signal; console text:\n" << r.run.err;
    EXPECT_EQ(r.run.status, StatusAfter(c.sig)) << r.run.err;
    EXPECT_TRUE(EndsWithInterruption(r.run.err)) << r.run.err;
    const std::string& piped = r.run.out;
    if (c.nothing) {
      EXPECT_EQ(piped, "") << piped.size() << " bytes reached the pipe";
    } else {
      EXPECT_GT(piped.size(), 44u);
      EXPECT_LT(piped.size(), whole.out.size());
      EXPECT_TRUE(whole.out.compare(0, piped.size(), piped) == 0) << "not the start of the whole decode";
    }
  }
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

#ifdef _WIN32
  const RunResult redirected =
      RunCmd("\"" + WindowsPath(ZORVEX_BINARY) + "\" a.zrq missing.zrq a.zrq - > piped.wav", dir.path());
#else
  const RunResult redirected = RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" a.zrq missing.zrq a.zrq - > piped.wav", ZORVEX_BINARY}, "", dir.path());
#endif
  EXPECT_EQ(redirected.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.file("piped.wav")), wave);
}

// --test on a stream that stalls: the signal ends the run at once, the
// inputs before have their lines, the one cut short has none, and the run
// says why it stopped.
TEST(Interruption, TestModeEndsWithoutAVerdictForTheStreamCutShort) {
  if (!CanSend(SIGINT)) GTEST_SKIP() << "this system cannot send SIGINT";
  TempDir dir;
  const std::string stream = LongStream();
  WriteFileBytes(dir.file("long.zrq"), stream);
  Child child({.program = ZORVEX_BINARY, .args = {"--test", "long.zrq", "-", "long.zrq"}, .cwd = dir.path()});
  // Half the stream, and the pipe stays open: the check waits for the rest.
  ASSERT_TRUE(child.Write(std::string_view(stream).substr(0, stream.size() / 2)));
  const bool firstLine = child.WaitUntil([&] { return child.Out().find('\n') != std::string::npos; });
  EXPECT_EQ(child.Out(), "long.zrq: ok\n");
  child.Signal(firstLine ? SIGINT : kKill);
  const RunResult run = child.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(firstLine) << "the first input got no line; console text:\n" << run.err;
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.out, "long.zrq: ok\n");
  EXPECT_EQ(run.err, "\r\nzorvex: interrupted\r\n");
}

}  // namespace
