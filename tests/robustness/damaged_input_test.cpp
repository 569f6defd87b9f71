// SPDX-License-Identifier: BSD-3-Clause
// Damaged inputs through the real binary: every truncation of a small stream
// of each version, and streams with random bit flips. Each input must end in
// a final line, a broken-frame or truncation message or a rejected header,
// with a WAVE file whose header describes the samples actually in it; the
// batch must go on and end with status 2 when any input was damaged.
//
// Inputs are decoded in batches into a directory (one output per input), so
// that thousands of inputs cost a few process starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "pcm_encoder.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

using robust::Ending;

struct DamagedInput {
  std::string bytes;
  std::string description;  // how to make it again
};

constexpr size_t kBatch = 200;

// Decodes the inputs batch by batch and checks every one of them; counts the
// inputs per kind of ending. With `whole`, the data bytes of the undamaged
// stream's decode, every output must hold a prefix of them.
void DecodeAndCheckAll(const std::vector<DamagedInput>& inputs, std::map<Ending, int>& endings,
                       const std::string* whole = nullptr) {
  for (size_t first = 0; first < inputs.size(); first += kBatch) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("out")));
    std::vector<std::string> args;
    const size_t last = std::min(inputs.size(), first + kBatch);
    for (size_t i = first; i < last; ++i) {
      const std::string name = "in" + std::to_string(i) + ".zrq";
      WriteFileBytes(dir.file(name), inputs[i].bytes);
      args.push_back(name);
    }
    args.push_back("out");
    const RunResult run = RunZorvexBinary(args, "", dir.path());
    const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
    // A crash shows as a missing exit status; the last input announced is the
    // one that caused it.
    ASSERT_TRUE(run.status == 0 || run.status == 2)
        << "batch from input " << first << " ended abnormally; last input: "
        << (reports.empty() ? "none" : inputs[first + reports.size() - 1].description);
    ASSERT_EQ(reports.size(), last - first);
    bool allNormal = true;
    for (size_t i = first; i < last; ++i) {
      const robust::InputReport& r = reports[i - first];
      ASSERT_EQ(r.name, args[i - first]);
      const std::optional<std::string> wave = robust::OutputFile(dir.file("out/" + r.name + ".wav"));
      EXPECT_TRUE(robust::EndingMatchesOutput(r, wave)) << inputs[i].description;
      if (whole && wave && wave->size() >= 44) {
        const std::string data = wave->substr(44);
        EXPECT_TRUE(data.size() <= whole->size() && whole->compare(0, data.size(), data) == 0)
            << inputs[i].description << ": not a prefix of the whole decode";
      }
      allNormal = allNormal && r.ending == Ending::Normal;
      ++endings[r.ending];
    }
    EXPECT_EQ(run.status, allNormal ? 0 : 2) << "batch from input " << first;
  }
}

class DamagedStream : public ::testing::TestWithParam<int> {};

// What the undamaged stream decodes to, the data bytes of its WAVE output.
std::string WholeDecode(const std::string& stream) {
  TempDir dir;
  WriteFileBytes(dir.file("s.zrq"), stream);
  const RunResult run = RunZorvexBinary({"s.zrq", "s.wav"}, "", dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string wave = ReadFileBytes(dir.file("s.wav"));
  return wave.size() >= 44 ? wave.substr(44) : "";
}

TEST_P(DamagedStream, EveryTruncationEndsCleanly) {
  const int version = GetParam();
  const std::string stream = robust::SmallStream(version);
  ASSERT_GT(stream.size(), 100u);
  const std::string whole = WholeDecode(stream);
  std::vector<DamagedInput> inputs;
  for (size_t n = 0; n <= stream.size(); ++n)
    inputs.push_back({stream.substr(0, n), "SV" + std::to_string(version) +
                                               " stream of " + std::to_string(stream.size()) +
                                               " bytes cut to " + std::to_string(n)});
  std::map<Ending, int> endings;
  DecodeAndCheckAll(inputs, endings, &whole);
  // Cuts inside the header are rejected, cuts inside the frames (and the
  // last-frame count) are reported as truncated, never as a broken frame,
  // and cuts after the last bit of the stream still end normally.
  EXPECT_GT(endings[Ending::Rejected], 0);
  EXPECT_GT(endings[Ending::Truncated], 0);
  EXPECT_GT(endings[Ending::Normal], 0);
  EXPECT_EQ(endings[Ending::BrokenFrame], 0);
  EXPECT_EQ(endings[Ending::Other], 0);
}

TEST_P(DamagedStream, WholeStreamDecodesToItsEnd) {
  // The undamaged stream is the reference the truncations are cut from: it must
  // decode in full, to the samples the encoder put in.
  const int version = GetParam();
  TempDir dir;
  WriteFileBytes(dir.file("s.zrq"), robust::SmallStream(version));
  const RunResult run = RunZorvexBinary({"s.zrq", "s.wav"}, "", dir.path());
  ASSERT_EQ(run.status, 0);
  const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ending, Ending::Normal) << run.err;
  const std::string wave = ReadFileBytes(dir.file("s.wav"));
  EXPECT_TRUE(robust::EndingMatchesOutput(reports[0], robust::OutputFile(dir.file("s.wav"))));
  // SV6/SV7 give every coded sample; SV4/SV5 drop the last frame and the
  // filter's delay.
  const zrq::FramePlan plan = zrq::PlanFrames(robust::kSmallStreamSamples, version);
  const uint32_t expected =
      version >= 6 ? robust::kSmallStreamSamples : (plan.frames - 1) * 1152 - 481;
  EXPECT_EQ(robust::WaveFrames(wave), expected);
}

