// SPDX-License-Identifier: BSD-3-Clause
// The command line and the batch driver, through the real binary. The inputs
// are streams without a frame, which decode completely to no sample: every
// output byte here comes from the front end and the container writers (an
// output with no sample is a header alone), and the stream decoder's lines
// are taken out of the console text. Empty files stand for inputs that are
// rejected, which write nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"
#include "support/run_binary.h"
#include "support/test_files.h"
#include "support/test_text.h"

namespace {

namespace fs = std::filesystem;

const std::string kRejectEmpty = "\r\nzorvex: Invalid Bitstream or unknown StreamVersion (0)\r\n\r\n";
// An SV7 stream that holds no frame.
const std::string kNoFrames = zrq::WriteStream({}, {});
const std::string kAbsent = "<no such file>";
// A file that is rejected like an empty one (stream version 0), but is not empty.
const std::string kRejectedInput = std::string(8, '\0') + "an input";
const std::string kOldOutput = "an older output";

const std::string kWaveProvisional =
    Hex("52 49 46 46 00 FF FF FF 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
        "20 62 05 00 08 00 20 00 64 61 74 61 00 FF FF FF");
const std::string kWaveEmpty =
    Hex("52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
        "20 62 05 00 08 00 20 00 64 61 74 61 00 00 00 00");
const std::string kAiffProvisional =
    Hex("46 4F 52 4D FF FF FF 00 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 02 FF FF FF FF 00 20 "
        "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 FF FF FF 00 00 00 00 00 00 00 00 00");
const std::string kAiffEmpty =
    Hex("46 4F 52 4D 00 00 00 2E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 02 00 00 00 00 00 20 "
        "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 00 00 00 08 00 00 00 00 00 00 00 00");

std::string Decoding(const std::string& name) { return "\r\ndecoding of file '" + name + "'\r\n"; }
const std::string kDecodingStdin = "\r\ndecoding of <stdin>\r\n";
std::string ToFile(const std::string& name) { return "         to file '" + name + "' (32 Bit)\r\n"; }
const std::string kToStdout = "         to <stdout> (32 Bit)\r\n";
std::string CantOpen(const std::string& name, int error, const std::string& note = "") {
  return "\r\nzorvex: Can't open input file '" + name + "': " + strerror(error) + note + "\r\n";
}
// What the message adds for a missing input whose name starts with "--".
const std::string kNoSwitch = " (no switch has this name)";
const std::string kFirstOnly = " (a switch only as the first argument)";
std::string CantCreate(const std::string& name, int error) {
  return "\r\nzorvex: Can't create output file '" + name + "': " + strerror(error) + "\r\n";
}
// A directory output's name as the program builds it: the folder and the
// file name joined by the system's separator (the last '/' of path).
std::string Joined(std::string path) {
  path[path.rfind('/')] = kDirectorySeparator;
  return path;
}
std::string Missing(const std::string& name) { return "\r\nzorvex: " + name + " x?\r\n\r\n"; }

// The front end's own text: standard error without what the stream decoder
// says of the inputs (the lines of a stream without frames, the verdict on
// an empty one).
std::string FrontEndText(std::string err) {
  static const std::regex kNoFrameLines(
      "\r\n +0\\.0 kbps, 0 Frames, +0:00\\.00, StreamVersion 7, Profile n\\.a\\.\r\n\r\n"
      "\r +0 Frames +0:00\\.00 \\(runtime: [0-9.]+ s  speed: [0-9.]+x\\)\r\n");
  err = std::regex_replace(err, kNoFrameLines, "");
  for (size_t at; (at = err.find(kRejectEmpty)) != std::string::npos;) err.erase(at, kRejectEmpty.size());
  return err;
}

// A working directory with inputs without frames a.zrq, b.zrq, c.zrq,
// sub/song.zrq, x/a.zrq, UP.ZRQ, mixed.zR7 and one named "--s", an empty
// input bad.zrq, an old output old.wav, an output directory d, a directory
// e in which b's output name is taken by a directory, and a directory f that
// holds a file named as a's output.
struct Workspace {
  TempDir dir;
  Workspace() {
    for (const char* name : {"a.zrq", "b.zrq", "c.zrq", "UP.ZRQ", "mixed.zR7", "--s"})
      WriteFileBytes(dir.file(name), kNoFrames);
    WriteFileBytes(dir.file("bad.zrq"), "");
    WriteFileBytes(dir.file("old.wav"), kOldOutput);
    fs::create_directories(dir.file("sub"));
    WriteFileBytes(dir.file("sub/song.zrq"), kNoFrames);
    fs::create_directories(dir.file("x"));
    WriteFileBytes(dir.file("x/a.zrq"), kNoFrames);
    fs::create_directories(dir.file("d"));
    fs::create_directories(dir.file("e/b.zrq.wav"));
    fs::create_directories(dir.file("f"));
    WriteFileBytes(dir.file("f/a.zrq.wav"), kRejectedInput);
  }
  std::string Contents(const std::string& name) const {
    return fs::exists(dir.file(name)) ? ReadFileBytes(dir.file(name)) : kAbsent;
  }
};

using FileList = std::vector<std::pair<std::string, std::string>>;  // name, bytes

struct Case {
  Case(std::vector<std::string> a, std::string t, int s, std::string o, FileList f = {})
      : args(std::move(a)), text(std::move(t)), status(s), out(std::move(o)), files(std::move(f)) {}
  std::vector<std::string> args;
  std::string text;  // after the banner
  int status;
  std::string out;   // standard output
  FileList files;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line = "zorvex";
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    Workspace ws;
    const RunResult r = RunZorvexBinary(c.args, "", ws.dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(FrontEndText(r.err), kBanner + c.text);
    EXPECT_EQ(r.out, c.out);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(ws.Contents(name), bytes) << name;
  }
}

// Where the README shows the examples of the usage text, and its example of
// 16-bit files for a CD: Windows has its own, written as cmd takes them.
#ifdef _WIN32
const char* const kReadmeExamples = "The usage text's examples on Windows";
const char* const kCdExample = "  zorvex --bits 16 --pack *.zrq C:\\Music\\ForCD\r\n";
#else
const char* const kReadmeExamples = "## Examples\n\n";
const char* const kCdExample = "  zorvex --bits 16 --pack *.zrq . && cdrecord -v -audio *.wav\r\n";
#endif

TEST(CommandLine, HelpRequestInFirstPlacePrintsOnlyTheUsage) {
  const std::string fixedPart =
      kBanner + "\r\nusage:\r\n"
      "  zorvex [switches] <Input_File> <Output_File>\r\n"
      "  zorvex [switches] <List_of_Input_Files> <Output_File>\r\n"
      "  zorvex [switches] <List_of_Input_Files> <Output_Directory>\r\n\r\nswitches:\r\n"
      "  --start x   start decoding at x sec (x>0) or at |x|% of the file (x<0)\r\n"
      "  --dur x     decode a sequence of x sec duration\r\n"
      "  --clip      activate clipping prevention\r\n"
      "  --noclip    deactivate clipping prevention (dflt)\r\n"
      "  --scale x   additional scale signal by x\r\n"
      "  --wav       write Microsoft's WAVE file (dflt)\r\n"
      "  --aiff      write Apple's AIFF file\r\n"
      "  --raw       write RAW file in native byte order\r\n"
      "  --raw-le    write RAW file in little endian byte order\r\n"
      "  --raw-be    write RAW file in big endian byte order\r\n"
      "  --bits x    output with x bits (dflt: 24)\r\n"
      "  --dither x  dithering factor (dflt: 1.25 if no shaping, useful 0.0-1.7)\r\n"
      "  --shape     enable noise shaping (dflt: no)\r\n"
      "  --pack      write words of the output word length: 16, 24 or 32 bit\r\n"
      "  --nopack    write 32 bit words (dflt)\r\n"
      "  --quiet     show nothing but error messages\r\n"
      "  --version   show the version and exit (as the first argument)\r\n"
      "  --test      check the inputs completely, write nothing (as the first argument)\r\n"
      "  --info      show each input's facts as a line of JSON (as the first argument)\r\n\r\nspecial files:\r\n"
      "  -           standard input or standard output\r\n\r\nexamples:\r\n";
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"-h"}, {"-?"}, {"--help"}, {"-h", "a.zrq", "out.wav"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(args.empty() ? std::string("no argument") : args[0]);
    Workspace ws;
    const RunResult r = RunZorvexBinary(args, "", ws.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.substr(0, fixedPart.size()), fixedPart);
    // Four example lines, each a command line of this program that the
    // README's examples for the system show too (which have been tried: a
    // CD takes 16-bit words, so the CD example packs them).
    const std::string readme = ReadFileBytes(std::string(ZORVEX_SOURCE_DIR) + "/README.md");
    const size_t examplesAt = readme.find(kReadmeExamples);
    ASSERT_NE(examplesAt, std::string::npos);
    const size_t blockAt = readme.find("```\n", examplesAt);
    ASSERT_NE(blockAt, std::string::npos);
    const std::string readmeExamples = readme.substr(blockAt, readme.find("```\n", blockAt + 4) - blockAt);
    const std::string examples = r.err.substr(fixedPart.size());
    size_t lines = 0;
    for (size_t at = 0; at < examples.size(); ++lines) {
      const size_t end = examples.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string example = examples.substr(at, end - at);
      EXPECT_EQ(example.compare(0, 9, "  zorvex "), 0) << example;
      EXPECT_NE(readmeExamples.find("\n" + example.substr(2) + "\n"), std::string::npos) << example;
      at = end + 2;
    }
    EXPECT_EQ(lines, 4u);
    EXPECT_NE(examples.find(kCdExample), std::string::npos);
    EXPECT_EQ(ws.Contents("out.wav"), kAbsent);
  }
}

