// SPDX-License-Identifier: BSD-3-Clause
// What the command line writes where, through the real binary: the width of
// the output words (--pack), standard output (--version, and no audio on a
// terminal) and the console (--quiet, the count of clipped samples).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"
#include "support/kernel_names.h"
#include "support/run_binary.h"
#include "support/test_text.h"

namespace {

namespace fs = std::filesystem;

// Half a second of music-like signal; loud enough to clip from a gain of 4.
// An SV7 header gets the signal's peak level unless peakLevel names another.
std::string MusicStream(int version = 7, uint16_t peakLevel = 0) {
  const zrq::StereoSignal music = zrq::MakeMusicLike(22050, 17);
  zrq::PcmEncodeOptions options;
  options.snrDb = 60.0;
  options.version = version;
  options.peakLevel = peakLevel;
  return zrq::EncodePcm(music.left, music.right, options);
}

// A little- or big-endian field of an output file; a file too short for it
// fails the test and reads as 0.
bool HasField(const std::string& b, size_t at, int bytes) {
  if (at + size_t(bytes) <= b.size()) return true;
  ADD_FAILURE() << "a file of " << b.size() << " bytes has no field at " << at;
  return false;
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
  if (!HasField(b, at, bytes)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
  return v;
}

uint32_t Be(const std::string& b, size_t at, int bytes) {
  if (!HasField(b, at, bytes)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

std::vector<int32_t> Words32(const std::string& raw) {
  std::vector<int32_t> words;
  for (size_t at = 0; at + 4 <= raw.size(); at += 4) words.push_back(int32_t(Le(raw, at, 4)));
  return words;
}

std::string Dir(const TempDir& dir) { return dir.path(); }

TEST(Version, FirstArgumentPrintsTheLibrarysVersionAndKernelsAndCreatesNothing) {
  TempDir dir;
  const RunResult r = RunZorvexBinary({"--version"}, "", Dir(dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("zorvex ") + ZORVEX_PROJECT_VERSION + " (kernels: " + FastestKernelsHere() + ")\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Only the whole word: anything else is a name, here the only one, which
  // leaves nothing to decode (the usage text, as for no argument).
  const RunResult other = RunZorvexBinary({"--versions"}, "", Dir(dir));
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err, RunZorvexBinary({}, "", Dir(dir)).err);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The same decode with 32-bit words and packed to each width, in every
// container: the packed words are the top bits of the 32-bit ones, and the
// headers declare the packed width.
TEST(Pack, PackedWordsAreTheTopBitsOfTheFullWordsInEveryContainer) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
  struct Width {
    const char* bits;
    int bytes;
  };
  for (const Width w : {Width{"16", 2}, Width{"20", 3}, Width{"24", 3}, Width{"32", 4}}) {
    SCOPED_TRACE(std::string("--bits ") + w.bits);
    const RunResult full = RunZorvexBinary({"--bits", w.bits, "--raw-le", "a.zrq", "-"}, "", Dir(dir));
    ASSERT_EQ(full.status, 0);
    const std::vector<int32_t> words = Words32(full.out);
    ASSERT_GT(words.size(), 10000u);
    const int shift = 32 - 8 * w.bytes;
    struct Container {
      const char* switchName;
      size_t header;
      bool bigEndian;
    };
    for (const Container c : {Container{"--wav", 44, false}, Container{"--aiff", 54, true},
                              Container{"--raw-le", 0, false}, Container{"--raw-be", 0, true},
                              Container{"--raw", 0, std::endian::native == std::endian::big}}) {
      SCOPED_TRACE(c.switchName);
      const RunResult packed =
          RunZorvexBinary({"--pack", "--bits", w.bits, c.switchName, "a.zrq", "out.bin"}, "", Dir(dir));
      ASSERT_EQ(packed.status, 0) << packed.err;
      EXPECT_NE(packed.err.find("to file 'out.bin' (" + std::to_string(8 * w.bytes) + " Bit)"), std::string::npos);
      const std::string bytes = ReadFileBytes(dir.file("out.bin"));
      ASSERT_EQ(bytes.size(), c.header + words.size() * size_t(w.bytes));
      for (size_t i = 0; i < words.size(); ++i) {
        const size_t at = c.header + i * size_t(w.bytes);
        const uint32_t got = c.bigEndian ? Be(bytes, at, w.bytes) : Le(bytes, at, w.bytes);
        const uint32_t want = uint32_t(words[i]) >> shift;
        ASSERT_EQ(got, want) << "word " << i;
      }
      const uint32_t dataBytes = uint32_t(words.size()) * uint32_t(w.bytes);
      if (c.header == 44) {
        EXPECT_EQ(Le(bytes, 20, 2), 1u);  // the plain PCM format, which every reader takes
        EXPECT_EQ(Le(bytes, 28, 4), 44100u * 2 * uint32_t(w.bytes));
        EXPECT_EQ(Le(bytes, 32, 2), 2u * uint32_t(w.bytes));
        EXPECT_EQ(Le(bytes, 34, 2), 8u * uint32_t(w.bytes));
        EXPECT_EQ(Le(bytes, 40, 4), dataBytes);
      } else if (c.header == 54) {
        EXPECT_EQ(Be(bytes, 22, 4), uint32_t(words.size() / 2));
        EXPECT_EQ(Be(bytes, 26, 2), 8u * uint32_t(w.bytes));
        EXPECT_EQ(Be(bytes, 42, 4), dataBytes + 8);
      }
    }
  }
}

// A range of a decode is that part of the whole decode's bytes, whichever
// way the words go out: as the machine holds them, which the decoder makes
// in the output buffer itself, in the other byte order, and packed. The
// stream is long enough to fill the output buffer several times; the ranges
// start and end inside frames, inside the last frame and in the samples the
// filter holds after it. (Without dither each word depends on the signal
// alone, so a cut changes none.)
TEST(Ranges, EveryCutIsThatPartOfTheWholeDecodeInEveryByteOrderAndWidth) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
  struct Form {
    std::vector<std::string> switches;
    size_t frameBytes;
  };
  const Form forms[] = {
      {{"--raw"}, 8},
      {{"--raw-le"}, 8},
      {{"--raw-be"}, 8},
      {{"--raw-be", "--bits", "16", "--dither", "0", "--pack"}, 4},
  };
  struct Range {
    const char* start;  // seconds
    const char* duration;
    size_t first, count;  // sample frames (count 0: to the end)
  };
  const Range ranges[] = {
      {"0.01", nullptr, 441, 0},     // from inside the first frame
      {"0.1", "0.2", 4410, 8820},   // whole frames and a buffer's write between
      {"0.3", nullptr, 13230, 0},    // to the end, over the last frame and the filter's tail
      {"0.49", "0.002", 21609, 88},  // inside the last frame's samples
      {"0.2", "0.0003", 8820, 13},   // a few samples
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.switches[0] + (form.switches.size() > 1 ? " --bits 16 --pack" : ""));
    std::vector<std::string> args = form.switches;
    args.insert(args.end(), {"a.zrq", "-"});
    const RunResult whole = RunZorvexBinary(args, "", Dir(dir));
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.out.size() % form.frameBytes, 0u);
    const size_t frames = whole.out.size() / form.frameBytes;
    ASSERT_EQ(frames, 22050u);
    for (const Range& r : ranges) {
      SCOPED_TRACE(std::string("--start ") + r.start + (r.duration ? std::string(" --dur ") + r.duration : ""));
      std::vector<std::string> cut = form.switches;
      cut.insert(cut.end(), {"--start", r.start});
      if (r.duration) cut.insert(cut.end(), {"--dur", r.duration});
      cut.insert(cut.end(), {"a.zrq", "-"});
      const RunResult part = RunZorvexBinary(cut, "", Dir(dir));
      ASSERT_EQ(part.status, 0) << part.err;
      const size_t count = r.count ? r.count : frames - r.first;
      ASSERT_LE(r.first + count, frames);
      EXPECT_TRUE(part.out == whole.out.substr(r.first * form.frameBytes, count * form.frameBytes))
          << part.out.size() << " bytes where " << count * form.frameBytes << " are due";
    }
  }
}

// Python's wave module reads what --pack writes, at the packed width.
TEST(Pack, PythonsWaveModuleReadsThePackedWidth) {
#ifdef _WIN32
  GTEST_SKIP() << "the host's Python cannot read the files of a Windows program's temporary folder";
#endif
  if (!ShellCommandSucceeds("/usr/bin/python3 -c 'import wave'")) GTEST_SKIP() << "no Python";
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
  for (const char* bits : {"16", "24"}) {
    ASSERT_EQ(RunZorvexBinary({"--pack", "--bits", bits, "a.zrq", "out.wav"}, "", Dir(dir)).status, 0);
    const RunResult py = RunProgram(
        "/usr/bin/python3",
        {"-c", "import wave; w = wave.open('out.wav'); print(w.getsampwidth(), w.getnchannels(), w.getframerate())"},
        "", Dir(dir));
    EXPECT_EQ(py.out, std::to_string(std::stoi(bits) / 8) + " 2 44100\n") << py.err;
  }
}

// A single output keeps the width of its first header; in a directory each
// file takes the width in force when it is created; --nopack returns to 32.
TEST(Pack, EachOutputKeepsTheWidthItWasCreatedWith) {
  TempDir dir;
  const std::string stream = MusicStream();
  WriteFileBytes(dir.file("a.zrq"), stream);
  WriteFileBytes(dir.file("b.zrq"), stream);
  fs::create_directories(dir.file("d"));
  const RunResult batch =
      RunZorvexBinary({"--pack", "--bits", "16", "a.zrq", "--bits", "24", "b.zrq", "--nop", "a.zrq", "d"}, "", Dir(dir));
  EXPECT_EQ(batch.status, 2) << "the third input names an output written before";
  EXPECT_NE(batch.err.find(std::string("to file 'd") + kDirectorySeparator + "a.zrq.wav' (16 Bit)"), std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find(std::string("to file 'd") + kDirectorySeparator + "b.zrq.wav' (24 Bit)"), std::string::npos)
      << batch.err;
  EXPECT_EQ(Le(ReadFileBytes(dir.file("d/a.zrq.wav")), 34, 2), 16u);
  EXPECT_EQ(Le(ReadFileBytes(dir.file("d/b.zrq.wav")), 34, 2), 24u);

  const RunResult single =
      RunZorvexBinary({"--pa", "--bits", "16", "a.zrq", "--bits", "24", "b.zrq", "--nopack", "one.wav"}, "", Dir(dir));
  ASSERT_EQ(single.status, 0) << single.err;
  // Both inputs announce the one output with the width of its first header.
  const size_t first = single.err.find("\r\ndecoding of file 'a.zrq'\r\n         to file 'one.wav' (16 Bit)\r\n");
  const size_t second = single.err.find("\r\ndecoding of file 'b.zrq'\r\n         to file 'one.wav' (16 Bit)\r\n");
  EXPECT_NE(first, std::string::npos) << single.err;
  EXPECT_NE(second, std::string::npos) << single.err;
  EXPECT_LT(first, second);
  EXPECT_EQ(CountOf(single.err, "to file "), 2u) << single.err;
  const std::string one = ReadFileBytes(dir.file("one.wav"));
  EXPECT_EQ(Le(one, 34, 2), 16u);
  EXPECT_EQ(Le(one, 40, 4), one.size() - 44);
  EXPECT_EQ(RunZorvexBinary({"--pack", "--nopack", "--bits", "16", "a.zrq", "n.wav"}, "", Dir(dir)).status, 0);
  EXPECT_EQ(Le(ReadFileBytes(dir.file("n.wav")), 34, 2), 32u);
}

// Counting the clipped words of a decode the way a user would: the words at
// full scale in the file the program wrote (at 24 bits no unclipped word is
// 0x7FFFFFFF, and none here reaches -2^31 by itself).
uint64_t FullScaleWords(const std::vector<int32_t>& words) {
  uint64_t n = 0;
  for (int32_t w : words) n += w == INT32_MAX || w == INT32_MIN;
  return n;
}

// The count follows the runtime line. It suggests --clip only where that
// would lower the level: clipping prevention is off and the stream's peak
// level (SV7 headers only) is high enough for it to act; a peak level of
// 27768 is the lowest that does.
TEST(ClippingCount, FollowsTheRuntimeLineWithTheWordsSaturated) {
  TempDir dir;
  WriteFileBytes(dir.file("sv7.zrq"), MusicStream());          // its own, moderate peak level
  WriteFileBytes(dir.file("peak.zrq"), MusicStream(7, 27768));  // a peak level that --clip acts on
  WriteFileBytes(dir.file("sv5.zrq"), MusicStream(5));          // no peak level at all
  // What --clip makes of each stream.
  for (const auto& [input, verdict] : {std::pair{"sv7.zrq", "  Clipping prevention not necessary\r\n"},
                                       std::pair{"peak.zrq", "  Clipping prevention enabled (1.000)\r\n"},
                                       std::pair{"sv5.zrq", "  Missing information for clipping prevention\r\n"}}) {
    const RunResult r = RunZorvexBinary({"--clip", "--raw-le", input, "-"}, "", Dir(dir));
    EXPECT_NE(r.err.find(verdict), std::string::npos) << r.err;
  }
  const struct {
    std::vector<std::string> switches;
    const char* input;
    bool suggestClip;
  } cases[] = {
      {{"--scale", "8"}, "sv7.zrq", false},
      {{"--scale", "8", "--start", "0.2", "--dur", "0.1"}, "sv7.zrq", false},
      {{"--scale", "8"}, "peak.zrq", true},
      {{"--scale", "8", "--start", "0.2", "--dur", "0.1"}, "peak.zrq", true},
      {{"--scale", "8", "--clip"}, "peak.zrq", false},    // on already, and still clipping
      {{"--clip", "--scale", "8"}, "sv7.zrq", false},     // "not necessary": it would change nothing
      {{"--scale", "8"}, "sv5.zrq", false},
      {{"--clip", "--noclip", "--scale", "8"}, "peak.zrq", true},
  };
  for (const auto& c : cases) {
    std::string line = "zorvex";
    for (const std::string& a : c.switches) line += " " + a;
    SCOPED_TRACE(line + " " + c.input);
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"--raw-le", c.input, "-"});
    const RunResult r = RunZorvexBinary(args, "", Dir(dir));
    ASSERT_EQ(r.status, 0);
    const uint64_t clipped = FullScaleWords(Words32(r.out));
    ASSERT_GT(clipped, 0u);
    const std::string advice = c.suggestClip ? "lower the level with --scale or use --clip" : "lower the level with --scale";
    const std::string tail = ")\r\nzorvex: " + std::to_string(clipped) + " samples clipped; " + advice + "\r\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  }
  const RunResult clean = RunZorvexBinary({"--raw-le", "sv7.zrq", "-"}, "", Dir(dir));
  EXPECT_EQ(clean.err.find("clipped"), std::string::npos);
  // The peak level just below the lowest that --clip acts on: not necessary.
  WriteFileBytes(dir.file("below.zrq"), MusicStream(7, 27767));
  const RunResult below = RunZorvexBinary({"--scale", "8", "--raw-le", "below.zrq", "-"}, "", Dir(dir));
  EXPECT_NE(below.err.find(" samples clipped; lower the level with --scale\r\n"), std::string::npos) << below.err;
  const RunResult asked = RunZorvexBinary({"--clip", "--raw-le", "below.zrq", "-"}, "", Dir(dir));
  EXPECT_NE(asked.err.find("  Clipping prevention not necessary\r\n"), std::string::npos) << asked.err;
}

TEST(Quiet, LeavesOnlyErrorMessagesFromWhereItStands) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
  WriteFileBytes(dir.file("cut.zrq"), MusicStream().substr(0, 5000));
  // Where the cut stream ends, from a run that shows everything.
  const RunResult loudCut = RunZorvexBinary({"cut.zrq", "out.wav"}, "", Dir(dir));
  const size_t at = loudCut.err.find("\r\n\r\nzorvex: stream truncated in frame ");
  ASSERT_NE(at, std::string::npos) << loudCut.err;
  const std::string truncated = loudCut.err.substr(at + 12, loudCut.err.find("\r\n", at + 12) - at - 12);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--quiet", "a.zrq", "out.wav"}, 0, ""},  // no banner either
      {{"--qu", "--scale", "8", "a.zrq", "out.wav"}, 0, ""},  // no clipping count either
      {{"--quiet", "a.zrq", "cut.zrq", "out.wav"}, 2, "zorvex: cut.zrq: " + truncated + "\r\n"},
      {{"--quiet", "a.zrq", "missing.zrq", "out.wav"}, 1,
       "zorvex: missing.zrq: Can't open input file 'missing.zrq': No such file or directory\r\n"},
      {{"--quiet", "a.zrq", "--bits", "0", "a.zrq", "out.wav"}, 1, "zorvex: --bits must be between 1 and 32\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const RunResult r = RunZorvexBinary(c.args, "", Dir(dir));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // From the middle on: the banner and the first input's lines stay, the
  // second input's go.
  const RunResult later = RunZorvexBinary({"a.zrq", "--quiet", "a.zrq", "out.wav"}, "", Dir(dir));
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.err.compare(0, kBanner.size(), kBanner), 0) << later.err;
  const RunResult alone = RunZorvexBinary({"a.zrq", "out.wav"}, "", Dir(dir));
  EXPECT_EQ(std::count(later.err.begin(), later.err.end(), '\n'), std::count(alone.err.begin(), alone.err.end(), '\n'))
      << later.err;
  EXPECT_EQ(later.err.find("decoding of", later.err.find("decoding of") + 1), std::string::npos) << later.err;
}

