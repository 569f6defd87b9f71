// SPDX-License-Identifier: BSD-3-Clause
// The frame loop's totals, as the real program shows and writes them: how
// many sample frames each kind of stream yields, where start and duration
// cut, and what a broken frame leaves behind. The streams are silent, so
// every word written must be 0 at the default 24 bits (no dither there).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "stream_writer.h"
#include "support/length_field_cases.h"
#include "support/run_binary.h"

namespace {

zrq::StreamParams Stream(int version, int lastFrameSamples, uint32_t blockSize = 1) {
  zrq::StreamParams p;
  p.version = version;
  p.bitrate = version == 7 ? 0 : 128;
  p.lastFrameSamples = lastFrameSamples;
  p.blockSize = blockSize;
  return p;
}

struct Decoded {
  RunResult run;
  size_t streamBytes = 0;
  bool made = false;  // the output file exists
  std::string wav;
};

Decoded DecodeThroughTheProgram(const zrq::StreamParams& p, size_t frames, std::vector<std::string> switches) {
  TempDir dir;
  Decoded d;
  const std::string stream = zrq::WriteStream(p, std::vector<zrq::FrameData>(frames));
  d.streamBytes = stream.size();
  WriteFileBytes(dir.file("in.zrq"), stream);
  switches.push_back("in.zrq");
  switches.push_back("out.wav");
  d.run = RunZorvexBinary(switches, "", dir.path());
  d.made = std::filesystem::exists(dir.file("out.wav"));
  d.wav = ReadFileBytes(dir.file("out.wav"));
  return d;
}

double ShownKbps(const zrq::StreamParams& p, size_t bytes, uint32_t frames) {
  return p.version == 7 ? e2e::AverageKbps(bytes, frames) : double(p.bitrate);
}

TEST(FrameTotals, WholeStreamsAndCutsOnTheRealProgram) {
  const struct {
    const char* what;
    zrq::StreamParams params;
    uint32_t frames;
    std::vector<std::string> switches;
    uint32_t written;
    uint32_t framesHandled;
  } cases[] = {
      // 671, eight times 1152, then 1152 from the last frame and 329 from the
      // flush pass.
      {"SV7, 1000 valid samples at the end", Stream(7, 1000), 10, {}, 11368, 10},
      // The end writes 981 of the last frame's samples; no flush pass.
      {"SV7, 500 valid samples at the end", Stream(7, 500), 10, {}, 10868, 10},
      // 671 + 37 x 1152 = 43295 after 38 frames and 805 from the 39th; the
      // loop stops at the top of the 40th.
      {"SV7, one second from the start", Stream(7, 1152), 50, {"--dur", "1"}, 44100, 39},
      {"SV7, start beyond the end", Stream(7, 1152), 10, {"--start", "100"}, 0, 10},
      {"SV7, a last count above 1152 is held to 1152", Stream(7, 2047), 10, {}, 10 * 1152, 10},
      {"SV7 without frames", Stream(7, 0), 0, {}, 0, 0},
      {"SV6: (N - 1) x 1152 + LastFrameSamples", Stream(6, 700), 5, {}, 4 * 1152 + 700, 5},
      {"SV6, a length field per three frames", Stream(6, 1152, 3), 7, {}, 7 * 1152, 7},
      {"SV5: (N - 1) x 1152 - 481", Stream(5, 0), 5, {}, 4 * 1152 - 481, 5},
      {"SV5, a length field per three frames", Stream(5, 0, 3), 7, {}, 6 * 1152 - 481, 7},
      {"SV4: (N - 1) x 1152 - 481", Stream(4, 0), 3, {}, 2 * 1152 - 481, 3},
      {"SV4, one frame writes nothing", Stream(4, 0), 1, {}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = DecodeThroughTheProgram(c.params, c.frames, c.switches);
    EXPECT_EQ(d.run.status, 0);
    EXPECT_EQ(d.run.out, "");
    EXPECT_EQ(e2e::NormalizedConsole(d.run.err),
              Crlf(kBannerLine +
                   e2e::InputPreamble("in.zrq", "out.wav", ShownKbps(c.params, d.streamBytes, c.frames), c.frames,
                                      c.params.version) +
                   (c.frames > 0 ? "<progress>" : "") + e2e::FinalLine(c.framesHandled, c.written)));
    // Decoded to its end, also with no sample: the output is made.
    EXPECT_TRUE(d.made);
    EXPECT_TRUE(d.wav == e2e::WaveHeader(c.written) + std::string(size_t(c.written) * 8, '\0'))
        << "output of " << d.wav.size() << " bytes is not the header and " << c.written << " zero sample frames";
  }
}

// A length field that disagrees with its frame ends the stream with the
// broken-frame message; the samples written before it stay, the header
// counts them, and the run ends with status 2 (a stream was not decoded
// whole). SV4 and SV5 streams ignore a disagreement at their last frame,
// which they never write, and end with status 0.
TEST(FrameTotals, LengthFieldMismatchOnTheRealProgram) {
  for (const LengthFieldCase& c : LengthFieldCases()) {
    SCOPED_TRACE(c.what);
    const zrq::StreamParams p = LengthFieldParams(c);
    const Decoded d = DecodeThroughTheProgram(p, c.frames, {});
    EXPECT_EQ(d.run.status, c.broken ? 2 : 0);
    EXPECT_EQ(d.run.out, "");
    std::string loop;
    if (c.broken) {
      // Silent frames: every one has the size of the first.
      const int16_t noHistory[32][2] = {};
      const unsigned size = unsigned(zrq::FrameBodyBits(p, zrq::FrameData{}, noHistory).size());
      char message[160];
      std::snprintf(message, sizeof message,
                    "\n\nzorvex: broken frame %u/%u (decoded size=%u, size in stream=%u)\n\n (runtime)\n",
                    c.reported, c.frames, size, unsigned(int(size) + c.delta));
      loop = message;
    } else {
      loop = e2e::FinalLine(c.frames, c.written);
    }
    EXPECT_EQ(e2e::NormalizedConsole(d.run.err),
              Crlf(kBannerLine +
                   e2e::InputPreamble("in.zrq", "out.wav", ShownKbps(p, d.streamBytes, c.frames), c.frames,
                                      p.version) +
                   // A frame broken at the size check prints no progress line
                   // of its own; frame 0 always does when it passes.
                   (c.broken && c.reported == 0 ? "" : "<progress>") + loop));
    // A stream broken before its first sample makes no output.
    if (c.written == 0 && c.broken) {
      EXPECT_FALSE(d.made);
      continue;
    }
    EXPECT_TRUE(d.made);
    EXPECT_TRUE(d.wav == e2e::WaveHeader(c.written) + std::string(size_t(c.written) * 8, '\0'))
        << "output of " << d.wav.size() << " bytes is not the header and " << c.written << " zero sample frames";
  }
}

}  // namespace