TEST(CommandLine, FailuresEndTheRunWithTheirMessageAndStatus) {
  RunCases({
      // An early end still leaves the output with its final header.
      {{"a.zrq", "--bits", "out.wav"},
       Decoding("a.zrq") + ToFile("out.wav") + Missing("--bits"), 1, "", {{"out.wav", kWaveEmpty}}},
      // An end before any input makes no output.
      {{"--st", "out.wav"}, Missing("--start"), 1, "", {{"out.wav", kAbsent}}},
      {{"--dur", "out.wav"}, Missing("--duration"), 1, "", {{"out.wav", kAbsent}}},
      {{"--scal", "out.wav"}, Missing("--scale"), 1, "", {{"out.wav", kAbsent}}},
      {{"--bi", "out.wav"}, Missing("--bits"), 1, "", {{"out.wav", kAbsent}}},
      {{"--dithering", "old.wav"}, Missing("--dither"), 1, "", {{"old.wav", kOldOutput}}},
      // The output argument is no value for a switch.
      {{"--start", "-"}, Missing("--start"), 1, ""},
      {{"missing.zrq", "a.zrq", "out.wav"}, CantOpen("missing.zrq", ENOENT), 1, "", {{"out.wav", kAbsent}}},
      {{"a.zrq", "--help", "out.wav"},
       Decoding("a.zrq") + ToFile("out.wav") + CantOpen("--help", ENOENT, kFirstOnly), 1, "",
       {{"out.wav", kWaveEmpty}}},
      {{"a.zrq", "missing.zrq", "-"},
       Decoding("a.zrq") + kToStdout + CantOpen("missing.zrq", ENOENT), 1, kWaveProvisional},
      // A directory holds no stream: it cannot be opened as an input.
      {{"sub", "a.zrq", "out.wav"}, CantOpen("sub", EISDIR), 1, "", {{"out.wav", kAbsent}}},
      {{"a.zrq", "sub/", "b.zrq", "out.wav"},
       Decoding("a.zrq") + ToFile("out.wav") + CantOpen("sub/", EISDIR), 1, "", {{"out.wav", kWaveEmpty}}},
      {{"a.zrq", ".", "-"}, Decoding("a.zrq") + kToStdout + CantOpen(".", EISDIR), 1, kWaveProvisional},
      // An output that cannot be made is reported before any input is read.
      {{"a.zrq", "nodir/out.wav"}, CantCreate("nodir/out.wav", ENOENT), 3, ""},
      {{"missing.zrq", "nodir/out.wav"}, CantCreate("nodir/out.wav", ENOENT), 3, ""},
#ifndef _WIN32
      {{"a.zrq", "old.wav/"}, CantCreate("old.wav/", ENOTDIR), 3, "", {{"old.wav", kOldOutput}}},
#endif
      {{"a.zrq", "b.zrq", "c.zrq", "e"},
       Decoding("a.zrq") + ToFile(Joined("e/a.zrq.wav")) + Decoding("b.zrq") + CantCreate(Joined("e/b.zrq.wav"), EISDIR), 3, "",
       {{"e/a.zrq.wav", kWaveEmpty}, {"e/c.zrq.wav", kAbsent}}},
  });
}

