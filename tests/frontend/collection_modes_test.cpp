// SPDX-License-Identifier: BSD-3-Clause
// --test and --info, the modes for collections, through the real binary: one
// line per input on standard output, the verdict a decode of the input
// reaches, nothing created, and an exit status that tells whether every
// input decodes to its end. (The Python tests read --info's JSON with the
// json module and hold it to the library's facts.)
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "support/run_binary.h"
#include "zorvex.h"

namespace {

namespace fs = std::filesystem;

// A stream of the given version with a little of everything in its low
// bands, frames frames long.
zrq::StreamParams Params(int version, int frames = 6) {
  zrq::StreamParams p;
  p.version = version;
  p.headerMaxBand = 8;
  p.msStereo = version != 5;
  p.lastFrameSamples = 700;
  p.frameCount = uint32_t(frames);
  return p;
}

std::string Stream(const zrq::StreamParams& p) {
  std::vector<zrq::FrameData> frames(p.frameCount.value_or(6));
  int n = 0;
  for (zrq::FrameData& f : frames)
    for (int b = 0; b < 6; ++b) {
      f.classL[b] = f.classR[b] = int8_t(1 + (b + n) % 5);
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(12 + b + g);
      for (int s = 0; s < 36; ++s) {
        f.smpL[b][s] = (s + b + n) % 3 - 1;
        f.smpR[b][s] = (s * 7 + b + n) % 3 - 1;
      }
      ++n;
    }
  return zrq::WriteStream(p, frames);
}

// Inputs of every kind: good streams of each version, streams broken in a
// middle frame and in the last one, streams cut in a middle frame and in the
// last one, refused headers, and names that cannot be opened.
struct Collection {
  TempDir dir;
  std::vector<std::string> names;
  Collection() {
    for (int v = 4; v <= 7; ++v) Add("sv" + std::to_string(v) + ".zrq", Stream(Params(v)));
    zrq::StreamParams broken = Params(7);
    broken.lengthFieldDelta = {{3, 9}};
    Add("broken.zrq", Stream(broken));
    zrq::StreamParams brokenLast = Params(6);
    brokenLast.lengthFieldDelta = {{5, -1}};
    Add("broken-last.zrq", Stream(brokenLast));
    const std::string whole = Stream(Params(7));
    Add("cut.zrq", whole.substr(0, whole.size() / 2));
    Add("cut-last.zrq", whole.substr(0, whole.size() - 4));
    Add("empty.zrq", "");
    Add("text.zrq", std::string(200, 'x'));
    zrq::StreamParams wideBand = Params(7);
    wideBand.headerMaxBand = 40;
    Add("band40.zrq", Stream(wideBand));
    fs::create_directories(dir.file("folder.zrq"));
    names.push_back("folder.zrq");
    names.push_back("missing.zrq");
    Add("sv7-again.zrq", whole);
    Add("notes.wav", "notes that are no stream, named as an output would be");
  }
  void Add(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir.file(name), bytes);
    names.push_back(name);
  }
  // Every file and folder with its bytes (a folder's are empty).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      files[e.path().string()] = e.is_regular_file() ? ReadFileBytes(e.path().string()) : "";
    return files;
  }
};

// The verdict of a decode of one input as the console states it, in the
// words of --test: the decode's message, without what only the console
// says (the sizes of a broken frame).
std::string DecodeVerdict(const Collection& c, const std::string& name) {
  const RunResult r = RunZorvexBinary({"--quiet", name, "decoded.wav"}, "", c.dir.path());
  fs::remove(c.dir.file("decoded.wav"));
  if (r.status == 0 && r.err.empty()) return "ok";
  // Quiet, the decode's one line names the input.
  std::smatch m;
  const std::string prefix = "zorvex: " + name + ": ";
  const size_t end = r.err.find("\r\n");
  if (r.err.compare(0, prefix.size(), prefix) != 0 || end + 2 != r.err.size()) {
    ADD_FAILURE() << "no line that names " << name << " in: " << r.err;
    return "";
  }
  const std::string text = r.err.substr(prefix.size(), end - prefix.size());
  if (std::regex_match(text, m, std::regex("(broken frame [0-9]+/[0-9]+) \\(decoded size=.*"))) return m[1];
  if (std::regex_match(text, std::regex("stream truncated in frame [0-9]+/[0-9]+"))) return text;
  if (text.compare(0, 8, "Invalid ") == 0) return "not a ZRQ stream";
  if (std::regex_match(text, m, std::regex("Can't open input file '[^']*': (.*)"))) return "cannot open: " + m[1].str();
  ADD_FAILURE() << "no verdict in: " << r.err;
  return "";
}

