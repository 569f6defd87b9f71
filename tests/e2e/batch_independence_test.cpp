// SPDX-License-Identifier: BSD-3-Clause
// A stream decodes the same wherever it stands in a batch. Scale-factor
// indices carry from frame to frame: a band's first index is coded as a
// difference to the third index it had before, and an encoder starts a
// stream from zeros. Stream B below codes its first frame that way, after a
// stream A that leaves very different indices behind; B's words must be the
// same alone, after A in a directory batch, after A into one file and after
// A to standard output. The same holds after a stream that coded bands above
// B's highest band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

// Frames with a signal in bands 0..7 of both channels, the scale-factor
// indices of a band all near index, and samples that change from frame to
// frame. The indices are coded as differences to the band's last third index
// (the SV7 writer escapes to an absolute index where a difference cannot
// reach), or for SV4-SV6 streams absolutely where `absolute` says so.
std::vector<zrq::FrameData> Frames(int version, int count, int index, bool absolute) {
  std::vector<zrq::FrameData> frames{size_t(count)};
  for (int f = 0; f < count; ++f) {
    zrq::FrameData& d = frames[size_t(f)];
    for (int b = 0; b < 8; ++b) {
      d.classL[b] = d.classR[b] = 4;
      // One index for all three groups: SV7 pattern 3, SV4-SV6 pattern 7
      // (a difference) or 6 (absolute).
      d.patL[b] = d.patR[b] = int8_t(version == 7 ? 3 : absolute ? 6 : 7);
      for (int g = 0; g < 3; ++g) d.scfL[b][g] = d.scfR[b][g] = int16_t(index + b % 2);
      for (int s = 0; s < 36; ++s) {
        d.smpL[b][s] = (s + b + f) % 9 - 4;
        d.smpR[b][s] = (s * 3 + b + 2 * f) % 9 - 4;
      }
    }
  }
  return frames;
}

std::string Stream(int version, int count, int index, bool absolute) {
  zrq::StreamParams p;
  p.version = version;
  p.headerMaxBand = 10;
  p.bitrate = version == 7 ? 0 : 128;
  p.lastFrameSamples = 700;
  return zrq::WriteStream(p, Frames(version, count, index, absolute));
}

std::vector<int32_t> Words(const std::string& bytes) { return e2e::WaveWords(bytes); }

class BatchIndependence : public ::testing::TestWithParam<int> {};

TEST_P(BatchIndependence, StreamDecodesTheSameAloneAndAfterAnother) {
  const int version = GetParam();
  TempDir dir;
  // A leaves third indices of 40 and more; B's first frame differs from 0 by 5.
  WriteFileBytes(dir.file("a.zrq"), Stream(version, 3, 40, true));
  WriteFileBytes(dir.file("b.zrq"), Stream(version, 4, 5, false));
  ASSERT_EQ(RunZorvexBinary({"b.zrq", "alone.wav"}, "", dir.path()).status, 0);
  const std::vector<int32_t> alone = Words(ReadFileBytes(dir.file("alone.wav")));
  ASSERT_FALSE(alone.empty());
  ASSERT_EQ(RunZorvexBinary({"a.zrq", "a.wav"}, "", dir.path()).status, 0);
  const size_t aWords = Words(ReadFileBytes(dir.file("a.wav"))).size();

  // A directory batch: B's own file.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("out")));
  ASSERT_EQ(RunZorvexBinary({"a.zrq", "b.zrq", "out"}, "", dir.path()).status, 0);
  EXPECT_EQ(Words(ReadFileBytes(dir.file("out/b.zrq.wav"))), alone) << "directory batch";

  // One file: B's words follow A's.
  ASSERT_EQ(RunZorvexBinary({"a.zrq", "b.zrq", "both.wav"}, "", dir.path()).status, 0);
  const std::vector<int32_t> both = Words(ReadFileBytes(dir.file("both.wav")));
  ASSERT_EQ(both.size(), aWords + alone.size());
  EXPECT_EQ(std::vector<int32_t>(both.begin() + long(aWords), both.end()), alone) << "one file";

  // Standard output, a pipe: the same after the one header.
  const RunResult piped = RunZorvexBinary({"a.zrq", "b.zrq", "-"}, "", dir.path());
  ASSERT_EQ(piped.status, 0);
  const std::vector<int32_t> stdoutWords = Words(piped.out);
  ASSERT_EQ(stdoutWords.size(), aWords + alone.size());
  EXPECT_EQ(std::vector<int32_t>(stdoutWords.begin() + long(aWords), stdoutWords.end()), alone)
      << "standard output";
}

// A first stream that codes bands above the second one's highest band: the
// second never writes those bands' subband rows, so they must start from
// silence in every stream, not hold what the first one left there.
TEST_P(BatchIndependence, BandsAboveTheNextStreamsHighestBandDoNotCarryOver) {
  const int version = GetParam();
  zrq::StreamParams high;
  high.version = version;
  high.headerMaxBand = 31;
  high.bitrate = version == 7 ? 0 : 192;
  // Few enough valid samples in the last frame that no flush pass runs after
  // it (which would clear the rows on its way).
  high.lastFrameSamples = 600;
  std::vector<zrq::FrameData> frames(3);
  for (zrq::FrameData& d : frames)
    for (int b = 14; b < 22; ++b) {
      d.classL[b] = d.classR[b] = 5;  // a class that bands 11 to 22 of SV4-SV6 have
      d.patL[b] = d.patR[b] = int8_t(version == 7 ? 3 : 6);
      for (int g = 0; g < 3; ++g) d.scfL[b][g] = d.scfR[b][g] = 8;
      for (int i = 0; i < 36; ++i) d.smpL[b][i] = d.smpR[b][i] = (i * 5 + b) % 15 - 7;
    }
  TempDir dir;
  WriteFileBytes(dir.file("high.zrq"), zrq::WriteStream(high, frames));
  WriteFileBytes(dir.file("low.zrq"), Stream(version, 4, 5, false));
  ASSERT_EQ(RunZorvexBinary({"low.zrq", "alone.wav"}, "", dir.path()).status, 0);
  const std::vector<int32_t> alone = Words(ReadFileBytes(dir.file("alone.wav")));
  ASSERT_EQ(RunZorvexBinary({"high.zrq", "high.wav"}, "", dir.path()).status, 0);
  const std::vector<int32_t> first = Words(ReadFileBytes(dir.file("high.wav")));
  // The first stream is loud in those bands.
  int32_t loudest = 0;
  for (int32_t w : first) loudest = std::max(loudest, std::abs(w));
  ASSERT_GT(loudest, 1 << 24);

  ASSERT_EQ(RunZorvexBinary({"high.zrq", "low.zrq", "both.wav"}, "", dir.path()).status, 0);
  const std::vector<int32_t> both = Words(ReadFileBytes(dir.file("both.wav")));
  ASSERT_EQ(both.size(), first.size() + alone.size());
  EXPECT_EQ(std::vector<int32_t>(both.begin() + long(first.size()), both.end()), alone);
}

INSTANTIATE_TEST_SUITE_P(Versions, BatchIndependence, ::testing::Values(5, 6, 7),
                         [](const auto& info) { return "SV" + std::to_string(info.param); });

}  // namespace
