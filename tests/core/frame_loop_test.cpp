// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/input_source.h"
#include "core/stream_setup.h"
#include "support/decode_harness.h"
#include "support/length_field_cases.h"
#include "stream_writer.h"
#include "support/run_binary.h"
#include "support/test_decoder.h"
#include "support/test_text.h"

using namespace zorvex;

namespace {

zrq::StreamParams Params(int version, int lastFrameSamples = 1152, uint32_t blockSize = 1) {
  zrq::StreamParams p;
  p.version = version;
  p.bitrate = version == 7 ? 0 : 128;
  p.lastFrameSamples = lastFrameSamples;
  p.blockSize = blockSize;
  return p;
}

std::vector<zrq::FrameData> SilentFrames(size_t n) { return std::vector<zrq::FrameData>(n); }

// Frames with a random signal of the given class in the lowest bands of both
// channels, so that every output sample depends on what the decoder did with
// the frames.
std::vector<zrq::FrameData> ToneFrames(const zrq::StreamParams& p, size_t n, uint32_t seed,
                                       int bands = 4, int8_t cls = 3) {
  const int maxBand = zrq::StreamBandLimits(p).maxBand;
  const int level = cls == 3 ? 3 : 31;
  std::mt19937 gen(seed);
  std::vector<zrq::FrameData> frames(n);
  for (auto& f : frames) {
    for (int b = 0; b < std::min(maxBand + 1, bands); ++b) {
      f.classL[b] = f.classR[b] = cls;
      f.patL[b] = f.patR[b] = 0;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(16 + b + g);
      for (int s = 0; s < 36; ++s) {
        f.smpL[b][s] = int32_t(gen() % uint32_t(2 * level + 1)) - level;
        f.smpR[b][s] = int32_t(gen() % uint32_t(2 * level + 1)) - level;
      }
    }
  }
  return frames;
}

// What a decode shows after the stream line and before the runtime line.
struct LoopText {
  int progressLines = 0;
  std::string firstProgress;
  std::string rest;  // the final line, or the broken-frame message
};

LoopText LoopPart(StreamRun run) {
  LoopText t;
  EXPECT_TRUE(StripRuntimeLine(&run.err)) << run.err;
  // The empty line after the stream line (no clipping prevention) ends the
  // preamble.
  const size_t at = run.err.find("\r\n\r\n");
  EXPECT_NE(at, std::string::npos);
  t.rest = run.err.substr(at + 4);
  EXPECT_TRUE(StripProgressLines(&t.rest, &t.progressLines, &t.firstProgress)) << t.rest;
  return t;
}

std::string FinalLine(unsigned frames, const char* time) {
  char line[64];
  std::snprintf(line, sizeof line, "\r%7u Frames %s", frames, time);
  return line;
}

// The words of every step of a decode from start (samples) for count samples
// (0: to the end), each step made at the target that targets(step) names
// (null: the decoder's own block); where a step's samples lie is checked
// against that.
template <typename Targets>
std::vector<SampleFrame> StepWords(const std::string& stream, uint32_t start, uint32_t count, Targets targets) {
  const std::unique_ptr<DecoderState> decoder = NewTestDecoder();
  DecoderState& d = *decoder;
  MemoryInput memory{reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), 0};
  StreamInfo info;
  EXPECT_EQ(OpenStream(d, MemoryInputSource(&memory), &info), HeaderResult::Accepted);
  StartFramesAt(d, info, 1.0, start + DecoderDelay, count ? count : kNoSampleLimit, FramePass::Decode);
  std::vector<SampleFrame> words;
  for (int i = 0;; ++i) {
    SampleFrame* target = targets(i);
    SetReconstructionTarget(d, target);
    const FrameStep step = DecodeStep(d);
    words.insert(words.end(), step.Samples, step.Samples + step.Count);
    if (step.Kind != StepKind::Frame && step.Kind != StepKind::Tail) break;
  }
  return words;
}