TEST(TestMode, EachInputGetsTheVerdictOfItsDecodeAndNothingIsTouched) {
  Collection c;
  std::string expected;
  std::set<std::string> verdicts;
  for (const std::string& name : c.names) {
    const std::string verdict = DecodeVerdict(c, name);
    verdicts.insert(verdict.substr(0, verdict.find_first_of("0123456789")));
    expected += name + ": " + verdict + "\n";
  }
  // The collection holds every kind of verdict.
  EXPECT_EQ(verdicts, (std::set<std::string>{"ok", "broken frame ", "stream truncated in frame ", "not a ZRQ stream",
                                             "cannot open: Is a directory", "cannot open: No such file or directory"}));
  EXPECT_NE(expected.find("broken-last.zrq: broken frame 5/6\n"), std::string::npos) << expected;
  EXPECT_NE(expected.find("cut-last.zrq: stream truncated in frame 5/6\n"), std::string::npos) << expected;

  const std::map<std::string, std::string> before = c.Files();
  std::vector<std::string> args = {"--test"};
  args.insert(args.end(), c.names.begin(), c.names.end());
  const RunResult r = RunZorvexBinary(args, "", c.dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(c.Files(), before);
  // --info reads the same inputs, and touches nothing either.
  args[0] = "--info";
  const RunResult info = RunZorvexBinary(args, "", c.dir.path());
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), long(c.names.size()));
  EXPECT_EQ(c.Files(), before);
}

TEST(TestMode, StatusIsZeroOnlyWhenEveryInputDecodesToItsEnd) {
  Collection c;
  const struct {
    std::vector<std::string> inputs;
    int status;
  } cases[] = {
      {{}, 0},
      {{"sv4.zrq", "sv5.zrq", "sv6.zrq", "sv7.zrq"}, 0},
      {{"sv7.zrq", "broken.zrq"}, 2},
      {{"cut.zrq", "sv7.zrq"}, 2},
      {{"empty.zrq"}, 2},
      {{"missing.zrq", "sv7.zrq"}, 2},
      {{"folder.zrq"}, 2},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {"--test"};
    args.insert(args.end(), k.inputs.begin(), k.inputs.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = RunZorvexBinary(args, "", c.dir.path());
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), long(k.inputs.size()));
    EXPECT_EQ(r.err, "");
  }
}

// Switches may stand among the inputs, with their values, and are refused as
// in a decode; they change nothing the check finds: a duration does not
// shorten it.
TEST(TestMode, SwitchesAreReadAsInADecodeButTheWholeStreamIsChecked) {
  Collection c;
  const std::string broken = "broken.zrq: " + DecodeVerdict(c, "broken.zrq") + "\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--test", "--bits", "16", "sv7.zrq", "--dur", "0.01", "broken.zrq", "--quiet", "--start", "1", "sv4.zrq"}, 2,
       "sv7.zrq: ok\n" + broken + "sv4.zrq: ok\n", ""},
      {{"--test", "--shape", "--scale", "100", "--clip", "--aiff", "sv6.zrq"}, 0, "sv6.zrq: ok\n", ""},
      {{"--test", "sv7.zrq", "--bits"}, 1, "sv7.zrq: ok\n", "\r\nzorvex: --bits x?\r\n\r\n"},
      {{"--test", "sv7.zrq", "--bits", "40", "sv4.zrq"}, 1, "sv7.zrq: ok\n",
       "\r\nzorvex: --bits must be between 1 and 32\r\n\r\n"},
      // Values no decode could work with are refused before any input.
      {{"--test", "sv7.zrq", "--scale", "nan", "sv4.zrq"}, 1, "", "\r\nzorvex: --scale must be a finite number\r\n\r\n"},
      // "--test" later on, and a mistyped switch, are names.
      {{"--test", "--test", "--bogus"}, 2,
       "--test: cannot open: No such file or directory\n--bogus: cannot open: No such file or directory\n", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const RunResult r = RunZorvexBinary(k.args, "", c.dir.path());
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, k.err);
  }
}

