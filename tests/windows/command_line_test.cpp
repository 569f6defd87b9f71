// SPDX-License-Identifier: BSD-3-Clause
// What the command line does as a Windows console program: wildcards that
// the C runtime expands, names taken after the last '\' or '/', UTF-8 names
// that reach the wide-character file calls, and standard streams that carry
// bytes as they are, through pipes and cmd.exe's redirections alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "signals.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

const std::string kCafe = "Caf\xC3\xA9 \xE2\x80\x93 \xC3\x9C.zrq";  // "Café – Ü.zrq"

// A short music-like stream of the version, made by the encoder.
std::string Stream(int version, uint32_t seed = 11) {
  const zrq::StereoSignal signal = zrq::MakeMusicLike(30000, seed);
  zrq::PcmEncodeOptions options;
  options.version = version;
  options.snrDb = 30.0;
  options.bitrate = version < 7 ? 64 : 0;
  options.headerMaxBand = version < 7 ? 0 : 20;
  return zrq::EncodePcm(signal.left, signal.right, options);
}

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FilePath(path))) names.insert(NameText(entry.path().filename()));
  return names;
}

// The streams of a folder: their names and bytes (three versions).
struct Streams {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"a.zrq", Stream(7)}, {"b.zrq", Stream(6)}, {kCafe, Stream(5)}};
  Streams() {
    for (const auto& [name, bytes] : files) WriteFileBytes(dir.file(name), bytes);
    WriteFileBytes(dir.file("notes.txt"), "not a stream");
    fs::create_directory(dir.file("out"));
  }
  // What the program writes for the stream alone, into one file.
  std::string Alone(const std::string& name) const {
    const RunResult r = RunZorvexBinary({name, "alone.wav"}, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFileBytes(dir.file("alone.wav"));
  }
};

// "/?" as the first argument asks for the usage text, as it does of Windows'
// own programs, from cmd.exe too, whatever follows; nothing is created.
// Dropping a file onto the program runs it with that file alone, which gets
// the usage text as well and stays as it was.
TEST(Help, SlashQuestionMarkAndAFileDroppedOntoTheProgramGiveTheUsage) {
  Streams s;
  const RunResult usage = RunZorvexBinary({}, "", s.dir.path());
  ASSERT_EQ(usage.status, 1);
  ASSERT_NE(usage.err.find("\r\nusage:\r\n"), std::string::npos) << usage.err;
  const std::string program = "\"" + WindowsPath(ZORVEX_BINARY) + "\"";
  const std::set<std::string> before = Entries(s.dir.path());
  for (const RunResult& r : {RunZorvexBinary({"/?"}, "", s.dir.path()), RunZorvexBinary({"/?", "a.zrq", "x.wav"}, "", s.dir.path()),
                             RunCmd(program + " /?", s.dir.path()), RunCmd(program + " /? a.zrq x.wav", s.dir.path()),
                             RunZorvexBinary({s.dir.file("notes.txt")}, "", s.dir.path())}) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Entries(s.dir.path()), before);
  EXPECT_EQ(ReadFileBytes(s.dir.file("notes.txt")), "not a stream");
}

