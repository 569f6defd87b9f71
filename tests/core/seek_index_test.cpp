// SPDX-License-Identifier: BSD-3-Clause
// What the seek index rests on, checked on the core itself: one frame
// through the filterbank rebuilds its history whatever it held before; a
// frame skimmed by its side information and length field leaves the reader
// and the carried scale factors where parsing it whole does; the dither
// generator's jump lands where stepping it does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/input_source.h"
#include "core/kernel_table.h"
#include "core/noise_jump.h"
#include "core/seek_index.h"
#include "core/stream_setup.h"
#include "pcm_encoder.h"
#include "stream/bit_reader.h"
#include "recon/output_quantizer.h"
#include "signals.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

struct EncodedCase {
  const char* name;
  zrq::PcmEncodeOptions options;
};

std::vector<EncodedCase> Cases() {
  std::vector<EncodedCase> cases;
  for (int version = 4; version <= 7; ++version) {
    zrq::PcmEncodeOptions o;
    o.version = version;
    o.snrDb = 45.0;
    if (version < 7) o.bitrate = 128;
    cases.push_back({"plain", o});
    o.midSide = true;
    cases.push_back({"mid/side", o});
    o.midSide = false;
    o.intensity = true;
    cases.push_back({"intensity", o});
  }
  return cases;
}

std::string Encode(const zrq::PcmEncodeOptions& o, size_t frames, uint32_t seed) {
  const zrq::StereoSignal signal = zrq::MakeMusicLike(frames * 1152 - 400, seed);
  return zrq::EncodePcm(signal.left, signal.right, o);
}

// A decoder on the bytes, its header read; the bytes must outlive it.
struct OpenDecoder {
  std::unique_ptr<DecoderState> state = NewTestDecoder();
  MemoryInput memory;
  StreamInfo info;
  explicit OpenDecoder(const std::string& bytes) {
    memory = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
    EXPECT_EQ(OpenStream(*state, MemoryInputSource(&memory), &info), HeaderResult::Accepted);
  }
};

// Decodes frames until the loop has handled `frames` of them.
void StepTo(DecoderState& s, uint32_t frames) {
  while (s.Loop.Frame < frames) {
    const FrameStep step = DecodeStep(s);
    ASSERT_EQ(step.Kind, StepKind::Frame);
  }
}

// Whether two histories hold the same slots the window reads (the slots
// after those are a transform's scratch, written before they are read).
bool SameHistory(const SynthesisState& a, const SynthesisState& b) {
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < kHistoryEntries; ++e)
      if (std::memcmp(a.History[c][e], b.History[c][e], kHistorySlots * sizeof(double)) != 0) return false;
  return true;
}

// The filterbank's history of one frame depends on that frame alone: two
// decoders at the same frame, one with the history of a decode from the
// start and one with noise in it (its rows of uncoded bands zero, as every
// decoder keeps them), hold the same history after one frame through the
// filterbank, and decode the next frame to the same words. For every kernel
// set this processor runs.
TEST(SeekIndex, OneFrameThroughTheFilterbankRebuildsItsHistory) {
  zrq::PcmEncodeOptions o;
  o.snrDb = 50.0;
  const std::string bytes = Encode(o, 12, 5);
  for (const KernelSet set : kKernelSets) {
    if (!KernelSetRuns(set)) continue;
    for (const bool noise : {true, false}) {
      SCOPED_TRACE(std::string(KernelsOf(set).Name) + (noise ? ", a history of noise" : ", a cleared history"));
      OpenDecoder linear(bytes);
      linear.state->Kernels = &KernelsOf(set);
      RestartFramesAt(*linear.state, linear.info, DecoderDelay);
      StepTo(*linear.state, 6);

      auto other = std::make_unique<DecoderState>(*linear.state);
      SynthesisState& y = other->Synth;
      y = SynthesisState{};
      std::mt19937 rng(77);
      std::uniform_real_distribution<double> value(-3e4, 3e4);
      for (int c = 0; c < 2 && noise; ++c) {
        for (auto& slot : y.History[c])
          for (double& v : slot) v = value(rng);
        for (int b = 0; b < kSubbands; ++b) {
          y.Coded[c][b] = uint8_t(rng() % 2);
          for (int t = 0; t < kSlotsPerFrame; ++t) y.Y[c][b][t] = y.Coded[c][b] ? float(value(rng)) : 0.0f;
        }
      }
      ASSERT_FALSE(SameHistory(linear.state->Synth, y));

      // Frame 6 through both, then frame 7 decoded by both.
      StepTo(*linear.state, 7);
      StepTo(*other, 7);
      EXPECT_TRUE(SameHistory(linear.state->Synth, y));
      const FrameStep a = DecodeStep(*linear.state);
      const FrameStep b = DecodeStep(*other);
      ASSERT_EQ(a.Count, 1152u);
      ASSERT_EQ(b.Count, a.Count);
      EXPECT_EQ(std::memcmp(a.Samples, b.Samples, a.Count * sizeof(SampleFrame)), 0);
    }
  }
}

// Decodes to the end of the stream.
void StepToTheEnd(DecoderState& s) {
  for (FrameStep step = DecodeStep(s); step.Kind == StepKind::Frame || step.Kind == StepKind::Tail;)
    step = DecodeStep(s);
  ASSERT_EQ(s.Loop.Ending, StepKind::End);
}