// A missing input named like a switch is most likely a mistyped switch: the
// message says that no switch has this name. An existing file of that name
// is an input like any other, and a name that does not start with "--" gets
// the plain message.
TEST(CommandLine, MissingInputNamedLikeASwitchIsNoSwitch) {
  RunCases({
      {{"--bogus", "a.zrq", "out.wav"}, CantOpen("--bogus", ENOENT, kNoSwitch), 1, "", {{"out.wav", kAbsent}}},
      {{"a.zrq", "--verbose", "out.wav"},
       Decoding("a.zrq") + ToFile("out.wav") + CantOpen("--verbose", ENOENT, kNoSwitch), 1, "",
       {{"out.wav", kWaveEmpty}}},
      {{"--", "out.wav"}, CantOpen("--", ENOENT, kNoSwitch), 1, "", {{"out.wav", kAbsent}}},
      {{"--s", "out.wav"}, Decoding("--s") + ToFile("out.wav"), 0, "", {{"out.wav", kWaveEmpty}}},
      {{"a.zrq", "--version", "-"}, Decoding("a.zrq") + kToStdout + CantOpen("--version", ENOENT, kFirstOnly), 1,
       kWaveProvisional},
      {{"-x", "out.wav"}, CantOpen("-x", ENOENT), 1, "", {{"out.wav", kAbsent}}},
      {{"--x/a.zrq", "out.wav"}, CantOpen("--x/a.zrq", ENOENT, kNoSwitch), 1, "", {{"out.wav", kAbsent}}},
      // "--" further on in a name makes it no switch's name.
      {{"sub/--x", "out.wav"}, CantOpen("sub/--x", ENOENT), 1, "", {{"out.wav", kAbsent}}},
  });
}

TEST(CommandLine, LastArgumentChoosesTheOutput) {
  RunCases({
      {{"a.zrq"}, Decoding("a.zrq") + kToStdout, 0, kWaveProvisional},
      {{"-"}, "", 0, ""},
      {{"a.zrq", "b.zrq", "c.zrq"},
       Decoding("a.zrq") + kToStdout + Decoding("b.zrq") + kToStdout + Decoding("c.zrq") + kToStdout, 0,
       kWaveProvisional},
      {{"a.zrq", "b.zrq", "new.zrq"},
       Decoding("a.zrq") + ToFile("new.zrq") + Decoding("b.zrq") + ToFile("new.zrq"), 0, "",
       {{"new.zrq", kWaveEmpty}}},
      // The ".zr" and the character after it in any case.
      {{"a.zrq", "UP.ZRQ"}, Decoding("a.zrq") + kToStdout + Decoding("UP.ZRQ") + kToStdout, 0, kWaveProvisional,
       {{"UP.ZRQ", kNoFrames}}},
      {{"mixed.zR7"}, Decoding("mixed.zR7") + kToStdout, 0, kWaveProvisional, {{"mixed.zR7", kNoFrames}}},
      {{"a.zrq", "NEW.ZRQ"}, Decoding("a.zrq") + ToFile("NEW.ZRQ"), 0, "", {{"NEW.ZRQ", kWaveEmpty}}},
      // One character more is no stream's name.
      {{"a.zrq", "UP.ZRQQ"}, Decoding("a.zrq") + ToFile("UP.ZRQQ"), 0, "", {{"UP.ZRQQ", kWaveEmpty}}},
      {{"a.zrq", "-h"}, Decoding("a.zrq") + ToFile("-h"), 0, "", {{"-h", kWaveEmpty}}},
      {{"a.zrq", "b.zrq", "-"},
       Decoding("a.zrq") + kToStdout + Decoding("b.zrq") + kToStdout, 0, kWaveProvisional},
      // A stream name as the last argument stays in the list, here as a value.
      {{"--start", "a.zrq"}, "", 0, ""},
      {{"-", "out.wav"}, kDecodingStdin + ToFile("out.wav"), 2, "", {{"out.wav", kAbsent}}},
  });
}