TEST(TestMode, StandardInputIsAnInputNamedMinus) {
  Collection c;
  const std::string whole = ReadFileBytes(c.dir.file("sv7.zrq"));
  for (const std::string& stream : {whole, whole.substr(0, whole.size() / 3), std::string("no stream")}) {
    const RunResult decode = RunZorvexBinary({"--quiet", "-", "decoded.wav"}, stream, c.dir.path());
    const RunResult test = RunZorvexBinary({"--test", "-"}, stream, c.dir.path());
    std::smatch m;
    std::string verdict = "ok";
    if (std::regex_search(decode.err, m, std::regex("zorvex: <stdin>: (stream truncated in frame [0-9]+/[0-9]+)\r\n")))
      verdict = m[1];
    else if (decode.err.find("zorvex: <stdin>: Invalid ") != std::string::npos)
      verdict = "not a ZRQ stream";
    EXPECT_EQ(test.out, "-: " + verdict + "\n") << decode.err;
    EXPECT_EQ(test.status, verdict == "ok" ? 0 : 2);
  }
}

// A closed standard output ends the run with the write error.
TEST(TestMode, AFailedWriteEndsTheRun) {
  Collection c;
#ifdef _WIN32
  Child child({.program = ZORVEX_BINARY, .args = {"--test", "sv7.zrq", "sv4.zrq"}, .cwd = c.dir.path(), .out = kClosed});
  const RunResult r = child.Wait();
#else
  const RunResult r = RunProgram("/bin/sh", {"-c", "exec \"$0\" --test sv7.zrq sv4.zrq >&-", ZORVEX_BINARY}, "",
                                 c.dir.path());
#endif
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\r\nzorvex: write error: Bad file descriptor\a\r\n");
}