// A caller may have each frame made where it wants it, a new place every
// step: the words are those of the decoder's own block, and the samples of
// the last frame, which later steps hand out, come from where that frame was
// made. Starts and ends inside frames, in the last frame and in the filter's
// tail.
TEST(FrameLoop, FramesMadeWhereTheCallerSaysGiveTheSameWords) {
  const zrq::StreamParams p = Params(7, 700);
  const std::string stream = zrq::WriteStream(p, ToneFrames(p, 6, 4242));
  std::vector<SampleFrame> room[3];
  for (auto& r : room) r.assign(kSamplesPerFrame, SampleFrame{0x5A5A5A5A, 0x5A5A5A5A});
  const struct {
    uint32_t start, count;
  } ranges[] = {{0, 0}, {100, 0}, {1152 * 5 + 10, 0}, {1152 * 5 + 650, 300}, {2000, 1152 * 3}, {0, 1}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << "from " << r.start << " for " << r.count);
    const std::vector<SampleFrame> own = StepWords(stream, r.start, r.count, [](int) { return nullptr; });
    ASSERT_FALSE(own.empty());
    const std::vector<SampleFrame> moved =
        StepWords(stream, r.start, r.count, [&](int step) { return room[step % 3].data(); });
    ASSERT_EQ(moved.size(), own.size());
    EXPECT_EQ(0, std::memcmp(moved.data(), own.data(), own.size() * sizeof(SampleFrame)));
  }
}

TEST(FrameLoop, WholeStreamTotals) {
  const struct {
    const char* what;
    int version;
    int lastFrameSamples;
    size_t frames;
    uint32_t total;
    const char* time;
    uint32_t blockSize = 1;
  } cases[] = {
      // 671 + 8 x 1152 + 1481, the last 329 from the flush pass.
      {"SV7, 1000 valid samples at the end", 7, 1000, 10, 11368, "     0:00.25"},
      // 671 + 8 x 1152 + 981, no flush pass.
      {"SV7, 500 valid samples at the end", 7, 500, 10, 10868, "     0:00.24"},
      {"SV7, last count above 1152 is bounded", 7, 2047, 10, 9 * 1152 + 1152, "     0:00.26"},
      {"SV6", 6, 1152, 5, 4 * 1152 + 1152, "     0:00.13"},
      {"SV6, one frame", 6, 700, 1, 700, "     0:00.01"},
      {"SV7, one frame with nothing valid", 7, 0, 1, 0, "     0:00.00"},
      {"SV5 drops its last frame and the filter tail", 5, 0, 5, 4 * 1152 - 481, "     0:00.09"},
      {"SV4 likewise", 4, 0, 3, 2 * 1152 - 481, "     0:00.04"},
      {"SV4, one frame writes nothing", 4, 0, 1, 0, "     0:00.00"},
      // Length fields before frames 0, 3 and 6 only; the last block is short.
      {"SV6, three frames per length field", 6, 1152, 7, 7 * 1152, "     0:00.18", 3},
      {"SV5, three frames per length field", 5, 0, 7, 6 * 1152 - 481, "     0:00.14", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const zrq::StreamParams p = Params(c.version, c.lastFrameSamples, c.blockSize);
    const StreamRun run = DecodeBytes(zrq::WriteStream(p, SilentFrames(c.frames)));
    EXPECT_EQ(run.result, c.total);
    EXPECT_EQ(run.out.size(), size_t(c.total) * 8);
    const LoopText t = LoopPart(run);
    EXPECT_GE(t.progressLines, 1);
    EXPECT_EQ(t.rest, FinalLine(unsigned(c.frames), c.time));
  }
}

TEST(FrameLoop, FirstProgressLineShowsTheFirstFrame) {
  // Start 0: frame 0 writes 671 sample frames (0:00.01).
  StreamRun run = DecodeBytes(zrq::WriteStream(Params(7), SilentFrames(4)));
  EXPECT_EQ(LoopPart(run).firstProgress, "\rFrame 0           0:00.01 decoded ( 0.0%)");
  // A one-frame stream keeps its skip count: the end writes the last frame.
  run = DecodeBytes(zrq::WriteStream(Params(7, 100), SilentFrames(1)));
  EXPECT_EQ(LoopPart(run).firstProgress, "\rFrame 0          -0:00.01 jumping ( 0.0%)");
}

TEST(FrameLoop, DurationLimitStopsAtTheTopOfTheNextFrame) {
  // 671 + 37 x 1152 = 43295 after 38 frames, then 805 from the 39th.
  const StreamRun run = DecodeBytes(zrq::WriteStream(Params(7), SilentFrames(50)), 0.0, 1.0);
  EXPECT_EQ(run.result, 44100u);
  EXPECT_EQ(run.out.size(), 44100u * 8);
  EXPECT_EQ(LoopPart(run).rest, FinalLine(39, "     0:01.00"));
}

TEST(FrameLoop, PercentagesOfTheStreamLength) {
  // 10 frames are 11520 samples; their whole signal is written.
  const std::string stream = zrq::WriteStream(Params(7), SilentFrames(10));
  const struct {
    double start, duration;
    uint32_t written;
  } cases[] = {{-50.0, 0.0, 5760}, {0.0, -5.0, 576}, {-50.0, -5.0, 576}, {-100.0, 0.0, 0},
               {-25.0, -100.0, 8640}};
  for (const auto& c : cases) {
    const StreamRun run = DecodeBytes(stream, c.start, c.duration);
    EXPECT_EQ(run.result, c.written) << c.start << " " << c.duration;
  }
}

TEST(FrameLoop, StartBeyondTheEndJumpsOverEverything) {
  const StreamRun run = DecodeBytes(zrq::WriteStream(Params(7), SilentFrames(10)), 100.0);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.out, "");
  const LoopText t = LoopPart(run);
  // 4410000 + 481 samples to pass over, less the 1152 of frame 0.
  EXPECT_EQ(t.firstProgress, "\rFrame 0          -1:39.98 jumping ( 0.0%)");
  EXPECT_EQ(t.rest, FinalLine(10, "     0:00.00"));
}