TEST(CommandLine, SwitchesMatchByTheirPrefix) {
  const std::string decodedA = Decoding("a.zrq") + ToFile("out.wav");
  const FileList emptyWave = {{"out.wav", kWaveEmpty}};
  RunCases({
      {{"--st", "10", "a.zrq", "out.wav"}, decodedA, 0, "", emptyWave},
      {{"--starting", "10", "a.zrq", "out.wav"}, decodedA, 0, "", emptyWave},
      {{"--start", "mid", "a.zrq", "out.wav"}, decodedA, 0, "", emptyWave},
      {{"--dur", "5", "a.zrq", "out.wav"}, decodedA, 0, "", emptyWave},
      {{"--scale", "0.5", "--clip", "--noclip", "--bits", "16", "--dither", "0.5", "--shape", "a.zrq", "out.wav"},
       decodedA, 0, "", emptyWave},
      // "--s" is no switch: it and "10" are both inputs.
      {{"--s", "10", "out.wav"},
       Decoding("--s") + ToFile("out.wav") + CantOpen("10", ENOENT), 1, "", {{"out.wav", kWaveEmpty}}},
      {{"--a", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.aiff")), 0, "", {{"d/a.zrq.aiff", kAiffEmpty}}},
      {{"--a", "--w", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.wav")), 0, "", {{"d/a.zrq.wav", kWaveEmpty}}},
      {{"--r", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.pcm")), 0, "", {{"d/a.zrq.pcm", ""}}},
      {{"--rawfoo", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.pcm")), 0, "", {{"d/a.zrq.pcm", ""}}},
      {{"--raw-lex", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.pcm.le")), 0, "", {{"d/a.zrq.pcm.le", ""}}},
      {{"--raw-be", "a.zrq", "d"}, Decoding("a.zrq") + ToFile(Joined("d/a.zrq.pcm.be")), 0, "", {{"d/a.zrq.pcm.be", ""}}},
      // A value switch takes the next argument whatever it is.
      {{"--aiff", "--start", "--wav", "a.zrq", "d"},
       Decoding("a.zrq") + ToFile(Joined("d/a.zrq.aiff")), 0, "", {{"d/a.zrq.aiff", kAiffEmpty}}},
  });
}

// A value that is no finite number would give full-scale words (a gain or a
// dither factor) or no defined start. It is refused before the output is
// created, wherever the switch stands; an infinite duration is "to the end".
TEST(CommandLine, NonFiniteValuesAreRefusedBeforeAnythingIsCreated) {
  auto refused = [](const std::string& name) { return "\r\nzorvex: " + name + " must be a finite number\r\n\r\n"; };
  struct Value {
    const char* switchName;  // as given
    const char* fullName;
    const char* value;
  };
  const Value values[] = {
      {"--scale", "--scale", "nan"},      {"--scale", "--scale", "inf"},      {"--sc", "--scale", "-inf"},
      {"--scale", "--scale", "1e400"},    {"--scale", "--scale", "1e39"},     {"--scale", "--scale", " NAN(1)"},
      {"--dither", "--dither", "nan"},    {"--dither", "--dither", "-inf"},   {"--dith", "--dither", "1e39"},
      {"--start", "--start", "nan"},      {"--start", "--start", "infinity"}, {"--st", "--start", "-1e999"},
      {"--duration", "--duration", "nan"}, {"--dur", "--duration", "-nan"},
  };
  for (const Value& v : values) {
    // Before an input, after one, with a directory output and standard output.
    const std::vector<std::vector<std::string>> argLists = {
        {v.switchName, v.value, "a.zrq", "out.wav"},
        {"a.zrq", v.switchName, v.value, "b.zrq", "out.wav"},
        {"a.zrq", v.switchName, v.value, "b.zrq", "d"},
        {"a.zrq", v.switchName, v.value, "-"},
    };
    for (const auto& args : argLists) {
      std::string line = "zorvex";
      for (const auto& a : args) line += " " + a;
      SCOPED_TRACE(line);
      Workspace ws;
      const RunResult r = RunZorvexBinary(args, "", ws.dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, kBanner + refused(v.fullName));
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ws.Contents("out.wav"), kAbsent);
      EXPECT_TRUE(fs::is_empty(ws.dir.file("d")));
    }
  }
}

TEST(CommandLine, DirectoryOutputsAreNamedAfterEachInput) {
  RunCases({
      {{"a.zrq", "sub/song.zrq", "d"},
       Decoding("a.zrq") + ToFile(Joined("d/a.zrq.wav")) + Decoding("sub/song.zrq") + ToFile(Joined("d/song.zrq.wav")), 0, "",
       {{"d/a.zrq.wav", kWaveEmpty}, {"d/song.zrq.wav", kWaveEmpty}}},
      {{"-", "d"}, kDecodingStdin + ToFile(Joined("d/-.wav")), 2, "", {{"d/-.wav", kAbsent}}},
      {{"a.zrq", "d/"}, Decoding("a.zrq") + ToFile(Joined("d//a.zrq.wav")), 0, "", {{"d/a.zrq.wav", kWaveEmpty}}},
      {{"--aiff", "a.zrq", "--raw-be", "b.zrq", "d"},
       Decoding("a.zrq") + ToFile(Joined("d/a.zrq.aiff")) + Decoding("b.zrq") + ToFile(Joined("d/b.zrq.pcm.be")), 0, "",
       {{"d/a.zrq.aiff", kAiffEmpty}, {"d/b.zrq.pcm.be", ""}, {"d/b.zrq.aiff", kAbsent}}},
  });
}

TEST(CommandLine, EachHeaderIsWrittenInTheFormatThenInForce) {
  RunCases({
      {{"--aiff", "a.zrq", "-"}, Decoding("a.zrq") + kToStdout, 0, kAiffProvisional},
      {{"--raw", "a.zrq", "-"}, Decoding("a.zrq") + kToStdout, 0, ""},
      {{"--raw-le", "a.zrq", "out.pcm"}, Decoding("a.zrq") + ToFile("out.pcm"), 0, "", {{"out.pcm", ""}}},
      // The final header of a single output is written at the end of the run,
      // over the provisional one, in the format chosen last.
      {{"a.zrq", "--aiff", "b.zrq", "out.wav"},
       Decoding("a.zrq") + ToFile("out.wav") + Decoding("b.zrq") + ToFile("out.wav"), 0, "",
       {{"out.wav", kAiffEmpty}}},
  });
}

// Several inputs for an output that does not exist and looks like a folder
// (no extension, or a separator at its end): most likely a folder not made
// yet, so the run ends at once, creating nothing, rather than join the
// inputs in one file without extension. One input, an existing file, or a
// name with an extension is an output file as ever.
std::string NoFolder(const std::string& name, int inputs) {
  return "\r\nzorvex: there is no folder '" + name + "' for the " + std::to_string(inputs) +
         " inputs: make it first to decode each into it, or name a file with an extension to join them in one "
         "(such as out.wav)\r\n\r\n";
}

TEST(CommandLine, SeveralInputsForANameThatLooksLikeAFolderThatIsNotThere) {
  const std::string both = Decoding("a.zrq") + ToFile("out") + Decoding("b.zrq") + ToFile("out");
  RunCases({
      {{"a.zrq", "b.zrq", "out"}, NoFolder("out", 2), 3, "", {{"out", kAbsent}}},
      {{"a.zrq", "--aiff", "b.zrq", "c.zrq", "out/"}, NoFolder("out/", 3), 3, "", {{"out", kAbsent}}},
      {{"a.zrq", "-", "sub/out"}, NoFolder("sub/out", 2), 3, "", {{"sub/out", kAbsent}}},
      // Not so: one input, a name with an extension, a file that is there.
      {{"a.zrq", "out"}, Decoding("a.zrq") + ToFile("out"), 0, "", {{"out", kWaveEmpty}}},
      {{"a.zrq", "b.zrq", "out.d"}, Decoding("a.zrq") + ToFile("out.d") + Decoding("b.zrq") + ToFile("out.d"), 0, "",
       {{"out.d", kWaveEmpty}}},
  });
  // A file of that name is an output file like any other.
  Workspace ws;
  WriteFileBytes(ws.dir.file("out"), kOldOutput);
  const RunResult r = RunZorvexBinary({"a.zrq", "b.zrq", "out"}, "", ws.dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrontEndText(r.err), kBanner + both);
  EXPECT_EQ(ws.Contents("out"), kWaveEmpty);
}

#ifdef _WIN32
// Windows takes paths beyond 260 characters in the \\?\ spelling only.
fs::path LongPath(const std::string& path) {
  return fs::path(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
}
#endif

TEST(CommandLine, DirectoryOutputNamesMustFitThePathBuffer) {
  // The built name is the directory, the separator, "a.zrq" and ".wav": 10 characters
  // more than the directory; 259 of them fit.
  const std::string fits = std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(47, 'z');
  const std::string tooLong = fits + "z";
  Workspace ws;
  fs::create_directories(ws.dir.file(fits));
  fs::create_directories(ws.dir.file(tooLong));

  RunResult r = RunZorvexBinary({"a.zrq", fits}, "", ws.dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + ToFile(fits + kDirectorySeparator + "a.zrq.wav"));
  EXPECT_EQ(ws.Contents(fits + "/a.zrq.wav"), kWaveEmpty);

  r = RunZorvexBinary({"a.zrq", tooLong}, "", ws.dir.path());
  EXPECT_EQ(r.status, 3);
  const std::string asFarAsKnown = (tooLong + kDirectorySeparator + "a.zrq.wav").substr(0, 259);
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + CantCreate(asFarAsKnown, ENAMETOOLONG));
#ifdef _WIN32
  // Wine lists no folder of so long a path; what the program could have made
  // there is the whole name or the name cut to the buffer.
  ASSERT_TRUE(fs::is_directory(LongPath(ws.dir.file(tooLong))));
  EXPECT_FALSE(fs::exists(LongPath(ws.dir.file(tooLong + "/a.zrq.wav"))));
  EXPECT_FALSE(fs::exists(LongPath(ws.dir.file(asFarAsKnown))));
#else
  EXPECT_TRUE(fs::is_empty(ws.dir.file(tooLong)));
#endif
}

// The limit counts what the system counts: bytes on POSIX, UTF-16 units on
// Windows, where a folder of accented characters (two bytes of UTF-8 each,
// one unit) takes half of what it takes on POSIX. The message quotes a name
// that does not fit as far as it would, in whole characters.
TEST(CommandLine, DirectoryOutputNamesCountWhatTheSystemCounts) {
  std::string e;  // "é" in UTF-8
  e += "\xC3\xA9";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 248 characters, 494 bytes; the output name 10 more of each.
  const std::string dir = "a" + times(e, 99) + "/" + times(e, 100) + "/" + times(e, 46);
  Workspace ws;
  fs::create_directories(FilePath(ws.dir.file(dir)));
  const RunResult r = RunZorvexBinary({"a.zrq", dir}, "", ws.dir.path());
  const std::string name = dir + kDirectorySeparator + "a.zrq.wav";
#ifdef _WIN32
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + ToFile(name));
  const fs::path made = fs::absolute(FilePath(ws.dir.file(dir + "/a.zrq.wav"))).make_preferred();
  EXPECT_TRUE(fs::exists(fs::path(L"\\\\?\\" + made.wstring())));
#else
  EXPECT_EQ(r.status, 3);
  // 259 bytes would end in the middle of the 130th "é": 258 do not.
  const std::string cut = name.substr(0, 258);
  ASSERT_EQ(cut, "a" + times(e, 99) + "/" + times(e, 29));
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + CantCreate(cut, ENAMETOOLONG));
  EXPECT_TRUE(fs::is_empty(ws.dir.file(dir)));
#endif
}

TEST(CommandLine, StandardOutputRedirectedToAFileGetsTheFinalHeader) {
  Workspace ws;
#ifdef _WIN32
  const RunResult r = RunCmd("\"" + WindowsPath(ZORVEX_BINARY) + "\" a.zrq b.zrq - > piped.wav", ws.dir.path());
#else
  const RunResult r =
      RunProgram("/bin/sh", {"-c", "exec \"$0\" a.zrq b.zrq - > piped.wav", ZORVEX_BINARY}, "", ws.dir.path());
#endif
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + kToStdout + Decoding("b.zrq") + kToStdout);
  EXPECT_EQ(ws.Contents("piped.wav"), kWaveEmpty);
}

// The header is the first write, at the end of the first input (which has no
// sample): it fails, and the run ends there.
TEST(CommandLine, ClosedPipeIsAWriteErrorThatEndsTheRun) {
  Workspace ws;
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
  close(p[0]);  // nobody will ever read
  const RunResult r = RunZorvexWithStdout({"a.zrq", "b.zrq", "-"}, p[1], ws.dir.path());
  close(p[1]);
  ASSERT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.status, 2);
  const std::string writeError = std::string("\r\nzorvex: write error: ") + strerror(EPIPE) + "\a\r\n";
  EXPECT_EQ(FrontEndText(r.err), kBanner + Decoding("a.zrq") + kToStdout + writeError);
}

uint32_t Little32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

constexpr uint32_t kOneFrames = 2 * 1152 + 500;
constexpr uint32_t kTwoFrames = 1152 + 500;

// SV7 streams of two tones, three and two frames long, the last frame of each
// with 500 valid samples: every sample frame of a decode is different, so
// equal outputs are the same stretch of the same decode. And the first of
// them cut short in its first frame (cut.zrq) and with a wrong length field
// before it (broken.zrq): both end before their first sample.
struct StreamWorkspace : Workspace {
  StreamWorkspace() {
    for (const auto& [name, length] : {std::pair{"one.zrq", kOneFrames}, std::pair{"two.zrq", kTwoFrames}}) {
      const zrq::StereoSignal tones = zrq::MakeTwoTone(length, 441.0, 1234.5, 8000.0);
      zrq::EncodedPcm encoded = zrq::EncodePcmFrames(tones.left, tones.right, {});
      WriteFileBytes(dir.file(name), zrq::WriteStream(encoded.params, encoded.frames));
      if (length != kOneFrames) continue;
      WriteFileBytes(dir.file("cut.zrq"), zrq::WriteStream(encoded.params, encoded.frames).substr(0, 100));
      encoded.params.lengthFieldDelta = {{0, 5}};
      WriteFileBytes(dir.file("broken.zrq"), zrq::WriteStream(encoded.params, encoded.frames));
    }
  }
  // Every file and folder under the workspace with its bytes (a folder's
  // are empty).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      files[e.path().string()] = e.is_regular_file() ? ReadFileBytes(e.path().string()) : "";
    return files;
  }
};


// The data bytes of a WAVE file whose header matches its length.
std::string WaveData(const std::string& wave) {
  EXPECT_GE(wave.size(), 44u);
  if (wave.size() < 44) return "";
  EXPECT_EQ(Little32(wave, 40), wave.size() - 44);
  EXPECT_EQ(Little32(wave, 4), wave.size() - 8);
  return wave.substr(44);
}

// No two sample frames of a decode are equal.
bool FramesAllDiffer(const std::string& data) {
  std::set<std::string> frames;
  for (size_t at = 0; at + 8 <= data.size(); at += 8) frames.insert(data.substr(at, 8));
  return frames.size() == data.size() / 8;
}

// A command line that names no input to decode into a file or a directory
// (most often a file given alone, as dropping one onto the program does)
// shows the usage text, as no argument does, and creates or changes
// nothing. Standard output as the output has nothing to be kept from: there
// the run simply has nothing to do.
TEST(CommandLine, NoInputShowsTheUsageAndTouchesNothing) {
  StreamWorkspace ws;
  const std::map<std::string, std::string> before = ws.Files();
  const RunResult usage = RunZorvexBinary({}, "", ws.dir.path());
  ASSERT_EQ(usage.status, 1);
  ASSERT_EQ(usage.err.compare(0, kBanner.size() + 10, kBanner + "\r\nusage:\r\n"), 0) << usage.err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"old.wav"}, {"new.wav"}, {"missing.zrq"}, {"d"}, {"one.zrq.wav"}, {"--bits", "16", "old.wav"},
           {"--quiet", "old.wav"}, {"--start", "mid", "--aiff", "d"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = RunZorvexBinary(args, "", ws.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ws.Files() == before) << "a file was created or changed";
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-"}, {"--bits", "16", "-"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = RunZorvexBinary(args, "", ws.dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, "");
  }
}

// A run, or in a directory output an input, that writes no sample leaves the
// output as it was: a file of that name is neither created nor truncated, an
// existing one stays byte for byte, whether the inputs cannot be opened, are
// rejected, or end in their first frame, cut or broken. Standard output
// redirected to a file, which the shell opened without emptying it, gets
// nothing either.
TEST(CommandLine, AnOutputThatGetsNoSampleIsLeftAsItWas) {
  StreamWorkspace ws;
  // What the damaged streams are: each ends in its first frame.
  EXPECT_NE(RunZorvexBinary({"cut.zrq", "-"}, "", ws.dir.path()).err.find("zorvex: stream truncated in frame 0/3"),
            std::string::npos);
  EXPECT_NE(RunZorvexBinary({"broken.zrq", "-"}, "", ws.dir.path()).err.find("zorvex: broken frame 0/3"),
            std::string::npos);
  for (const char* name : {"bad.zrq.wav", "cut.zrq.wav", "broken.zrq.wav"}) WriteFileBytes(ws.dir.file("d/") + name, kOldOutput);
  const std::map<std::string, std::string> before = ws.Files();
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"bad.zrq", "old.wav"}, 2},
      {{"cut.zrq", "old.wav"}, 2},
      {{"broken.zrq", "old.wav"}, 2},
      {{"missing.zrq", "old.wav"}, 1},
      {{"sub", "old.wav"}, 1},
      {{"bad.zrq", "cut.zrq", "broken.zrq", "missing.zrq", "one.zrq", "old.wav"}, 1},
      {{"bad.zrq", "--bits", "old.wav"}, 1},
      {{"--start", "0.01", "--aiff", "cut.zrq", "old.wav"}, 2},
      {{"bad.zrq", "cut.zrq", "new.wav"}, 2},
      {{"bad.zrq", "cut.zrq", "broken.zrq", "d"}, 2},
      {{"bad.zrq", "cut.zrq", "broken.zrq", "missing.zrq", "d"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = RunZorvexBinary(c.args, "", ws.dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ws.Files() == before) << "a file was created or changed";
  }
#ifdef _WIN32
  const std::string program = "\"" + WindowsPath(ZORVEX_BINARY) + "\" ";
  for (const std::string& command : {program + "bad.zrq cut.zrq - >> old.wav", program + "broken.zrq - >> old.wav"}) {
    SCOPED_TRACE(command);
    const RunResult r = RunCmd(command, ws.dir.path());
#else
  for (const char* command : {"exec \"$0\" bad.zrq cut.zrq - >> old.wav", "exec \"$0\" broken.zrq - 1<> old.wav"}) {
    SCOPED_TRACE(command);
    const RunResult r = RunProgram("/bin/sh", {"-c", command, ZORVEX_BINARY}, "", ws.dir.path());
#endif
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(ws.Files() == before) << "a file was created or changed";
  }
  // A pipe gets nothing at all, not even a header.
  const RunResult piped = RunZorvexBinary({"bad.zrq", "cut.zrq", "-"}, "", ws.dir.path());
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.out, "");
}

// Once an input has samples, the output is made (an existing file emptied
// first): failures before and after it change nothing of that, and an input
// that ends early keeps the samples it wrote, behind a header that counts
// them.
TEST(CommandLine, TheFirstSampleMakesTheOutput) {
  StreamWorkspace ws;
  ASSERT_EQ(RunZorvexBinary({"one.zrq", "alone.wav"}, "", ws.dir.path()).status, 0);
  const std::string alone = ws.Contents("alone.wav");
  ASSERT_EQ(WaveData(alone).size(), 8u * kOneFrames);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"bad.zrq", "one.zrq", "old.wav"}, {"cut.zrq", "one.zrq", "broken.zrq", "old.wav"},
           {"one.zrq", "cut.zrq", "missing.zrq", "old.wav"}, {"bad.zrq", "one.zrq", "--bits", "old.wav"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    WriteFileBytes(ws.dir.file("old.wav"), kOldOutput);
    RunZorvexBinary(args, "", ws.dir.path());
    EXPECT_TRUE(ws.Contents("old.wav") == alone) << "not the decode of one.zrq alone";
  }
  // In a directory output, each input that has samples.
  const RunResult r = RunZorvexBinary({"cut.zrq", "one.zrq", "bad.zrq", "d"}, "", ws.dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(ws.Contents("d/one.zrq.wav") == alone);
  EXPECT_EQ(ws.Contents("d/cut.zrq.wav"), kAbsent);
  EXPECT_EQ(ws.Contents("d/bad.zrq.wav"), kAbsent);
}

TEST(CommandLine, SingleOutputHeaderCountsTheFramesOfAllInputs) {
  StreamWorkspace ws;
  ASSERT_EQ(RunZorvexBinary({"one.zrq", "alone1.wav"}, "", ws.dir.path()).status, 0);
  ASSERT_EQ(RunZorvexBinary({"two.zrq", "alone2.wav"}, "", ws.dir.path()).status, 0);
  const std::string one = WaveData(ws.Contents("alone1.wav")), two = WaveData(ws.Contents("alone2.wav"));
  EXPECT_EQ(one.size(), 8u * kOneFrames);
  EXPECT_EQ(two.size(), 8u * kTwoFrames);
  EXPECT_TRUE(FramesAllDiffer(one));
  const RunResult r = RunZorvexBinary({"one.zrq", "two.zrq", "out.wav"}, "", ws.dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The stream decoder's own lines lie between the front end's.
  size_t at = 0;
  for (const std::string& line : {kBanner, Decoding("one.zrq"), ToFile("out.wav"), Decoding("two.zrq"),
                                  ToFile("out.wav")}) {
    at = r.err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
    at += line.size();
  }
  const std::string wave = ws.Contents("out.wav");
  // At 24 bits there is no dither, so nothing carries over from the first
  // stream's words to the second's.
  EXPECT_TRUE(WaveData(wave) == one + two) << "not the two decodes one after the other";
  EXPECT_EQ(wave.substr(8, 32), kWaveEmpty.substr(8, 32));
}

TEST(CommandLine, InfiniteDurationDecodesToTheEnd) {
  StreamWorkspace ws;
  ASSERT_EQ(RunZorvexBinary({"one.zrq", "full.wav"}, "", ws.dir.path()).status, 0);
  const std::string full = WaveData(ws.Contents("full.wav"));
  EXPECT_EQ(full.size(), 8u * kOneFrames);
  EXPECT_TRUE(FramesAllDiffer(full));
  for (const char* value : {"inf", "1e400", "-inf"}) {
    SCOPED_TRACE(value);
    const RunResult r = RunZorvexBinary({"--duration", value, "one.zrq", "out.wav"}, "", ws.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WaveData(ws.Contents("out.wav")) == full);
  }
}

// The middle of a three-frame stream is 1.5 x 1152 = 1728 sample frames in:
// the rest of the whole decode from there.
constexpr uint32_t kMiddleOfOne = 3 * 1152 / 2;

TEST(CommandLine, StartPositionInTheMiddleHasFourSpellings) {
  StreamWorkspace ws;
  ASSERT_EQ(RunZorvexBinary({"one.zrq", "full.wav"}, "", ws.dir.path()).status, 0);
  const std::string full = WaveData(ws.Contents("full.wav"));
  ASSERT_EQ(full.size(), 8u * kOneFrames);
  for (const char* value : {"m", "mid", "-50", "-50%"}) {
    SCOPED_TRACE(value);
    const RunResult r = RunZorvexBinary({"--start", value, "one.zrq", "out.wav"}, "", ws.dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string half = WaveData(ws.Contents("out.wav"));
    EXPECT_EQ(half.size(), 8u * (kOneFrames - kMiddleOfOne));
    EXPECT_TRUE(half == full.substr(8 * kMiddleOfOne)) << "not the second half of the whole decode";
  }
}

TEST(CommandLine, SwitchesApplyToTheInputsAfterThem) {
  StreamWorkspace ws;
  RunZorvexBinary({"--start", "-50", "one.zrq", "half.wav"}, "", ws.dir.path());
  const std::string half = WaveData(ws.Contents("half.wav"));
  RunZorvexBinary({"one.zrq", "full.wav"}, "", ws.dir.path());
  const std::string full = WaveData(ws.Contents("full.wav"));
  const RunResult r = RunZorvexBinary({"one.zrq", "--start", "-50", "one.zrq", "both.wav"}, "", ws.dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(full.size(), 8u * kOneFrames);
  EXPECT_EQ(half.size(), 8u * (kOneFrames - kMiddleOfOne));
  EXPECT_TRUE(FramesAllDiffer(full));
  EXPECT_TRUE(WaveData(ws.Contents("both.wav")) == full + half);
}

// Numbers are read as the C library reads them: leading blanks are skipped.
// Each value with blanks before it gives the words of the same value without,
// and these differ from the default's, so the value was read.
TEST(CommandLine, NumbersSkipLeadingBlanks) {
  StreamWorkspace ws;
  const RunResult plain = RunZorvexBinary({"--raw-le", "one.zrq", "-"}, "", ws.dir.path());
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.out.size(), 8u * kOneFrames);
  const struct {
    std::vector<std::string> blanks, bare;
  } cases[] = {
      {{"--bits", " 16"}, {"--bits", "16"}},
      {{"--bits", "\t 8"}, {"--bits", "8"}},
      {{"--scale", "  0.5"}, {"--scale", "0.5"}},
      {{"--bits", "16", "--dither", " 1.5"}, {"--bits", "16", "--dither", "1.5"}},
      {{"--start", "   0.01"}, {"--start", "0.01"}},
      {{"--duration", " 0.03"}, {"--duration", "0.03"}},
      {{"--start", " -50"}, {"--start", "-50"}},
  };
  for (const auto& c : cases) {
    std::string line = "zorvex";
    for (const std::string& a : c.blanks) line += " '" + a + "'";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.blanks, bareArgs = c.bare;
    for (auto* list : {&args, &bareArgs}) list->insert(list->end(), {"--raw-le", "one.zrq", "-"});
    const RunResult blanks = RunZorvexBinary(args, "", ws.dir.path());
    const RunResult bare = RunZorvexBinary(bareArgs, "", ws.dir.path());
    EXPECT_EQ(blanks.status, 0) << blanks.err;
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_FALSE(bare.out == plain.out) << "the value changes nothing";
    EXPECT_TRUE(blanks.out == bare.out) << blanks.out.size() << " bytes against " << bare.out.size();
  }
}

}  // namespace

// A command line whose last argument is one of the switches (as the switch
// table matches them) is a mistake: nothing is created or decoded.
TEST(CommandLine, SwitchAsTheLastArgumentCreatesNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"a.zrq", "--bits"}, {"a.zrq", "--wav"}, {"--st"}, {"a.zrq", "b.zrq", "--raw-lefoo"}, {"a.zrq", "--w.wav"}}) {
    SCOPED_TRACE(args.back());
    Workspace ws;
    const auto before = std::distance(fs::directory_iterator(ws.dir.path()), fs::directory_iterator());
    const RunResult r = RunZorvexBinary(args, "", ws.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "\r\nzorvex: the last argument must be the output, not the switch " + args.back() +
                         "\r\n\r\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(ws.dir.path()), fs::directory_iterator()), before);
  }
}

std::string SameFile(const std::string& name) {
  return "\r\nzorvex: Output file '" + name + "' is the same file as the input\r\n\r\n";
}
std::string AlreadyWritten(const std::string& name) {
  return "\r\nzorvex: Output file '" + name + "' was already written in this run\r\n\r\n";
}

// An output that is one of the run's inputs is refused before anything is
// created or truncated, whatever name or descriptor leads to it.
TEST(CommandLine, OutputThatIsAnInputIsRefused) {
  Workspace ws;
  const std::string song = "a song that must survive";
  WriteFileBytes(ws.dir.file("song.bin"), song);
  fs::create_hard_link(ws.dir.file("song.bin"), ws.dir.file("link.bin"));
  struct Case {
    std::string command;  // run by the shell, $0 being the program (cmd.exe: after the program)
    std::string output;   // as the message names it
  };
#ifdef _WIN32
  // Windows reads a path case-insensitively and takes '/' and '\' alike: the
  // file's volume and index tell the spellings apart from other files.
  const Case cases[] = {
      {"song.bin song.bin", "song.bin"},
      {"a.zrq song.bin link.bin", "link.bin"},
      {"- song.bin < song.bin", "song.bin"},
      {"song.bin - >> song.bin", "<stdout>"},
      {"song.bin .\\SONG.BIN", ".\\SONG.BIN"},
      {"song.bin sub/../Song.Bin", "sub/../Song.Bin"},
  };
#else
  const Case cases[] = {
      {"exec \"$0\" song.bin song.bin", "song.bin"},
      {"exec \"$0\" a.zrq song.bin link.bin", "link.bin"},
      {"exec \"$0\" - song.bin < song.bin", "song.bin"},
      {"exec \"$0\" song.bin - >> song.bin", "<stdout>"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
#ifdef _WIN32
    const RunResult r = RunCmd("\"" + WindowsPath(ZORVEX_BINARY) + "\" " + c.command, ws.dir.path());
#else
    const RunResult r = RunProgram("/bin/sh", {"-c", c.command, ZORVEX_BINARY}, "", ws.dir.path());
#endif
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, kBanner + SameFile(c.output));
    EXPECT_EQ(ws.Contents("song.bin"), song);
  }
}

// In a directory output only the input whose output would overwrite an input
// or an earlier output of the run is skipped; the status tells.
TEST(CommandLine, DirectoryOutputNeverOverwritesAnInputOrAnEarlierOutput) {
  RunCases({
      // a.zrq's output would be f/a.zrq.wav, the first input.
      {{"f/a.zrq.wav", "a.zrq", "f"},
       Decoding("f/a.zrq.wav") + ToFile(Joined("f/a.zrq.wav.wav")) + Decoding("a.zrq") + SameFile(Joined("f/a.zrq.wav")), 2, "",
       {{"f/a.zrq.wav.wav", kAbsent}, {"f/a.zrq.wav", kRejectedInput}}},
      // a.zrq and x/a.zrq both name d/a.zrq.wav.
      {{"a.zrq", "x/a.zrq", "b.zrq", "d"},
       Decoding("a.zrq") + ToFile(Joined("d/a.zrq.wav")) + Decoding("x/a.zrq") + AlreadyWritten(Joined("d/a.zrq.wav")) +
           Decoding("b.zrq") + ToFile(Joined("d/b.zrq.wav")),
       2, "", {{"d/a.zrq.wav", kWaveEmpty}, {"d/b.zrq.wav", kWaveEmpty}}},
  });
}