// The JSON text itself: the key order, escapes of quotes, backslashes and
// control characters, Latin-1 tag texts in UTF-8, a file name that is not
// UTF-8 with U+FFFD, nulls where there is nothing to say.
TEST(InfoMode, JsonTextOfATaggedStreamAndOfInputsWithoutOne) {
  Collection c;
  zrq::StreamParams p = Params(7);
  p.profileFlag = true;
  p.profileIndex = 2;
  p.peakLevel = 31000;
  zrq::TagData tag;
  tag.title = "Say \"hi\" \\ \x01\t caf\xE9";
  tag.artist = "  The Band   ";
  tag.album = std::string("Cut\0here", 8);
  tag.year = "1999";
  tag.comment = "\x7f\xff";
  tag.track = 12;
  tag.genre = 17;
  p.tag = tag;
#ifdef _WIN32
  // Windows names hold no quote, backslash or control character, and each
  // reaches zorvex as UTF-8 converted from UTF-16: the text stays as it is.
  const std::string name = "caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x8E\xB5.zrq";
  const std::string nameJson = name;
#else
  const std::string name = "a\"b\\c\x01\xFF.zrq";
  const std::string nameJson = "a\\\"b\\\\c\\u0001\xEF\xBF\xBD.zrq";
#endif
  WriteFileBytes(c.dir.file(name), Stream(p));

  const RunResult r = RunZorvexBinary({"--info", name, "missing.zrq", "empty.zrq"}, "", c.dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  const std::regex numbers("\"duration\":[0-9.e+-]+,\"bitrate_kbps\":[0-9.e+-]+,");
  const std::string lines = std::regex_replace(r.out, numbers, "\"duration\":D,\"bitrate_kbps\":B,");
  const std::string nothing =
      "\"stream_version\":null,\"frame_count\":null,\"length\":null,\"duration\":null,\"bitrate_kbps\":null,"
      "\"profile\":null,\"intensity_stereo\":null,\"mid_side\":null,\"max_band\":null,\"peak_level\":null,"
      "\"tag\":null,";
  EXPECT_EQ(lines,
            "{\"file\":\"" + nameJson + "\",\"stream_version\":7,\"frame_count\":6,\"length\":" +
                std::to_string(5 * 1152 + 700) + ","
            "\"duration\":D,\"bitrate_kbps\":B,\"profile\":\"Standard\",\"intensity_stereo\":false,"
            "\"mid_side\":true,\"max_band\":8,\"peak_level\":31000,"
            "\"tag\":{\"title\":\"Say \\\"hi\\\" \\\\ \\u0001\\t caf\xC3\xA9\",\"artist\":\"  The Band\","
            "\"album\":\"Cut\",\"year\":\"1999\",\"comment\":\"\x7F\xC3\xBF\",\"track\":12,\"genre\":\"Rock\"},"
            "\"status\":\"ok\",\"error\":null}\n"
            "{\"file\":\"missing.zrq\"," + nothing +
            "\"status\":\"unreadable\",\"error\":\"cannot open: No such file or directory\"}\n"
            "{\"file\":\"empty.zrq\"," + nothing +
            "\"status\":\"rejected\",\"error\":\"Invalid Bitstream or unknown StreamVersion (0)\"}\n");
}

// One truth for the tag's texts: the library's (zrq_info's UTF-8 texts,
// genre and genre number) are --info's, for Latin-1 bytes above 0x7F,
// trailing blanks, empty fields, a genre byte of no known genre, fields of
// all 30 bytes and bytes after a field's zero; the console's tag line shows
// the bytes as they are.
TEST(InfoMode, TagTextsAreTheLibrarys) {
  struct Case {
    zrq::TagData tag;
    // title, artist, album, year, comment as UTF-8 (JSON needs no escapes
    // here), the genre's name ("" for none).
    std::vector<std::string> texts;
    std::string genre;
  };
  const std::string e9x30(30, '\xE9');
  std::string e9x30Utf8;
  for (int i = 0; i < 30; ++i) e9x30Utf8 += "\xC3\xA9";
  const Case cases[] = {
      {{"Caf\xE9 \xFC\xDF   ", "\xC0rtist", "", "19\xB2" "9", "\x80\x9F\xA0\xFF", 7, 17},
       {"Caf\xC3\xA9 \xC3\xBC\xC3\x9F", "\xC3\x80rtist", "", "19\xC2\xB2" "9", "\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF"},
       "Rock"},
      {{"", "", "Album   ", "", "", -1, 200}, {"", "", "Album", "", ""}, ""},
      {{e9x30, "   ", std::string("A\0B", 3), "2024", "c", 255, 147}, {e9x30Utf8, "", "A", "2024", "c"}, "SynthPop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0] + "|" + c.texts[2]);
    Collection dir;
    zrq::StreamParams p = Params(7);
    p.tag = c.tag;
    WriteFileBytes(dir.dir.file("t.zrq"), Stream(p));

    int error = 0;
    zrq_decoder* d = zrq_open_file(dir.dir.file("t.zrq").c_str(), &error);
    ASSERT_NE(d, nullptr) << zrq_strerror(error);
    zrq_info info;
    ASSERT_EQ(zrq_get_info(d, &info), ZRQ_OK);
    ASSERT_EQ(info.has_tag, 1);
    const char* library[] = {info.title_utf8, info.artist_utf8, info.album_utf8, info.year_utf8, info.comment_utf8};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(library[i], c.texts[i]) << i;
    EXPECT_EQ(info.genre ? info.genre : "", c.genre);
    EXPECT_EQ(info.genre_index, int(c.tag.genre));
    zrq_close(d);

    const RunResult r = RunZorvexBinary({"--info", "t.zrq"}, "", dir.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string json = "\"tag\":{\"title\":\"" + c.texts[0] + "\",\"artist\":\"" + c.texts[1] +
                             "\",\"album\":\"" + c.texts[2] + "\",\"year\":\"" + c.texts[3] + "\",\"comment\":\"" +
                             c.texts[4] + "\",\"track\":" + (c.tag.track > 0 ? std::to_string(c.tag.track) : "null") +
                             ",\"genre\":" + (c.genre.empty() ? "null" : "\"" + c.genre + "\"") + "}";
    EXPECT_NE(r.out.find(json), std::string::npos) << r.out << "\n" << json;

    // The console shows the tag's bytes up to each field's first zero.
    const RunResult decode = RunZorvexBinary({"t.zrq", "out.wav"}, "", dir.dir.path());
    const auto bytes = [](const std::string& field) { return field.substr(0, field.find('\0')); };
    char track[16] = "";
    if (c.tag.track > 0) snprintf(track, sizeof track, "[%2d] ", c.tag.track);
    const std::string line = "\r\n  " + bytes(c.tag.artist) + " / " + bytes(c.tag.album) + "  (" +
                             (c.genre.empty() ? "???" : c.genre) + ", " + bytes(c.tag.year) + ")\r\n  " + track +
                             "\"" + bytes(c.tag.title) + "\"  (" + bytes(c.tag.comment) + ")\r\n";
    EXPECT_NE(decode.err.find(line), std::string::npos) << decode.err;
  }
}

// A name that is no UTF-8 gives one U+FFFD for each maximal ill-formed
// piece, as a UTF-8 reader that replaces errors reads it (Python's
// errors="replace"): overlong forms, surrogates, values beyond U+10FFFF,
// bytes that begin no character and a character cut short are no UTF-8;
// the largest values of each length and the last before the surrogates are.
TEST(InfoMode, NamesThatAreNoUtf8GetAReplacementCharacterPerIllFormedPiece) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name is UTF-16 and reaches zorvex as UTF-8, well formed";
#else
  Collection c;
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* what;
    std::string name, json;
  } cases[] = {
      {"overlong '/' in three bytes", "\xE0\x80\xAFx.zrq", r + r + r + "x.zrq"},
      {"overlong '/' in two bytes", "\xC0\xAFx.zrq", r + r + "x.zrq"},
      {"overlong in two bytes, C1", "\xC1\xBF.zrq", r + r + ".zrq"},
      {"overlong '/' in four bytes", "\xF0\x80\x80\xAF.zrq", r + r + r + r + ".zrq"},
      {"first high surrogate", "\xED\xA0\x80.zrq", r + r + r + ".zrq"},
      {"last low surrogate", "\xED\xBF\xBF.zrq", r + r + r + ".zrq"},
      {"a surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB2\xA9.zrq", r + r + r + r + r + r + ".zrq"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80.zrq", r + r + r + r + ".zrq"},
      {"a five-byte form", "\xF8\x88\x80\x80\x80.zrq", r + r + r + r + r + ".zrq"},
      {"a character cut short", "\xE2\x82.zrq", r + ".zrq"},
      {"U+FFFF", "\xEF\xBF\xBF.zrq", "\xEF\xBF\xBF.zrq"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF.zrq", "\xF4\x8F\xBF\xBF.zrq"},
      {"U+D7FF, before the surrogates", "\xED\x9F\xBF.zrq", "\xED\x9F\xBF.zrq"},
  };
  std::vector<std::string> args = {"--info"};
  for (const auto& k : cases) {
    WriteFileBytes(c.dir.file(k.name), ReadFileBytes(c.dir.file("sv7.zrq")));
    args.push_back(k.name);
  }
  const RunResult info = RunZorvexBinary(args, "", c.dir.path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  size_t at = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t end = info.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = info.out.substr(at, end - at);
    EXPECT_EQ(line.substr(0, 10 + k.json.size()), "{\"file\":\"" + k.json + "\"") << line;
    EXPECT_NE(line.find("\"status\":\"ok\""), std::string::npos) << line;
    at = end + 1;
  }
#endif
}

}  // namespace