// The checkpoints a seek records on its way to the end of the stream are
// those of a decode from the start (the same bit positions, the same scale
// factors carried into each checkpoint's frame), and the room they take is
// what the stream's checkpoints need. From such an index a seek skims the
// frames before its target by their side information and length fields: it
// reaches the target's frame at the bit position and with the scale factors
// of a decode that parsed every frame whole.
TEST(SeekIndex, SkimmedFramesLeaveWhatParsedFramesLeave) {
  for (const EncodedCase& c : Cases()) {
    SCOPED_TRACE("SV" + std::to_string(c.options.version) + " " + c.name);
    const std::string bytes = Encode(c.options, 3 * kCheckpointFrames + 10, uint32_t(c.options.version));

    OpenDecoder linear(bytes);
    SeekIndex parsed;
    ASSERT_TRUE(MakeSeekIndex(parsed, *linear.state, linear.info));
    RestartFramesAt(*linear.state, linear.info, DecoderDelay);
    linear.state->Loop.Index = &parsed;
    StepToTheEnd(*linear.state);

    OpenDecoder seeking(bytes);
    SeekIndex walked;
    ASSERT_TRUE(MakeSeekIndex(walked, *seeking.state, seeking.info));
    ASSERT_TRUE(SeekFrames(*seeking.state, seeking.info, walked, 0, uint64_t(1) << 40));
    StepToTheEnd(*seeking.state);

    ASSERT_EQ(parsed.FramesKept, 4u);
    ASSERT_EQ(walked.FramesKept, parsed.FramesKept);
    EXPECT_EQ(SeekIndexBytes(parsed), 4 * sizeof(FrameCheckpoint));
    for (uint32_t i = 0; i < parsed.FramesKept; ++i) {
      SCOPED_TRACE("checkpoint " + std::to_string(i));
      EXPECT_EQ(walked.Frames[i].Bit, parsed.Frames[i].Bit);
      EXPECT_EQ(std::memcmp(walked.Frames[i].ThirdScf, parsed.Frames[i].ThirdScf, sizeof parsed.Frames[i].ThirdScf),
                0);
    }
    // Something carries over: the music codes its bands in every frame.
    int coded = 0;
    for (int b = 0; b < 32; ++b) coded += parsed.Frames[2].ThirdScf[0][b] != 0;
    EXPECT_GT(coded, 4);

    for (const uint32_t target : {66u, 100u, 127u, 129u, 190u}) {
      SCOPED_TRACE("frame " + std::to_string(target));
      OpenDecoder whole(bytes);
      RestartFramesAt(*whole.state, whole.info, DecoderDelay);
      StepTo(*whole.state, target);
      OpenDecoder skimming(bytes);
      ASSERT_TRUE(SeekFrames(*skimming.state, skimming.info, parsed, 0, uint64_t(target) * 1152 - DecoderDelay + 5));
      // It skims from the checkpoint before the target.
      EXPECT_EQ(skimming.state->Loop.Frame, target - 1 - (target - 1) % kCheckpointFrames);
      EXPECT_EQ(skimming.state->Loop.ExactFrom, target);
      StepTo(*skimming.state, target);
      EXPECT_EQ(StreamBitPosition(skimming.state->Reader), StreamBitPosition(whole.state->Reader));
      const FrameData& a = whole.state->Frame;
      const FrameData& b = skimming.state->Frame;
      for (int band = 0; band < 32; ++band) {
        EXPECT_EQ(b.ScfIdx_L[band][2], a.ScfIdx_L[band][2]) << "band " << band;
        EXPECT_EQ(b.ScfIdx_R[band][2], a.ScfIdx_R[band][2]) << "band " << band;
      }
      EXPECT_EQ(std::memcmp(b.QClass_L, a.QClass_L, sizeof a.QClass_L), 0);
      EXPECT_EQ(std::memcmp(b.QClass_R, a.QClass_R, sizeof a.QClass_R), 0);
    }
    FreeSeekIndex(parsed);
    FreeSeekIndex(walked);
  }
}

// The jump of n frames lands where 2 x 1152 x n steps of the generator do.
TEST(NoiseJump, LandsWhereTheGeneratorSteps) {
  QuantizerState stepped{};
  RestartOutputQuantizer(stepped);
  uint64_t at = 0;
  for (const uint64_t frames : {0, 1, 2, 3, 7, 64, 65, 1000, 4097}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    for (; at < frames; ++at)
      for (int i = 0; i < 2 * kSamplesPerFrame; ++i) DitherNoise(stepped);
    QuantizerState jumped{};
    JumpNoiseToFrame(jumped, frames);
    EXPECT_EQ(jumped.NoiseReg0, stepped.NoiseReg0);
    EXPECT_EQ(jumped.NoiseReg1, stepped.NoiseReg1);
  }
  // Far ahead, against the generator's own skips of a frame at a time.
  for (; at < 300000; ++at) SkipDitherNoise(stepped, 2 * kSamplesPerFrame);
  QuantizerState jumped{};
  JumpNoiseToFrame(jumped, 300000);
  EXPECT_EQ(jumped.NoiseReg0, stepped.NoiseReg0);
  EXPECT_EQ(jumped.NoiseReg1, stepped.NoiseReg1);
}

}  // namespace
