// SPDX-License-Identifier: BSD-3-Clause
// The example programs in examples/, built against the shared library, run
// on streams made by the project's encoder: what stream_info prints must be
// what the stream was made with (and agree with the command line's stream
// line), what decode_to_wav and feed_decode (which is fed the stream through
// a pipe) write must be what the command line writes.
#include <gtest/gtest.h>

#include <zorvex.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

// An example's run, its text with the line ends of POSIX: on Windows the C
// library ends each line of a text stream with CR LF.
RunResult RunExample(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData = "") {
  RunResult r = RunProgram(program, args, stdinData);
#ifdef _WIN32
  for (std::string* text : {&r.out, &r.err})
    for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
  return r;
}

RunResult RunStreamInfo(const std::vector<std::string>& args) { return RunExample(ZORVEX_EXAMPLE_STREAM_INFO, args); }
RunResult RunDecodeToWav(const std::vector<std::string>& args) {
  return RunExample(ZORVEX_EXAMPLE_DECODE_TO_WAV, args);
}

// What the command line shows about a stream: its stream line, split into
// the parts the examples show too, and the clipping verdict of --clip.
struct CliStreamLine {
  std::string kbps, frames, version, profile, clipVerdict;
};

// status: the command line's exit status, 2 for a stream that ends badly.
CliStreamLine CliView(const std::string& stream, const TempDir& dir, int status = 0) {
  const RunResult r = RunZorvexBinary({"--clip", stream, dir.file("cli_view.wav")});
  EXPECT_EQ(r.status, status) << r.err;
  static const std::regex line("\r\n *([0-9]+\\.[0-9]) kbps, ([0-9]+) Frames,[^,]*, StreamVersion ([0-9]+), "
                               "Profile ([^\r\n]*)\r\n");
  static const std::regex clip("\r\n  (Missing information for clipping prevention|Clipping prevention not "
                               "necessary|Clipping prevention enabled \\(([0-9.]+)\\))\r\n");
  CliStreamLine view;
  std::smatch m;
  if (std::regex_search(r.err, m, line)) view = {m[1], m[2], m[3], m[4], ""};
  else ADD_FAILURE() << "no stream line in: " << r.err;
  if (std::regex_search(r.err, m, clip)) view.clipVerdict = m[2].matched ? m[2].str() : m[1].str();
  else ADD_FAILURE() << "no clipping verdict in: " << r.err;
  return view;
}

// The 128 bytes of a trailing tag.
struct Tag {
  std::string title, artist, album, year, comment;
  int track;  // -1: none (the comment then may take the track's bytes too)
  uint8_t genre;
};

std::string TagBytes(const Tag& t) {
  std::string b(128, '\0');
  b.replace(0, 3, "TAG");
  b.replace(3, t.title.size(), t.title);
  b.replace(33, t.artist.size(), t.artist);
  b.replace(63, t.album.size(), t.album);
  b.replace(93, t.year.size(), t.year);
  b.replace(97, t.comment.size(), t.comment);
  if (t.track >= 0) b[125] = '\0', b[126] = char(t.track);
  b[127] = char(t.genre);
  return b;
}

// A stream made with the given header fields, and what stream_info must show
// for it beyond the command line's view.
struct InfoCase {
  const char* name;
  int version;
  double seconds;
  bool midSide, intensity;
  uint32_t bitrate;    // SV4-SV6 header field
  int headerMaxBand;   // 0: from the bitrate
  int profile;         // SV7: -1 for none
  uint16_t peakLevel;  // SV7
  bool tagged;
  Tag tag;
  const char* genreName;
};

const char* const kProfileNames[] = {"Thumb", "Radio", "Standard", "Xtreme", "Insane"};

