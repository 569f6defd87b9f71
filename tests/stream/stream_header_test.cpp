// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder_state.h"
#include "stream/stream_header.h"
#include "support/decode_harness.h"
#include "stream_writer.h"
#include "support/test_decoder.h"
#include "support/test_text.h"

using namespace zorvex;

namespace {

// The tests feed whole streams through DecodeBytes and compare the console text, the sample count
// and, for clipping prevention, the scale-factor table. State is the decoder DecodeBytes itself
// uses: a flag set here before a run takes part in it, and tables read afterwards are the ones
// that run built.
DecoderState& State = TestState();

zrq::StreamParams Sv7() { return zrq::StreamParams{}; }

zrq::StreamParams OldVersion(int version) {
  zrq::StreamParams p;
  p.version = version;
  p.bitrate = 128;
  return p;
}

std::vector<zrq::FrameData> SilentFrames(size_t n) { return std::vector<zrq::FrameData>(n); }

// The console text of a stream that decodes nothing, up to the runtime line.
std::string ZeroFrameTail() { return Crlf("\r      0 Frames      0:00.00"); }

// A rejected stream must leave nothing but the message: no samples, no output bytes, and no stream
// line or frame count on the console.
TEST(StreamHeader, RejectedHeadersShowTheVersionAsRead) {
  struct Case {
    const char* what;
    // In params, version picks the header layout that is written, while headerVersion replaces
    // only the number stored in it. That is how a layout without the magic can claim version 7.
    zrq::StreamParams params;
    // Empty keeps the whole stream; a number cuts it to that many bytes.
    std::optional<size_t> truncate;
    const char* message;
  };
  auto withHeaderVersion = [](zrq::StreamParams p, int v) {
    p.headerVersion = v;
    return p;
  };
  auto withMaxBand = [](zrq::StreamParams p, int band) {
    p.headerMaxBand = band;
    return p;
  };
  auto withBlockSize = [](zrq::StreamParams p, uint32_t size) {
    p.blockSize = size;
    return p;
  };
  // The cut headers still hold a version number the decoder knows, and the message repeats it. The
  // cuts for versions 4, 5 and 7 are one byte short of the sizes the next test accepts: 5 against
  // 6, 7 against 8 and 24 against 25.
  const Case cases[] = {
      {"magic with version byte 6", withHeaderVersion(Sv7(), 6), {},
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (6)\n\n"},
      {"no magic, 10-bit version 7", withHeaderVersion(OldVersion(6), 7), {},
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (7)\n\n"},
      {"no magic, version 3", withHeaderVersion(OldVersion(4), 3), {},
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (3)\n\n"},
      {"SV7 header cut to 24 bytes", Sv7(), 24,
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (7)\n\n"},
      {"SV4 header cut to 5 bytes", OldVersion(4), 5,
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (4)\n\n"},
      {"SV5 header cut to 7 bytes", OldVersion(5), 7,
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (5)\n\n"},
      {"SV6 header cut to 7 bytes", OldVersion(6), 7,
       "\nzorvex: Invalid Bitstream or unknown StreamVersion (6)\n\n"},
      {"maximum band 40", withMaxBand(Sv7(), 40), {},
       "\nzorvex: Invalid maximum band 40 in stream header (at most 31)\n\n"},
      {"maximum band 63", withMaxBand(Sv7(), 63), {},
       "\nzorvex: Invalid maximum band 63 in stream header (at most 31)\n\n"},
      {"block size 0", withBlockSize(OldVersion(5), 0), {},
       "\nzorvex: Invalid block size 0 in stream header\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zrq::StreamParams p = c.params;
    p.truncateTo = c.truncate;
    const StreamRun run = DecodeBytes(zrq::WriteStream(p, {}));
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Crlf(c.message));
  }
}

// These are the smallest inputs accepted for their versions; one byte less and
// RejectedHeadersShowTheVersionAsRead expects the error message.
TEST(StreamHeader, WholeHeaderWithoutFramesIsAccepted) {
  const struct {
    int version;
    size_t bytes;
    const char* line;
  } cases[] = {
      {4, 6, "\n  128.0 kbps, 0 Frames,    0:00.00, StreamVersion 4, Profile n.a.\n"},
      {5, 8, "\n  128.0 kbps, 0 Frames,    0:00.00, StreamVersion 5, Profile n.a.\n"},
      {7, 25, "\n    0.0 kbps, 0 Frames,    0:00.00, StreamVersion 7, Profile n.a.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    zrq::StreamParams p = c.version == 7 ? Sv7() : OldVersion(c.version);
    p.truncateTo = c.bytes;
    StreamRun run = DecodeBytes(zrq::WriteStream(p, {}));
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.out, "");
    // The measured time and speed differ from run to run, so they have to go before the exact
    // comparison. The strip also takes the final line end, which is why ZeroFrameTail has none.
    ASSERT_TRUE(StripRuntimeLine(&run.err)) << run.err;
    EXPECT_EQ(run.err, Crlf(c.line) + Crlf("\n") + ZeroFrameTail());
  }
}

TEST(StreamHeader, NoFramesShowNoBitrate) {
  // Long enough for the length to be known, so the average would divide by 0.
  zrq::StreamParams p = Sv7();
  std::string bytes = zrq::WriteStream(p, {});
  bytes.resize(1000, '\0');
  StreamRun run = DecodeBytes(bytes);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.out, "");
  ASSERT_TRUE(StripRuntimeLine(&run.err)) << run.err;
  EXPECT_EQ(run.err, Crlf("\n    0.0 kbps, 0 Frames,    0:00.00, StreamVersion 7, Profile n.a.\n\n") +
                         ZeroFrameTail());
}

// Everything before the frame loop's first line, which starts with a bare
// carriage return.
std::string Preamble(const StreamRun& run) {
  // A carriage return followed by a newline is an ordinary line end and is stepped over; the first
  // one followed by anything else, or by nothing, ends the preamble. Without such a return, at
  // becomes npos and the whole text is returned.
  size_t at = 0;
  while ((at = run.err.find('\r', at)) != std::string::npos && at + 1 < run.err.size() &&
         run.err[at + 1] == '\n')
    ++at;
  return run.err.substr(0, at);
}

TEST(StreamHeader, FrameCountWidthDependsOnTheVersion) {
  for (int version : {4, 5, 6}) {
    SCOPED_TRACE(version);
    const StreamRun run = DecodeBytes(zrq::WriteStream(OldVersion(version), SilentFrames(3)));
    EXPECT_EQ(Preamble(run), Crlf("\n  128.0 kbps, 3 Frames,    0:00.07, StreamVersion " +
                                  std::to_string(version) + ", Profile n.a.\n\n"));
  }
}

TEST(StreamHeader, ProfileNames) {
  const struct {
    bool flag;
    int index;
    const char* name;
  } cases[] = {{true, 0, "'Thumb'"},  {true, 1, "'Radio'"}, {true, 2, "'Standard'"},
               {true, 3, "'Xtreme'"}, {true, 4, "'Insane'"}, {true, 5, "n.a."},
               {true, 6, "n.a."},     {true, 7, "n.a."},     {false, 2, "n.a."}};
  // Index 2 occurs with and without the flag: only with it does the name 'Standard' appear, so a
  // clear flag must hide a valid index.
  for (const auto& c : cases) {
    zrq::StreamParams p = Sv7();
    p.profileFlag = c.flag;
    p.profileIndex = c.index;
    p.frameCount = 0;
    const StreamRun run = DecodeBytes(zrq::WriteStream(p, {}));
    EXPECT_EQ(Preamble(run), Crlf(std::string("\n    0.0 kbps, 0 Frames,    0:00.00, StreamVersion 7, "
                                              "Profile ") + c.name + "\n\n"))
        << c.flag << " " << c.index;
  }
}

TEST(StreamHeader, StreamLineShowsLengthAndAverageBitrate) {
  // 9000 frames are 10368000 samples: 3:55.10. Only the header is there, so
  // the first frame is broken; the stream line comes before that.
  zrq::StreamParams p = Sv7();
  p.frameCount = 9000;
  std::string bytes = zrq::WriteStream(p, {});
  StreamRun run = DecodeBytes(bytes);
  // The text opens with a single line end, so the first double one is that after the stream line,
  // and the 4 keeps it in the result. If it were missing, npos + 4 would wrap to 3 and the
  // comparison would fail on a three-character piece.
  EXPECT_EQ(run.err.substr(0, run.err.find("\r\n\r\n") + 4),
            Crlf("\n    0.0 kbps, 9000 Frames,    3:55.10, StreamVersion 7, Profile n.a.\n\n"));

  // Audio data ending at byte 5000000 over 3000 frames: 510.4 kbit/s.
  p.frameCount = 3000;
  bytes = zrq::WriteStream(p, {});
  // The average is 5000000 * 8 bits over 3000 * 1152 / 44100 = 78.367 seconds, or 510.4 thousand
  // bits per second. The zeros are no real frames, so only the stream line is checked.
  bytes.resize(5000000, '\0');
  run = DecodeBytes(bytes);
  EXPECT_EQ(run.err.substr(0, run.err.find("\r\n\r\n") + 4),
            Crlf("\n  510.4 kbps, 3000 Frames,    1:18.36, StreamVersion 7, Profile n.a.\n\n"));

  // The same with a tag behind the audio data: the tag does not count.
  zrq::TagData tag;
  tag.title = "x";
  zrq::StreamParams withTag = p;
  withTag.tag = tag;
  const std::string tagBytes = zrq::WriteStream(withTag, {});
  // The tag is the last 128 bytes of the second stream, so this gives the same audio bytes with a
  // tag directly behind them.
  const std::string tagged = bytes + tagBytes.substr(tagBytes.size() - 128);
  ASSERT_EQ(tagged.size(), 5000128u);
  run = DecodeBytes(tagged);
  // The tag's own lines precede the stream line, so the text is searched instead of compared from
  // its start.
  EXPECT_NE(run.err.find("  510.4 kbps, 3000 Frames"), std::string::npos) << run.err;
}

TEST(StreamHeader, PipeInputHasNoAverageBitrate) {
  zrq::StreamParams p = Sv7();
  p.lastFrameSamples = 100;
  StreamRun run = DecodeBytes(zrq::WriteStream(p, SilentFrames(2)), 0.0, 0.0, InputKind::Pipe);
  EXPECT_EQ(Preamble(run),
            Crlf("\n    0.0 kbps, 2 Frames,    0:00.05, StreamVersion 7, Profile n.a.\n\n"));
  // The shortened last frame counts here but not in the stream line: 2 * 1152 samples give the
  // 0:00.05 above, whereas 1252 samples would give 0:00.02.
  EXPECT_EQ(run.result, 1152u + 100u);
}

TEST(StreamHeader, TagLineComesBeforeTheStreamLine) {
  // With no frames to decode, the preamble holds just the tag lines and the stream line.
  zrq::StreamParams p = Sv7();
  p.frameCount = 0;
  zrq::TagData tag;
  tag.title = "Title";
  tag.artist = "Artist";
  tag.album = "Album";
  tag.year = "1999";
  tag.comment = "Comment";
  tag.track = 3;
  tag.genre = 17;
  p.tag = tag;
  const StreamRun run = DecodeBytes(zrq::WriteStream(p, {}));
  EXPECT_EQ(Preamble(run), Crlf("\n  Artist / Album  (Rock, 1999)\n  [ 3] \"Title\"  (Comment)\n"
                                "\n    0.0 kbps, 0 Frames,    0:00.00, StreamVersion 7, Profile n.a.\n\n"));
}

// Each case checks the printed verdict and also that the gain really reached the scale-factor
// table.
TEST(StreamHeader, ClippingPreventionVerdicts) {
  struct Case {
    const char* what;
    zrq::StreamParams params;
    bool clip;
    const char* lines;
    double gain;
  };
  auto withPeak = [](uint16_t peak) {
    zrq::StreamParams p = Sv7();
    p.peakLevel = peak;
    return p;
  };
  // Peaks 27767 and 27768 lie on either side of the limit. The factor is 27768.644 / (peak + 1):
  // for 27767 it is just above 1 and nothing is done, for 27768 it is 0.999987, which prints as
  // 1.000 but still counts as enabled.
  const Case cases[] = {
      {"peak 32767", withPeak(32767), true, "  Clipping prevention enabled (0.847)\n\n",
       0.8474317647643009},
      {"peak 27767", withPeak(27767), true, "  Clipping prevention not necessary\n\n", 1.0},
      {"peak 27768", withPeak(27768), true, "  Clipping prevention enabled (1.000)\n\n",
       27768.644067796613 / 27769.0},
      {"peak 32767 without --clip", withPeak(32767), false, "\n", 1.0},
      {"SV5", OldVersion(5), true, "\n  Missing information for clipping prevention\n\n\n", 1.0},
      {"SV5 without --clip", OldVersion(5), false, "\n", 1.0},
  };
  // Gain 1 as the reference for the scale-factor table.
  PrepareDecoder();
  // DecodeBytes carries the clipping flag over its own reset, so the separate reset before it is
  // what keeps an earlier test's flag out of the reference.
  DecodeBytes(zrq::WriteStream(Sv7(), {}));
  const float unity = State.Stream.ScfTable[4];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State.Settings.ClipPrevention = c.clip;
    const StreamRun run = DecodeBytes(zrq::WriteStream(c.params, {}));
    const std::string preamble = Preamble(run);
    // Searching from 2 skips the line end that opens the text; the next one closes the stream
    // line, and what follows it is the verdict.
    const size_t lineEnd = preamble.find("\r\n", 2) + 2;
    EXPECT_EQ(preamble.substr(lineEnd), Crlf(c.lines));
    // Dividing by the reference leaves the gain alone. The tolerance is tight enough to tell the
    // gain for peak 27768, about 0.000013 below 1, from no gain at all.
    EXPECT_NEAR(State.Stream.ScfTable[4] / unity, c.gain, 1e-6);
  }
  // The flag would otherwise survive into later tests, since DecodeBytes preserves it. The loop
  // uses only EXPECT checks, so this line is reached even after a mismatch.
  State.Settings.ClipPrevention = 0;
}

TEST(StreamHeader, ClipFactorAndBitrateHelpers) {
  EXPECT_EQ(ClipFactorOf(32767), 0.8474317647643009);
  EXPECT_EQ(ClipFactorOf(27767), 1.0000231946051792);
  EXPECT_LT(ClipFactorOf(27768), 1.0);
  // A bitrate from the header wins over the average of 510.4 that the same length and frame count
  // would give. Only a zero bitrate leads to the average, and that stays 0 when the frame count or
  // the end position is 0.
  EXPECT_EQ(ShownBitrate(192, 5000000, 3000), 192.0);
  EXPECT_NEAR(ShownBitrate(0, 5000000, 3000), 510.41666666666669, 1e-9);
  EXPECT_EQ(ShownBitrate(0, 5000000, 0), 0.0);
  EXPECT_EQ(ShownBitrate(0, 0, 10), 0.0);
}

// The name and the stream line's label of every index: the label is the
// name in single quotes; an index without a name has no name and the label
// "n.a.".
TEST(StreamHeader, ProfileNameAndLabel) {
  const struct {
    int index;
    const char* name;
    const char* label;
  } cases[] = {{-1, nullptr, "n.a."},       {0, "Thumb", "'Thumb'"},   {1, "Radio", "'Radio'"},
               {2, "Standard", "'Standard'"}, {3, "Xtreme", "'Xtreme'"}, {4, "Insane", "'Insane'"},
               {5, nullptr, "n.a."},        {7, nullptr, "n.a."}};
  for (const auto& c : cases) {
    // A missing name is a null pointer, while the label is text for each of these indexes and can
    // be printed without a check.
    if (c.name) {
      EXPECT_STREQ(ProfileName(c.index), c.name) << c.index;
    } else {
      EXPECT_EQ(ProfileName(c.index), nullptr) << c.index;
    }
    EXPECT_STREQ(ProfileLabel(c.index), c.label) << c.index;
  }
}

}  // namespace