// A length field that disagrees with its frame ends the stream as broken,
// after the frames before it; SV4 and SV5 never check the field of their
// last frame.
TEST(FrameLoop, WrongLengthFieldEndsTheStreamAsBroken) {
  for (const LengthFieldCase& c : LengthFieldCases()) {
    SCOPED_TRACE(c.what);
    const zrq::StreamParams p = LengthFieldParams(c);
    const std::vector<zrq::FrameData> frames = SilentFrames(c.frames);
    const StreamRun run = DecodeBytes(zrq::WriteStream(p, frames));
    EXPECT_EQ(run.result, c.written);
    EXPECT_EQ(run.out.size(), size_t(c.written) * 8);
    const LoopText t = LoopPart(run);
    if (!c.broken) {
      EXPECT_EQ(t.rest, FinalLine(c.frames, TimeText(c.written).c_str()));
      continue;
    }
    int16_t third[32][2] = {};
    const unsigned size = unsigned(zrq::FrameBodyBits(p, frames[c.reported], third).size());
    char message[160];
    std::snprintf(message, sizeof message,
                  "\n\nzorvex: broken frame %u/%u (decoded size=%u, size in stream=%u)\n\n",
                  c.reported, c.frames, size, unsigned(int(size) + c.delta));
    EXPECT_EQ(t.rest, Crlf(message));
  }
}

// The final line of a stream whose last field is never checked, worked out
// by hand: 4 x 1152 - 481 = 4127 sample frames are 0.0935 s.
TEST(FrameLoop, MismatchAtTheLastFrameOfSv4AndSv5IsIgnored) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    zrq::StreamParams p = Params(version);
    p.lengthFieldDelta = {{4, +3}};
    const StreamRun run = DecodeBytes(zrq::WriteStream(p, SilentFrames(5)));
    EXPECT_EQ(run.result, 4u * 1152 - 481);
    EXPECT_EQ(LoopPart(run).rest, FinalLine(5, "     0:00.09"));
  }
}