// The program is given "*.zrq" as it stands (no shell expands it), and the
// C runtime's start-up turns it into the names of the matches.
TEST(Wildcards, ExpandToEveryMatchAsInOtherConsolePrograms) {
  Streams s;
  const RunResult r = RunZorvexBinary({"*.zrq", "out"}, "", s.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected;
  for (const auto& [name, bytes] : s.files) {
    expected.insert(name + ".wav");
    EXPECT_NE(r.err.find("\r\ndecoding of file '" + name + "'\r\n         to file 'out\\" + name + ".wav'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(s.dir.file("out/" + name + ".wav")), s.Alone(name)) << name;
  }
  EXPECT_EQ(Entries(s.dir.file("out")), expected);
}

// As typed at cmd.exe's prompt, which passes the pattern on: the same.
TEST(Wildcards, ExpandTheSameFromCmd) {
  Streams s;
  const RunResult r = RunCmd("\"" + WindowsPath(ZORVEX_BINARY) + "\" --quiet *.zrq out", s.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected;
  for (const auto& [name, bytes] : s.files) expected.insert(name + ".wav");
  EXPECT_EQ(Entries(s.dir.file("out")), expected);
}

// A pattern with a folder keeps the folder in each name it gives; one that
// matches nothing stays as it is and names no file.
TEST(Wildcards, KeepTheFolderAndLeaveAPatternWithoutMatchAsItIs) {
  Streams s;
  fs::create_directory(s.dir.file("sub"));
  WriteFileBytes(s.dir.file("sub/c.zrq"), Stream(7));
  RunResult r = RunZorvexBinary({"sub\\*.zrq", "out"}, "", s.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\r\ndecoding of file 'sub\\c.zrq'\r\n         to file 'out\\c.zrq.wav'"), std::string::npos)
      << r.err;
  EXPECT_EQ(Entries(s.dir.file("out")), std::set<std::string>{"c.zrq.wav"});

  r = RunZorvexBinary({"none*.zrq", "out"}, "", s.dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\r\nzorvex: Can't open input file 'none*.zrq': No such file or directory\r\n"),
            std::string::npos)
      << r.err;
}

// A pattern that matches nothing names no file, whichever of '*' and '?' it
// has and wherever: the open fails as a missing file's, in the decode's
// message and in the lines of --test and --info.
TEST(Wildcards, APatternWithoutMatchIsNoSuchFile) {
  Streams s;
  for (const std::string pattern : {"none*.zrq", "c?.zrq", "sub\\*.zrq", "*.none", "nowhere\\*\\x.zrq"}) {
    const RunResult decode = RunZorvexBinary({pattern, "x.wav"}, "", s.dir.path());
    EXPECT_EQ(decode.status, 1) << pattern;
    EXPECT_NE(decode.err.find("zorvex: Can't open input file '" + pattern + "': No such file or directory\r\n"),
              std::string::npos)
        << pattern << ": " << decode.err;
    const RunResult test = RunZorvexBinary({"--test", pattern}, "", s.dir.path());
    EXPECT_EQ(test.status, 2) << pattern;
    EXPECT_EQ(test.out, pattern + ": cannot open: No such file or directory\n") << pattern;
    const RunResult info = RunZorvexBinary({"--info", pattern}, "", s.dir.path());
    EXPECT_EQ(info.status, 2) << pattern;
    EXPECT_NE(info.out.find("\"error\":\"cannot open: No such file or directory\"}\n"), std::string::npos)
        << pattern << ": " << info.out;
  }
  EXPECT_FALSE(fs::exists(s.dir.file("x.wav")));
}

// A directory output takes the input's name after its last '\' or '/',
// whichever of the two the path was written with.
TEST(DirectoryOutput, TakesTheNameAfterTheLastSeparatorOfEitherKind) {
  Streams s;
  fs::create_directories(s.dir.file("music/disc 1"));
  WriteFileBytes(s.dir.file("music/disc 1/x.zrq"), Stream(7));
  WriteFileBytes(s.dir.file("music/y.zrq"), Stream(6));
  const RunResult r =
      RunZorvexBinary({"music\\disc 1\\x.zrq", "music/y.zrq", "music\\disc 1/x.zrq", "out"}, "", s.dir.path());
  // The third input names the first input's output again: skipped, status 2.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("to file 'out\\x.zrq.wav'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("to file 'out\\y.zrq.wav'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zorvex: Output file 'out\\x.zrq.wav' was already written in this run"), std::string::npos)
      << r.err;
  EXPECT_EQ(Entries(s.dir.file("out")), (std::set<std::string>{"x.zrq.wav", "y.zrq.wav"}));
}

// A stream made to hold the bytes a text-mode stream would change: ^Z, which
// ends text input, and CR LF and lone LF, which text output and input
// rewrite. It decodes from "-" as from the file, and "-" as the output gives
// the file's bytes, through a pipe and through cmd.exe's redirections.
TEST(StandardStreams, CarryTheBytesAsTheyAre) {
  Streams s;
  std::string stream;
  for (int version = 7; version >= 4 && stream.empty(); --version) {
    const std::string candidate = Stream(version);
    if (candidate.find('\x1A') != std::string::npos && candidate.find('\n') != std::string::npos) stream = candidate;
  }
  ASSERT_FALSE(stream.empty()) << "no stream holds ^Z and LF";
  WriteFileBytes(s.dir.file("in.zrq"), stream);
  const RunResult file = RunZorvexBinary({"in.zrq", "file.wav"}, "", s.dir.path());
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string wanted = ReadFileBytes(s.dir.file("file.wav"));
  ASSERT_NE(wanted.find('\n'), std::string::npos) << "the output should hold LF bytes";

  const RunResult piped = RunZorvexBinary({"-", "-"}, stream, s.dir.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  // A pipe keeps the provisional header; the words follow it.
  ASSERT_EQ(piped.out.size(), wanted.size());
  EXPECT_TRUE(piped.out.compare(44, std::string::npos, wanted, 44) == 0) << "the words through pipes differ";

  const RunResult redirected =
      RunCmd("\"" + WindowsPath(ZORVEX_BINARY) + "\" - - < in.zrq > redirected.wav", s.dir.path());
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_TRUE(ReadFileBytes(s.dir.file("redirected.wav")) == wanted) << "a redirected file holds other bytes";
}

}  // namespace