// The error messages of a run's console text, in order: "zorvex: " and the
// text, on a line of its own.
std::vector<std::string> ErrorTexts(const std::string& err) {
  static const std::regex message("\r\nzorvex: ([^\r\n]*)\r\n");
  std::vector<std::string> texts;
  for (auto m = std::sregex_iterator(err.begin(), err.end(), message); m != std::sregex_iterator(); ++m)
    texts.push_back((*m)[1]);
  return texts;
}

// Quiet, every error message is one line, "zorvex: NAME: text", NAME being
// the input it was met with (as given, <stdin> for standard input), left out
// for errors of no input: the text of the same message without --quiet,
// which a script finds with one grep. Nothing else is shown.
TEST(Quiet, EveryErrorIsOneLineThatNamesItsInput) {
  TempDir dir;
  const std::string music = MusicStream();
  const zrq::StereoSignal signal = zrq::MakeMusicLike(22050, 17);
  zrq::EncodedPcm encoded = zrq::EncodePcmFrames(signal.left, signal.right, {});
  encoded.params.lengthFieldDelta = {{5, 3}};
  const std::string broken = zrq::WriteStream(encoded.params, encoded.frames);
  WriteFileBytes(dir.file("a.zrq"), music);
  WriteFileBytes(dir.file("broken.zrq"), broken);
  WriteFileBytes(dir.file("cut.zrq"), music.substr(0, 5000));
  WriteFileBytes(dir.file("empty.zrq"), "");
  WriteFileBytes(dir.file("song.bin"), "not a stream");
  fs::create_directories(dir.file("x"));
  WriteFileBytes(dir.file("x/a.zrq"), music);
  fs::create_directories(dir.file("d"));
  WriteFileBytes(dir.file("d/a.zrq.wav"), music);
  fs::create_directories(dir.file("e/a.zrq.wav"));
  struct Error {
    std::string input;  // "" for an error of no input
    std::string start;  // how its text starts
  };
  const struct {
    std::vector<std::string> args;
    std::string in;  // standard input
    std::vector<Error> errors;
  } cases[] = {
      {{"empty.zrq", "out.wav"}, "", {{"empty.zrq", "Invalid Bitstream or unknown StreamVersion (0)"}}},
      {{"broken.zrq", "out.wav"}, "", {{"broken.zrq", "broken frame 5/"}}},
      {{"cut.zrq", "out.wav"}, "", {{"cut.zrq", "stream truncated in frame "}}},
      {{"missing.zrq", "out.wav"}, "", {{"missing.zrq", "Can't open input file 'missing.zrq': "}}},
      {{"--bogus", "out.wav"}, "", {{"--bogus", "Can't open input file '--bogus': "}}},
      {{"a.zrq", "-", "out.wav"}, broken, {{"<stdin>", "broken frame 5/"}}},
      {{"empty.zrq", "cut.zrq", "a.zrq", "broken.zrq", "missing.zrq", "out.wav"}, "",
       {{"empty.zrq", "Invalid Bitstream"}, {"cut.zrq", "stream truncated"}, {"broken.zrq", "broken frame"},
        {"missing.zrq", "Can't open input file"}}},
      // Directory outputs, which belong to their input.
      {{"d/a.zrq.wav", "a.zrq", "d"}, "", {{"a.zrq", "Output file 'd"}}},
      {{"a.zrq", "x/a.zrq", "d"}, "", {{"x/a.zrq", "Output file 'd"}}},
      {{"a.zrq", "e"}, "", {{"a.zrq", "Can't create output file 'e"}}},
#ifndef _WIN32
      {{"a.zrq", "/dev/full"}, "", {{"a.zrq", "write error: "}}},
#endif
      // Errors of no input.
      {{"a.zrq", "--bits", "0", "a.zrq", "out.wav"}, "", {{"", "--bits must be between 1 and 32"}}},
      {{"a.zrq", "--bits", "out.wav"}, "", {{"", "--bits x?"}}},
      {{"--scale", "nan", "a.zrq", "out.wav"}, "", {{"", "--scale must be a finite number"}}},
      {{"a.zrq", "--wav"}, "", {{"", "the last argument must be the output"}}},
      {{"a.zrq", "nodir/out.wav"}, "", {{"", "Can't create output file 'nodir/out.wav': "}}},
      {{"song.bin", "song.bin"}, "", {{"", "Output file 'song.bin' is the same file as the input"}}},
  };
  for (const auto& c : cases) {
    std::string line = "zorvex --quiet";
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const RunResult loud = RunZorvexBinary(c.args, c.in, Dir(dir));
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult quiet = RunZorvexBinary(args, c.in, Dir(dir));
    EXPECT_EQ(quiet.status, loud.status);
    const std::vector<std::string> texts = ErrorTexts(loud.err);
    ASSERT_EQ(texts.size(), c.errors.size()) << loud.err;
    std::string expected;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].compare(0, c.errors[i].start.size(), c.errors[i].start), 0) << texts[i];
      expected += "zorvex: " + (c.errors[i].input.empty() ? "" : c.errors[i].input + ": ") + texts[i] + "\r\n";
    }
    EXPECT_EQ(quiet.err, expected);
  }
}