// Bits n .. n + width - 1 of a stream: 32-bit little-endian words, each read
// from its top bit down.
uint32_t StreamBits(const std::string& bytes, uint64_t n, uint32_t width) {
  uint32_t v = 0;
  for (uint64_t i = n; i < n + width; ++i) {
    const uint64_t byte = i / 32 * 4 + (31 - i % 32) / 8;
    v = v << 1 | ((uint8_t(bytes[size_t(byte)]) >> ((31 - i % 32) % 8)) & 1u);
  }
  return v;
}

TEST(FrameLoop, TruncatedStreamEndsAtTheFrameTheInputEndsIn) {
  zrq::StreamParams p = Params(7);
  const std::vector<zrq::FrameData> frames = ToneFrames(p, 6, 5);
  const std::string whole = zrq::WriteStream(p, frames);
  // Where the frames end, from the length fields the writer put before them
  // (the SV7 header takes 200 bits).
  std::vector<uint64_t> frameEnd;
  for (uint64_t at = 200; frameEnd.size() < frames.size();) {
    at += 20 + StreamBits(whole, at, 20);
    frameEnd.push_back(at);
  }
  // The cut keeps whole words: the frame it falls in is the first that ends
  // beyond them.
  p.truncateTo = whole.size() / 2;
  const uint64_t kept = *p.truncateTo / 4 * 32;
  const size_t cutFrame = size_t(std::upper_bound(frameEnd.begin(), frameEnd.end(), kept) - frameEnd.begin());
  ASSERT_GE(cutFrame, 2u);
  ASSERT_LT(cutFrame, 5u);
  const StreamRun run = DecodeBytes(zrq::WriteStream(p, frames));
  // Frame 0 writes 671 sample frames, each whole frame after it 1152.
  EXPECT_EQ(run.result, uint32_t(cutFrame * 1152 - 481));
  EXPECT_NE(run.err.find("zorvex: stream truncated in frame " + std::to_string(cutFrame) + "/6"), std::string::npos)
      << run.err;
}

// The output of a decode from start s is the output of a whole decode from
// sample s on, also when s falls into the part of the last frame that only
// the flush pass brings out.
TEST(FrameLoop, StartPositionsCutTheSameSignal) {
  const zrq::StreamParams p = Params(7, 1152);
  const std::string stream = zrq::WriteStream(p, ToneFrames(p, 3, 11));
  const StreamRun whole = DecodeBytes(stream);
  ASSERT_EQ(whole.result, 3u * 1152);
  // Frames wholly before the start are not reconstructed, except the last of
  // them when writing begins within the first 480 samples of the next one,
  // whose window reaches back into it. The starts fall on both sides of that
  // line in every frame; 3123 leaves 1300 samples to pass over in the last
  // frame's block: its first 1152 and 148 of the flush pass.
  const uint32_t starts[] = {1,    100,  671,  672,  1000, 1152, 1153, 1500,
                             1631, 1632, 2304, 2900, 3123, 3 * 1152 - 100, 3 * 1152 - 1};
  for (uint32_t s : starts) {
    SCOPED_TRACE(s);
    const StreamRun cut = DecodeBytes(stream, (double(s) + 0.25) / 44100.0);
    ASSERT_EQ(cut.result, whole.result - s);
    EXPECT_TRUE(cut.out == whole.out.substr(size_t(s) * 8)) << "samples differ";
  }
}