const InfoCase kInfoCases[] = {
    {"Sv7ProfileAndMidSide", 7, 2.0, true, false, 0, 0, 2, 40000, false, {}, nullptr},
    {"Sv7IntensityWithTag", 7, 1.0, false, true, 0, 0, -1, 65535, true,
     {"A Title", "An Artist", "The Album", "2024", "made by zrqenc", 7, 17}, "Rock"},
    {"Sv6IntensityMaxBand", 6, 1.5, false, true, 0, 20, -1, 0, false, {}, nullptr},
    {"Sv5Bitrate", 5, 1.0, true, false, 192, 0, -1, 0, false, {}, nullptr},
    {"Sv4BitrateWithTagWithoutTrack", 4, 0.5, false, false, 128, 12, -1, 0, true,
     {"Thirty bytes of title text....", "", "", "1999", "a comment of thirty characters", -1, 200},
     "unknown (200)"},
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class StreamInfoExample : public testing::TestWithParam<InfoCase> {};

TEST_P(StreamInfoExample, ShowsTheFieldsTheStreamWasMadeWith) {
  const InfoCase& c = GetParam();
  TempDir dir;
  const size_t length = size_t(c.seconds * 44100.0);
  const zrq::StereoSignal signal = zrq::MakeMusicLike(length);
  zrq::PcmEncodeOptions options;
  options.version = c.version;
  options.midSide = c.midSide;
  options.intensity = c.intensity;
  options.bitrate = c.bitrate;
  options.headerMaxBand = c.headerMaxBand;
  options.peakLevel = c.peakLevel;
  zrq::EncodedPcm encoded = zrq::EncodePcmFrames(signal.left, signal.right, options);
  encoded.params.profileFlag = c.profile >= 0;
  encoded.params.profileIndex = c.profile >= 0 ? c.profile : 0;
  std::string stream = zrq::WriteStream(encoded.params, encoded.frames);
  if (c.tagged) stream += TagBytes(c.tag);
  const std::string path = dir.file("in.zrq");
  WriteFileBytes(path, stream);

  const uint32_t frames = uint32_t(encoded.frames.size());
  // SV6 and SV7 streams decode to the input's length; SV4 and SV5 ones to
  // whole frames less the decoder's delay.
  const uint64_t samples = c.version >= 6 ? length : uint64_t(frames - 1) * 1152 - 481;
  const CliStreamLine cli = CliView(path, dir);
  EXPECT_EQ(cli.frames, std::to_string(frames));
  EXPECT_EQ(cli.version, std::to_string(c.version));
  EXPECT_EQ(cli.profile, c.profile >= 0 ? "'" + std::string(kProfileNames[c.profile]) + "'" : "n.a.");
  if (c.bitrate != 0) {
    EXPECT_EQ(cli.kbps, std::to_string(c.bitrate) + ".0");
  }
  // Only SV7 headers give a peak level; the cases choose levels at which
  // the command line's --clip lowers the gain and shows by how much.
  if (c.version == 7) {
    EXPECT_NE(cli.clipVerdict.find('.'), std::string::npos) << cli.clipVerdict;
  } else {
    EXPECT_EQ(cli.clipVerdict, "Missing information for clipping prevention");
  }

  char lengthLine[96];
  std::snprintf(lengthLine, sizeof lengthLine, "length          %llu sample frames (%.3f s)\n",
                (unsigned long long)samples, double(samples) / 44100.0);
  std::string expected = "stream version  " + std::to_string(c.version) + "\n" +
                         "frames          " + std::to_string(frames) + "\n" + lengthLine +
                         "sample rate     44100 Hz\n"
                         "channels        2\n"
                         "bitrate         " + cli.kbps + " kbps\n" +
                         "profile         " +
                         (c.profile >= 0 ? std::string(kProfileNames[c.profile]) + " (" + std::to_string(c.profile) + ")"
                                         : std::string("none")) + "\n" +
                         "max band        " + std::to_string(zrq::StreamBandLimits(encoded.params).maxBand) + "\n" +
                         "mid/side        " + (c.midSide ? "yes" : "no") + "\n" +
                         "intensity       " + (c.intensity ? "yes" : "no") + "\n" +
                         "peak level      " + std::to_string(c.version == 7 ? c.peakLevel : 0) + "\n" +
                         "clip factor     " + (c.version == 7 ? cli.clipVerdict : "unknown") + "\n";
  if (c.tagged) {
    expected += "tag             yes\n"
                "  title         \"" + c.tag.title + "\"\n" +
                "  artist        \"" + c.tag.artist + "\"\n" +
                "  album         \"" + c.tag.album + "\"\n" +
                "  year          \"" + c.tag.year + "\"\n" +
                "  comment       \"" + c.tag.comment + "\"\n" +
                "  track         " + (c.tag.track >= 0 ? std::to_string(c.tag.track) : "none") + "\n" +
                "  genre         " + c.genreName + "\n";
  } else {
    expected += "tag             none\n";
  }

  const RunResult r = RunStreamInfo({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamInfoExample, testing::ValuesIn(kInfoCases),
                         [](const testing::TestParamInfo<InfoCase>& p) { return std::string(p.param.name); });

// A program built against the 0.2.0 header runs with this library as it ran
// with 0.2.0's: the same facts at the places it knows, the console's texts
// for the profile and the genre ("'Standard'", "n.a.", "???"), the tag's
// bytes, and the command line's words, whole and from a seek; a damaged
// stream ends with its error after the same good frames, and a refused one
// is refused with the same code.
uint64_t Fnv1a(const std::vector<int32_t>& words, size_t from, size_t count) {
  uint64_t h = 14695981039346656037u;
  for (size_t i = 2 * from; i < 2 * (from + count) && i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) {
      h ^= (uint32_t(words[i]) >> (8 * b)) & 0xFF;
      h *= 1099511628211u;
    }
  return h;
}

std::vector<int32_t> RawWords(const std::string& bytes) {
  std::vector<int32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= uint32_t(uint8_t(bytes[4 * i + b])) << (8 * b);
    words[i] = int32_t(w);
  }
  return words;
}

TEST(Abi02, AProgramBuiltAgainstThe0_2HeaderGetsWhatItGotFrom0_2) {
  TempDir dir;
  const zrq::StereoSignal signal = zrq::MakeMusicLike(size_t(1.5 * 44100));
  struct Case {
    const char* name;
    int version;
    int profile;
    bool tagged;
    uint8_t genre;
    bool damaged;
  };
  const Case cases[] = {{"sv7_standard_unknown_genre", 7, 2, true, 200, false},
                        {"sv7_no_profile_rock", 7, -1, true, 17, false},
                        {"sv5_untagged", 5, -1, false, 0, false},
                        {"sv6_cut", 6, -1, false, 0, true},
                        {"refused", 0, -1, false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = "not a stream of any kind";
    if (c.version != 0) {
      zrq::PcmEncodeOptions options;
      options.version = c.version;
      zrq::EncodedPcm encoded = zrq::EncodePcmFrames(signal.left, signal.right, options);
      encoded.params.profileFlag = c.profile >= 0;
      encoded.params.profileIndex = c.profile >= 0 ? c.profile : 0;
      if (c.tagged) encoded.params.tag = zrq::TagData{"Caf\xE9  ", "Artist", "", "1999", "comment", 5, c.genre};
      stream = zrq::WriteStream(encoded.params, encoded.frames);
      if (c.damaged) stream.resize(stream.size() * 2 / 3);
    }
    const std::string path = dir.file(std::string(c.name) + ".zrq");
    WriteFileBytes(path, stream);

    const RunResult old = RunExample(ZORVEX_TEST_ABI_0_2, {path, "16"});
    ASSERT_EQ(old.status, 0) << old.err;
    if (c.version == 0) {
      EXPECT_EQ(old.out, std::string("open ") + std::to_string(ZRQ_EFORMAT) + " " + zrq_strerror(ZRQ_EFORMAT) + "\n");
      continue;
    }
    const RunResult cli = RunZorvexBinary({"--raw-le", "--bits", "16", path, "-"});
    const std::vector<int32_t> words = RawWords(cli.out);
    const CliStreamLine line = CliView(path, dir, c.damaged ? 2 : 0);
    int error = 0;
    zrq_decoder* d = zrq_open_file(path.c_str(), &error);
    ASSERT_NE(d, nullptr);
    zrq_info now;
    zrq_get_info(d, &now);
    zrq_close(d);

    char text[2048];
    std::snprintf(text, sizeof text,
                  "version %d\nframes %s\nlength %llu 1\nrate 44100 2\nbitrate %s\nprofile %d %s\nstereo %d %d\n"
                  "max band %d\npeak level %d\nclip factor %.6f\ntag %d\n",
                  c.version, line.frames.c_str(), (unsigned long long)now.length, line.kbps.c_str(), c.profile,
                  line.profile.c_str(), now.intensity_stereo, now.mid_side, now.max_band, now.peak_level,
                  now.clip_factor, int(c.tagged));
    std::string expected = text;
    if (c.tagged) {
      expected += std::string("title Caf\xE9  \nartist Artist\nalbum \nyear 1999\ncomment comment\ntrack 5\ngenre ") +
                  (c.genre < 148 ? "Rock" : "???") + "\n";
    } else {
      expected += "genre none\n";
    }
    const size_t frames = words.size() / 2;
    const int ending = c.damaged ? ZRQ_ETRUNCATED : 0;
    std::snprintf(text, sizeof text, "whole %zu %016llx %d\nfrom 1000 500 %016llx 0\n", frames,
                  (unsigned long long)Fnv1a(words, 0, frames), ending,
                  (unsigned long long)Fnv1a(words, 1000, 500));
    expected += text;
    EXPECT_EQ(old.out, expected);
    EXPECT_EQ(cli.status, c.damaged ? 2 : 0) << cli.err;
  }
}

// What was in an output file before a run.
const std::string kOlderOutput = "an older output";

// Makes a stream with the zrqenc tool.
std::string Zrqenc(const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> all = args;
  all.push_back(out);
  const RunResult r = RunProgram(ZRQENC_BINARY, all);
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFileBytes(out);
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> zrqencArgs;
  bool tagged;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeToWavExample : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeToWavExample, WritesWhatTheCommandLineWrites) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.file("in.zrq");
  std::string stream = Zrqenc(c.zrqencArgs, in);
  if (c.tagged) WriteFileBytes(in, stream + TagBytes({"Title", "Artist", "Album", "2001", "", 3, 17}));

  const RunResult cli = RunZorvexBinary({in, dir.file("cli.wav")});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const std::string wanted = ReadFileBytes(dir.file("cli.wav"));
  ASSERT_GT(wanted.size(), 44u);

  const RunResult r = RunDecodeToWav({in, dir.file("api.wav")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::to_string((wanted.size() - 44) / 8) + " sample frames written to " + dir.file("api.wav") + "\n");
  EXPECT_TRUE(ReadFileBytes(dir.file("api.wav")) == wanted) << "the WAVE file differs from the command line's";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeToWavExample,
    testing::Values(DecodeCase{"Sv7", {"--demo", "2"}, false},
                    DecodeCase{"Sv7MidSideWithTag", {"--ms", "--snr", "60", "--demo", "1.3"}, true},
                    DecodeCase{"Sv6Intensity", {"--sv", "6", "--intensity", "--demo", "1"}, false},
                    DecodeCase{"Sv5Bitrate", {"--sv", "5", "--bitrate", "160", "--demo", "1"}, false},
                    DecodeCase{"Sv4BlockSize", {"--sv", "4", "--blocksize", "3", "--demo", "0.7"}, false}),
    [](const testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// A stream cut short is decoded up to where it ends, like the command line
// does, and the program says so with status 1.
TEST(DecodeToWavExample, CutStreamGivesTheCommandLinesFileAndFails) {
  TempDir dir;
  const std::string whole = Zrqenc({"--demo", "2"}, dir.file("whole.zrq"));
  const std::string in = dir.file("cut.zrq");
  WriteFileBytes(in, whole.substr(0, whole.size() / 2));

  RunZorvexBinary({in, dir.file("cli.wav")});
  const std::string wanted = ReadFileBytes(dir.file("cli.wav"));
  const size_t frames = (wanted.size() - 44) / 8;
  ASSERT_GT(frames, 0u);
  ASSERT_LT(frames, 88200u);

  const RunResult r = RunDecodeToWav({in, dir.file("api.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "decode_to_wav: " + in + ": " + zrq_strerror(ZRQ_ETRUNCATED) + " (after " +
                       std::to_string(frames) + " sample frames)\n");
  EXPECT_TRUE(ReadFileBytes(dir.file("api.wav")) == wanted) << "the WAVE file differs from the command line's";
}

// A stream that fails before its first sample (cut in its first frame) makes
// no output, as with the command line: a file of that name stays as it was.
TEST(DecodeToWavExample, StreamFailingBeforeItsFirstSampleLeavesTheOutputAsItWas) {
  TempDir dir;
  const std::string whole = Zrqenc({"--demo", "2"}, dir.file("whole.zrq"));
  const std::string in = dir.file("cut.zrq");
  WriteFileBytes(in, whole.substr(0, 100));
  for (const char* name : {"cli.wav", "api.wav"}) WriteFileBytes(dir.file(name), kOlderOutput);
  EXPECT_EQ(RunZorvexBinary({in, dir.file("cli.wav")}).status, 2);
  EXPECT_EQ(ReadFileBytes(dir.file("cli.wav")), kOlderOutput);

  const RunResult r = RunDecodeToWav({in, dir.file("api.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "decode_to_wav: " + in + ": " + zrq_strerror(ZRQ_ETRUNCATED) + " (after 0 sample frames)\n");
  EXPECT_EQ(ReadFileBytes(dir.file("api.wav")), kOlderOutput);
}

// From a pipe an SV7 stream's length is known only as a bound (whole frames):
// the header is written for that, then again for what was decoded.
TEST(DecodeToWavExample, PipedStreamGetsTheHeaderOfWhatWasDecoded) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/stdin to name as the input file (feed_decode reads standard input there)";
#else
  TempDir dir;
  const std::string in = dir.file("in.zrq");
  const std::string stream = Zrqenc({"--demo", "1.2"}, in);
  RunZorvexBinary({in, dir.file("cli.wav")});
  const std::string wanted = ReadFileBytes(dir.file("cli.wav"));
  const size_t frames = (wanted.size() - 44) / 8;
  ASSERT_EQ(frames, 52920u);

  // The bound: the 46 frames of 1152 samples that 52920 samples take.
  const RunResult info = RunExample(ZORVEX_EXAMPLE_STREAM_INFO, {"/dev/stdin"}, stream);
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\nlength          at most 52992 sample frames (1.202 s)\n"), std::string::npos)
      << info.out;

  const RunResult r = RunExample(ZORVEX_EXAMPLE_DECODE_TO_WAV, {"/dev/stdin", dir.file("api.wav")}, stream);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::to_string(frames) + " sample frames written to " + dir.file("api.wav") + "\n");
  EXPECT_TRUE(ReadFileBytes(dir.file("api.wav")) == wanted) << "the WAVE file differs from the command line's";
#endif
}

// feed_decode is fed the stream from a pipe in pieces as they come; its WAVE
// file is the command line's for the same stream: whole, cut short (then with
// status 1 and the library's reason), and, for input that fails before its
// first sample (cut in the first frame, no ZRQ stream at all), none: the file
// of that name stays as it was.
TEST(FeedDecodeExample, PipedStreamsGiveTheCommandLinesFile) {
  TempDir dir;
  const std::string whole = Zrqenc({"--ms", "--snr", "70", "--demo", "3"}, dir.file("whole.zrq"));
  ASSERT_GT(whole.size(), size_t(3 * 65536)) << "the stream should outgrow the decoder's ring";
  struct Case {
    const char* name;
    std::string bytes;
    int error;
    bool samples;  // some are written
  } cases[] = {
      {"whole", whole, ZRQ_OK, true},
      {"cut", whole.substr(0, whole.size() * 2 / 3), ZRQ_ETRUNCATED, true},
      {"cut in the first frame", whole.substr(0, 100), ZRQ_ETRUNCATED, false},
      {"not a stream", std::string(5000, 'x'), ZRQ_EFORMAT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.file("in.zrq"), c.bytes);
    for (const char* name : {"cli.wav", "fed.wav"}) WriteFileBytes(dir.file(name), kOlderOutput);
    RunZorvexBinary({dir.file("in.zrq"), dir.file("cli.wav")});
    const std::string wanted = ReadFileBytes(dir.file("cli.wav"));
    EXPECT_EQ(wanted == kOlderOutput, !c.samples);
    const size_t frames = c.samples && wanted.size() >= 44 ? (wanted.size() - 44) / 8 : 0;
    const RunResult r = RunExample(ZORVEX_EXAMPLE_FEED_DECODE, {dir.file("fed.wav")}, c.bytes);
    if (c.error == ZRQ_OK) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, std::to_string(frames) + " sample frames written to " + dir.file("fed.wav") + "\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "feed_decode: " + std::string(zrq_strerror(c.error)) + " (after " + std::to_string(frames) +
                           " sample frames)\n");
    }
    EXPECT_TRUE(ReadFileBytes(dir.file("fed.wav")) == wanted) << "the WAVE file differs from the command line's";
  }
  const RunResult usage = RunExample(ZORVEX_EXAMPLE_FEED_DECODE, {});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: feed_decode OUT.wav < IN.zrq\n");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

// The heap blocks a program asks for, as valgrind counts them. A block it
// lost for good (no pointer to it is left at the end) is an error, which
// fails the program's run.
long AllocationsOf(const std::string& program, const std::vector<std::string>& args, const std::string& in = "") {
  std::vector<std::string> all{"--tool=memcheck",           "--error-exitcode=99", "--leak-check=full",
                               "--errors-for-leak-kinds=definite", program};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = RunProgram("/usr/bin/valgrind", all, in);
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch m;
  if (!std::regex_search(r.err, m, std::regex("total heap usage: ([0-9,]+) allocs"))) {
    ADD_FAILURE() << "no heap summary in: " << r.err;
    return -1;
  }
  std::string n = m[1];
  n.erase(std::remove(n.begin(), n.end(), ','), n.end());
  return std::stol(n);
}

// Decoding allocates nothing: a stream of 14 seconds takes as many heap
// blocks as one of a fifth of a second, pulled from a file or fed in pieces,
// read as words or as floats. (Opening allocates the decoder; a fed decoder
// also its input buffer.) And zrq_close gives it all back: valgrind's leak
// check finds no block lost.
TEST(ExampleResources, TheLibraryAllocatesNothingWhileDecodingAndFreesAll) {
  if (kInstrumented) GTEST_SKIP() << "valgrind cannot run a sanitizer build";
#ifdef ZORVEX_EMULATED
  GTEST_SKIP() << "the host's valgrind cannot run a program built for another processor";
#endif
  if (!ShellCommandSucceeds("valgrind --version")) GTEST_SKIP() << "valgrind is not installed";
  TempDir dir;
  const std::string shortStream = Zrqenc({"--demo", "0.2"}, dir.file("short.zrq"));
  const std::string longStream = Zrqenc({"--demo", "14"}, dir.file("long.zrq"));
  const long pulledShort = AllocationsOf(ZORVEX_EXAMPLE_DECODE_TO_WAV, {dir.file("short.zrq"), dir.file("s.wav")});
  const long pulledLong = AllocationsOf(ZORVEX_EXAMPLE_DECODE_TO_WAV, {dir.file("long.zrq"), dir.file("l.wav")});
  EXPECT_GT(pulledShort, 0);
  EXPECT_EQ(pulledLong, pulledShort);
  const long fedShort = AllocationsOf(ZORVEX_EXAMPLE_FEED_DECODE, {dir.file("s.wav")}, shortStream);
  const long fedLong = AllocationsOf(ZORVEX_EXAMPLE_FEED_DECODE, {dir.file("l.wav")}, longStream);
  EXPECT_GT(fedShort, 0);
  EXPECT_EQ(fedLong, fedShort);
  // The playback loop of the README, which reads floats.
  const long floatsShort = AllocationsOf(ZORVEX_TEST_FLOAT_READER, {dir.file("short.zrq")});
  const long floatsLong = AllocationsOf(ZORVEX_TEST_FLOAT_READER, {dir.file("long.zrq")});
  EXPECT_GT(floatsShort, 0);
  EXPECT_EQ(floatsLong, floatsShort);
}

// Inputs that cannot be read: a message naming the file and the reason, and
// status 1; no output file is made for them. A wrong command line gives
// status 2.
TEST(ExampleErrors, UnreadableInputsAndOutputs) {
  TempDir dir;
  const std::string missing = dir.file("missing.zrq");
  const std::string text = dir.file("notes.txt");
  WriteFileBytes(text, "These are some notes, not a stream of audio; long enough to be read as one.\n");
  const std::string wav = dir.file("out.wav");
  const std::string cannotOpen = std::string(zrq_strerror(ZRQ_EOPEN)) + " (" + std::strerror(ENOENT) + ")\n";

  RunResult r = RunStreamInfo({missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stream_info: " + missing + ": " + cannotOpen);
  r = RunStreamInfo({text});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stream_info: " + text + ": " + zrq_strerror(ZRQ_EFORMAT) + "\n");

  r = RunDecodeToWav({missing, wav});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "decode_to_wav: " + missing + ": " + cannotOpen);
  r = RunDecodeToWav({text, wav});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "decode_to_wav: " + text + ": " + zrq_strerror(ZRQ_EFORMAT) + "\n");
  EXPECT_FALSE(std::ifstream(wav).good()) << "an output file was made for an unreadable input";
  // Nor is one that is there touched.
  WriteFileBytes(wav, kOlderOutput);
  for (const std::string& input : {missing, text}) {
    EXPECT_EQ(RunDecodeToWav({input, wav}).status, 1);
    EXPECT_EQ(ReadFileBytes(wav), kOlderOutput) << input;
  }
  std::remove(wav.c_str());

  const std::string stream = dir.file("in.zrq");
  Zrqenc({"--demo", "0.2"}, stream);
  const std::string noFolder = dir.file("no/such/folder/out.wav");
  r = RunDecodeToWav({stream, noFolder});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "decode_to_wav: cannot create " + noFolder + ": " + std::strerror(ENOENT) + "\n");

  r = RunStreamInfo({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: stream_info FILE.zrq\n");
  r = RunDecodeToWav({stream});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: decode_to_wav IN.zrq OUT.wav\n");
}

}  // namespace