// Standard output on a terminal (a pseudo-terminal here, the test's console
// on Windows) takes no audio.
TEST(Terminal, StandardOutputOnATerminalIsRefused) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
#ifdef _WIN32
  ASSERT_TRUE(AttachTestConsole());
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  DWORD mode;
  if (!GetConsoleMode(console, &mode))
    GTEST_SKIP() << "this console has no console mode (Wine's, without a display or a terminal); "
                    "Windows.WineConsoleRefusesAudioAndShowsNames gives zorvex one on a terminal";
  const int screen = _open_osfhandle(intptr_t(console), 0);
  Child child({.program = ZORVEX_BINARY, .args = {"a.zrq", "-"}, .cwd = dir.path(), .in = kNullDevice, .out = screen});
  const RunResult r = child.Wait();
  _close(screen);
#else
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  Child child({.program = ZORVEX_BINARY, .args = {"a.zrq", "-"}, .cwd = dir.path(), .in = kNullDevice, .out = slave});
  close(slave);
  const RunResult r = child.Wait();
  char buf[4096];
  // Nothing reached the terminal.
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_LE(read(master, buf, sizeof buf), 0);
  close(master);
#endif
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "\r\nzorvex: standard output is a terminal; redirect it or name an output file\r\n\r\n");
}

#ifdef _WIN32
// The null device is a character device as a console is, and the C
// runtime's isatty says yes to both; only the console is a terminal.
TEST(Terminal, NullDeviceIsNoTerminal) {
  TempDir dir;
  WriteFileBytes(dir.file("a.zrq"), MusicStream());
  ASSERT_TRUE(AttachTestConsole());
  const RunResult r = RunZorvexWithStdout({"a.zrq", "-"}, _open("NUL", _O_WRONLY), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("to <stdout>"), std::string::npos) << r.err;
}
#endif

}  // namespace