TEST(FrameLoop, DurationsCutTheSameSignal) {
  const zrq::StreamParams p = Params(7, 600);
  const std::string stream = zrq::WriteStream(p, ToneFrames(p, 4, 3));
  const StreamRun whole = DecodeBytes(stream);
  ASSERT_EQ(whole.result, 3u * 1152 + 600);
  const struct {
    uint32_t start, length;
  } cases[] = {{0, 10}, {0, 671}, {0, 672}, {500, 2000}, {2900, 1000}, {4000, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
    const StreamRun cut = DecodeBytes(stream, (double(c.start) + 0.25) / 44100.0,
                                      (double(c.length) + 0.25) / 44100.0);
    const size_t expected = std::min<size_t>(c.length, whole.result - c.start);
    ASSERT_EQ(cut.result, expected);
    EXPECT_TRUE(cut.out == whole.out.substr(size_t(c.start) * 8, expected * 8)) << "samples differ";
  }
}

// A stream spanning several refills of the ring decodes whole, from a file
// and from a pipe alike.
TEST(FrameLoop, LongStreamAcrossManyRefills) {
  const zrq::StreamParams p = Params(7, 1152);
  const std::string stream = zrq::WriteStream(p, ToneFrames(p, 500, 17, 12, 7));
  ASSERT_GT(stream.size(), 4u * 65536);
  const StreamRun fromFile = DecodeBytes(stream);
  EXPECT_EQ(fromFile.result, 500u * 1152);
  EXPECT_EQ(LoopPart(fromFile).rest, FinalLine(500, "     0:13.06"));
  const StreamRun fromPipe = DecodeBytes(stream, 0.0, 0.0, InputKind::Pipe);
  EXPECT_EQ(fromPipe.result, 500u * 1152);
  EXPECT_TRUE(fromPipe.out == fromFile.out);
}

// The console text of a run with the varying parts made fixed: the runtime
// numbers, and the progress lines, whose count depends on the clock (each
// run of them becomes one "<progress>").
std::string NormalizedConsole(const std::string& err) {
  static const std::regex runtime(" \\(runtime: [0-9]+\\.[0-9]{2} s  speed: [0-9]+\\.[0-9]{2}x\\)");
  static const std::regex progress("(\rFrame [0-9]+ +[ 0-9:-]{6}:[0-9]{2}\\.[0-9]{2} (jumping|decoded) \\([ 0-9.]{4,5}%\\))+");
  return std::regex_replace(std::regex_replace(err, runtime, " (runtime)"), progress, "<progress>");
}

// Through the real program: a broken stream is reported, the batch goes on
// with the next input, and the run ends with status 2 once all are done.
TEST(FrameLoop, BrokenFrameDoesNotStopTheBatch) {
  TempDir dir;
  zrq::StreamParams broken = Params(7);
  broken.lengthFieldDelta = {{2, +4}};
  WriteFileBytes(dir.file("broken.zrq"), zrq::WriteStream(broken, SilentFrames(5)));
  WriteFileBytes(dir.file("fine.zrq"), zrq::WriteStream(Params(7, 500), SilentFrames(3)));
  int16_t third[32][2] = {};
  const size_t size = zrq::FrameBodyBits(broken, zrq::FrameData{}, third).size();

  const RunResult r = RunZorvexBinary({"--raw", "broken.zrq", "fine.zrq", "out.pcm"}, "", dir.path());
  EXPECT_EQ(r.status, 2);  // the batch goes through, but not everything was decoded
  EXPECT_EQ(r.out, "");
  // Both files are shorter than a tag, so their length is not known: 0.0 kbit/s.
  EXPECT_EQ(NormalizedConsole(r.err),
            Crlf(kBannerLine +
                 "\ndecoding of file 'broken.zrq'\n"
                 "         to file 'out.pcm' (32 Bit)\n"
                 "\n    0.0 kbps, 5 Frames,    0:00.13, StreamVersion 7, Profile n.a.\n"
                 "\n<progress>"
                 "\n\nzorvex: broken frame 2/5 (decoded size=" + std::to_string(size) +
                 ", size in stream=" + std::to_string(size + 4) + ")\n\n"
                 " (runtime)\n"
                 "\ndecoding of file 'fine.zrq'\n"
                 "         to file 'out.pcm' (32 Bit)\n"
                 "\n    0.0 kbps, 3 Frames,    0:00.07, StreamVersion 7, Profile n.a.\n"
                 "\n<progress>\r      3 Frames      0:00.06 (runtime)\n"));
  // 671 + 1152 sample frames from the broken stream, 671 + 1152 + 981 from
  // the other; silence decodes to zero words.
  EXPECT_EQ(ReadFileBytes(dir.file("out.pcm")), std::string(size_t(1823 + 2804) * 8, '\0'));
}

}  // namespace