TEST_P(DamagedStream, RandomBitFlipsEndCleanly) {
  const int version = GetParam();
  const std::string stream = robust::SmallStream(version);
  // ZORVEX_ROBUST_SEED replays another series; a failure names the seed of
  // its input.
  const char* env = std::getenv("ZORVEX_ROBUST_SEED");
  const uint32_t base = env ? uint32_t(std::strtoul(env, nullptr, 0)) : 20240601u;
  std::vector<DamagedInput> inputs;
  for (uint32_t i = 0; i < 100; ++i) {
    const uint32_t seed = base + uint32_t(version) * 1000 + i;
    std::mt19937 rng(seed);
    std::string bytes = stream;
    std::ostringstream what;
    what << "SV" << version << " stream, ZORVEX_ROBUST_SEED=" << base << " input seed " << seed
         << ", flipped bits:";
    const int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      const size_t bit = rng() % (bytes.size() * 8);
      bytes[bit / 8] = char(uint8_t(bytes[bit / 8]) ^ (1u << (bit % 8)));
      what << " " << bit;
    }
    inputs.push_back({bytes, what.str()});
  }
  std::map<Ending, int> endings;
  DecodeAndCheckAll(inputs, endings);
  EXPECT_EQ(endings[Ending::Other], 0);
}

// Through pipes both ways the tag reader cannot seek and the output keeps its
// provisional header; damage must end as cleanly as from a file.
TEST_P(DamagedStream, PipedInputsEndCleanly) {
  const int version = GetParam();
  const std::string stream = robust::SmallStream(version);
  std::vector<DamagedInput> inputs;
  const size_t step = std::max<size_t>(1, stream.size() / 40);
  for (size_t n = 0; n <= stream.size(); n += step)
    inputs.push_back({stream.substr(0, n), "cut to " + std::to_string(n) + " bytes"});
  std::mt19937 rng(7000u + uint32_t(version));
  for (int i = 0; i < 20; ++i) {
    std::string bytes = stream;
    const size_t bit = rng() % (bytes.size() * 8);
    bytes[bit / 8] = char(uint8_t(bytes[bit / 8]) ^ (1u << (bit % 8)));
    inputs.push_back({bytes, "bit " + std::to_string(bit) + " flipped"});
  }
  for (const DamagedInput& in : inputs) {
    SCOPED_TRACE("SV" + std::to_string(version) + " stream of " + std::to_string(stream.size()) +
                 " bytes, " + in.description);
    const RunResult run = RunZorvexBinary({"-", "-"}, in.bytes);
    const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
    ASSERT_EQ(reports.size(), 1u) << run.err;
    EXPECT_EQ(run.status, reports[0].ending == Ending::Normal ? 0 : 2) << run.err;
    EXPECT_EQ(reports[0].name, "<stdin>");
    EXPECT_NE(reports[0].ending, Ending::Other) << reports[0].text;
    EXPECT_TRUE(robust::EndingMatchesOutput(reports[0], run.out, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, DamagedStream, ::testing::Values(4, 5, 6, 7),
                         [](const auto& info) { return "SV" + std::to_string(info.param); });

// A header that promises far more frames than the file holds: decoding stops
// at the first frame past the data, reported as a truncated stream, after the
// frames before it were written.
struct HugeCountCase {
  int version;
  uint32_t frameCount;
};
void PrintTo(const HugeCountCase& c, std::ostream* os) { *os << "SV" << c.version << ", " << c.frameCount << " frames"; }

class HugeFrameCount : public ::testing::TestWithParam<HugeCountCase> {};

TEST_P(HugeFrameCount, EndsAtTheFirstFramePastTheData) {
  const HugeCountCase c = GetParam();
  zrq::StreamParams p;
  p.version = c.version;
  p.headerMaxBand = 12;
  p.bitrate = c.version < 7 ? 128 : 0;
  p.frameCount = c.frameCount;
  std::vector<zrq::FrameData> frames(3);
  for (zrq::FrameData& f : frames)
    for (int b = 0; b <= 12; ++b) {
      f.classL[b] = f.classR[b] = 2;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = 20;
      for (int s = 0; s < 36; ++s) f.smpL[b][s] = f.smpR[b][s] = (s + b) % 5 - 2;
    }
  TempDir dir;
  WriteFileBytes(dir.file("big.zrq"), zrq::WriteStream(p, frames));
  const RunResult run = RunZorvexBinary({"big.zrq", "big.wav"}, "", dir.path());
  ASSERT_EQ(run.status, 2);
  const std::vector<robust::InputReport> reports = robust::SplitInputs(run.err);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ending, Ending::Truncated) << run.err;
  EXPECT_EQ(reports[0].detail, "3/" + std::to_string(c.frameCount));
  const std::string wave = ReadFileBytes(dir.file("big.wav"));
  EXPECT_TRUE(robust::WaveMatchesData(wave));
  EXPECT_EQ(robust::WaveFrames(wave), 671u + 2 * 1152);
}

INSTANTIATE_TEST_SUITE_P(Versions, HugeFrameCount,
                         ::testing::Values(HugeCountCase{4, 0xFFFFu}, HugeCountCase{5, 0xFFFFFFFFu},
                                           HugeCountCase{6, 0xFFFFFFFFu},
                                           HugeCountCase{7, 0xFFFFFFFFu}),
                         [](const auto& info) { return "SV" + std::to_string(info.param.version); });

}  // namespace
