// SPDX-License-Identifier: BSD-3-Clause
// The exit status tells a script whether everything was decoded:
//   0  every input decoded completely and every byte written
//   1  usage text, a switch without its value or with a refused value, an
//      input that cannot be opened, a switch as the last argument
//   2  the run went through its arguments, but an input was rejected, broken
//      or truncated, or an output refused a write or would have overwritten
//      an earlier one
//   3  an output cannot be created, or it is one of the inputs
// (128 + the signal's number after SIGINT, SIGTERM or SIGHUP: see the
// interruption tests.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

std::string GoodStream() {
  zrq::StreamParams p;
  p.headerMaxBand = 8;
  p.lastFrameSamples = 700;
  return zrq::WriteStream(p, std::vector<zrq::FrameData>(4));
}

// A working directory with a good stream, a rejected one (empty), one whose
// second frame has a wrong length field, one cut short, and two folders that
// hold streams of the same name.
struct Inputs {
  TempDir dir;
  Inputs() {
    const std::string good = GoodStream();
    WriteFileBytes(dir.file("good.zrq"), good);
    WriteFileBytes(dir.file("empty.zrq"), "");
    zrq::StreamParams p;
    p.headerMaxBand = 8;
    p.lengthFieldDelta = {{1, 3}};
    WriteFileBytes(dir.file("broken.zrq"), zrq::WriteStream(p, std::vector<zrq::FrameData>(4)));
    WriteFileBytes(dir.file("cut.zrq"), good.substr(0, good.size() - 8));
    for (const char* d : {"x", "y", "out"}) std::filesystem::create_directory(dir.file(d));
    WriteFileBytes(dir.file("x/same.zrq"), good);
    WriteFileBytes(dir.file("y/same.zrq"), good);
    WriteFileBytes(dir.file("in.wav"), "not to be overwritten");
  }
};

TEST(ExitStatus, TellsWhetherEverythingWasDecoded) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"good.zrq", "good.zrq", "out.wav"}, 0},
      {{"good.zrq", "out"}, 0},
      {{}, 1},
      {{"missing.zrq", "out.wav"}, 1},
      {{"good.zrq", "--start"}, 1},
      {{"good.zrq", "--dur", "out.wav"}, 1},
      {{"--bits", "40", "good.zrq", "out.wav"}, 1},
      {{"good.zrq", "empty.zrq", "out.wav"}, 2},
      {{"broken.zrq", "good.zrq", "out.wav"}, 2},
      {{"good.zrq", "cut.zrq", "out"}, 2},
#ifndef _WIN32
      {{"good.zrq", "/dev/full"}, 2},  // Windows has no full device
#endif
      {{"x/same.zrq", "y/same.zrq", "out"}, 2},
      {{"good.zrq", "nodir/out.wav"}, 3},
      {{"good.zrq", "in.wav", "in.wav"}, 3},
  };
  for (const auto& c : cases) {
    std::string line = "zorvex";
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    Inputs in;
    EXPECT_EQ(RunZorvexBinary(c.args, "", in.dir.path()).status, c.status);
  }
}

// "zorvex *.zrq out && rm *.zrq" never deletes a source whose output is
// incomplete.
TEST(ExitStatus, ScriptThatDeletesDecodedSourcesKeepsThemWhenOneIsIncomplete) {
  Inputs in;
#ifdef _WIN32
  // What "&&" means, in the form that Wine's cmd.exe also reads right (its
  // "&&" runs the second command whatever the first's status).
  const RunResult r = RunCmd(
      "\"" + WindowsPath(ZORVEX_BINARY) + "\" good.zrq cut.zrq out & if not errorlevel 1 del good.zrq cut.zrq",
      in.dir.path());
#else
  const RunResult r = RunProgram("/bin/sh", {"-c", "\"$0\" good.zrq cut.zrq out && rm good.zrq cut.zrq", ZORVEX_BINARY},
                                 "", in.dir.path());
#endif
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(std::filesystem::exists(in.dir.file("out/good.zrq.wav")));
  EXPECT_TRUE(std::filesystem::exists(in.dir.file("good.zrq")));
  EXPECT_TRUE(std::filesystem::exists(in.dir.file("cut.zrq")));
}

}  // namespace
