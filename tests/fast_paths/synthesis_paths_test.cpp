// SPDX-License-Identifier: BSD-3-Clause
// The vectorised synthesis paths against the plain one: whole streams decoded
// in-process through each path, with the same settings and the same dither
// state at the start, must give the same output bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder_state.h"
#include "frame/huffman_tables.h"
#include "pcm_encoder.h"
#include "recon/dequant_tables.h"
#include "recon/output_quantizer.h"
#include "core/kernel_table.h"
#include "recon/synthesis.h"
#include "signals.h"
#include "frontend/decode_stream.h"
#include "core/frame_loop.h"
#include "core/stream_setup.h"
#include "core/input_source.h"
#include "stream_writer.h"
#include "support/decode_harness.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

DecoderState& State = TestState();

struct Settings {
  const char* name;
  float scale = 1.0f;
  int bits = 24;
  uint8_t shaping = 0;
  double dither = -1.0;
  double start = 0.0;
};

const Settings kSettings[] = {
    {"defaults"},
    {"bits 16", 1.0f, 16},
    {"bits 16 shape", 1.0f, 16, 1},
    {"dither 1.0", 1.0f, 24, 0, 1.0},
    {"bits 32", 1.0f, 32},
    {"scale 0.5", 0.5f},
    {"scale 8 (clipping)", 8.0f},
    {"bits 8 shape dither 2", 1.0f, 8, 1, 2.0},
    {"start 0.07", 1.0f, 24, 0, -1.0, 0.07},
};

// Decodes with the given path on a fresh decoder.
std::string Decode(const std::string& stream, const Settings& settings, KernelSet set) {
  const std::unique_ptr<DecoderState> decoder = NewTestDecoder();
  DecoderState& d = *decoder;
  d.Kernels = &KernelsOf(set);
  d.Settings.Scale = settings.scale;
  d.Settings.OutputBits = settings.bits;
  d.Settings.DitherFactor = float(settings.dither);
  d.Settings.NoiseShaping = settings.shaping;
  SetupOutputQuantizer(d.Quant, settings.bits, settings.shaping, settings.dither);

  const StreamRun run = DecodeWith(d, stream, settings.start);
  EXPECT_GT(run.result, 0u);
  EXPECT_EQ(run.out.size(), size_t(run.result) * 8);
  return run.out;
}

struct Stream {
  std::string name;
  std::string bytes;
};

std::string EncodeMusic(int version, bool midSide, bool intensity, double snr, uint32_t bitrate = 0) {
  const zrq::StereoSignal music = zrq::MakeMusicLike(3 * 44100 + 517, uint32_t(version));
  zrq::PcmEncodeOptions options;
  options.version = version;
  options.midSide = midSide;
  options.intensity = intensity;
  options.snrDb = snr;
  options.bitrate = bitrate;
  return zrq::EncodePcm(music.left, music.right, options);
}

// SV7 frames at the edges of the syntax: the largest classes with samples at
// their limits and the largest scale values (which clip), negative classes,
// every Huffman-coded class in both table sets, and silent bands between.
std::string ExtremeFrames() {
  zrq::StreamParams params;
  params.version = 7;
  params.msStereo = true;
  params.headerMaxBand = 31;
  params.lastFrameSamples = 700;
  std::mt19937 rng(4711);
  std::vector<zrq::FrameData> frames(6);
  for (size_t f = 0; f < frames.size(); ++f) {
    zrq::FrameData& d = frames[f];
    for (int b = 0; b < 32; ++b) {
      // Classes move by one per band, which their difference code always
      // reaches: left up to 17 and back, right between -4 and 4.
      d.classL[b] = int8_t(f % 2 == 0 ? (b <= 17 ? b : 35 - b) : (b <= 14 ? 3 + b : 17 - (b - 14) / 2));
      d.classR[b] = int8_t(std::abs(int((b + f % 5) % 16) - 8) - 4);
      d.ms[b] = uint8_t(b % 2);
      for (int ch = 0; ch < 2; ++ch) {
        const int c = ch ? d.classR[b] : d.classL[b];
        int8_t* pat = ch ? d.patR : d.patL;
        int16_t(*scf)[3] = ch ? d.scfR : d.scfL;
        int32_t(*smp)[36] = ch ? d.smpR : d.smpL;
        uint8_t* set = ch ? d.setR : d.setL;
        pat[b] = int8_t((b + ch) % 4);
        // The largest scale values, -4 and 3, apart by no more than an index
        // difference can bridge whichever frame coded the band last.
        for (int g = 0; g < 3; ++g) scf[b][g] = int16_t(f % 2 ? 3 : -4);
        set[b] = uint8_t(rng() % 2);
        if (c <= 0) continue;
        const int level = int(ClassLevel[c]);
        for (int k = 0; k < 36; ++k) {
          const int r = int(rng() % 3);
          smp[b][k] = r == 0 ? level : r == 1 ? -level : int(rng() % (2 * level + 1)) - level;
        }
      }
    }
  }
  return zrq::WriteStream(params, frames);
}

const std::vector<Stream>& Corpus() {
  static const std::vector<Stream> corpus = [] {
    std::vector<Stream> c;
    c.push_back({"SV7", EncodeMusic(7, false, false, 60)});
    c.push_back({"SV7 mid/side", EncodeMusic(7, true, false, 40)});
    c.push_back({"SV7 intensity", EncodeMusic(7, true, true, 45)});
    c.push_back({"SV6", EncodeMusic(6, false, false, 50)});
    c.push_back({"SV5 mid/side", EncodeMusic(5, true, false, 45, 192)});
    c.push_back({"SV4 intensity", EncodeMusic(4, false, true, 40, 256)});
    c.push_back({"SV7 extreme frames", ExtremeFrames()});
    return c;
  }();
  return corpus;
}

// The vector sets this build and processor have; a set the processor lacks
// would fall back to the plain one and test nothing new.
std::vector<KernelSet> VectorSets() {
  std::vector<KernelSet> sets;
  for (KernelSet set : kKernelSets)
    if (set != KernelSet::Plain && KernelSetRuns(set)) sets.push_back(set);
  return sets;
}

const char* SetName(KernelSet set) { return KernelsOf(set).Name; }

// Where the build or the processor has no vector set (ZORVEX_SIMD off, or a
// processor other than x86 and aarch64, such as s390x) there is nothing to
// compare the plain set with.
#define SKIP_WITHOUT_VECTOR_SETS()                                                                       \
  if (VectorSets().empty())                                                                              \
  GTEST_SKIP() << "no vector kernel set in this build or on this processor; the plain set is all there is"

TEST(KernelSets, EveryVectorSetGivesThePlainSetsBytes) {
  SKIP_WITHOUT_VECTOR_SETS();
  for (const Stream& stream : Corpus()) {
    for (const Settings& settings : kSettings) {
      const std::string plain = Decode(stream.bytes, settings, KernelSet::Plain);
      ASSERT_FALSE(plain.empty());
      for (KernelSet set : VectorSets()) {
        const std::string fast = Decode(stream.bytes, settings, set);
        ASSERT_EQ(fast.size(), plain.size()) << stream.name << ", " << settings.name << ", " << SetName(set);
        size_t first = 0;
        while (first < plain.size() && fast[first] == plain[first]) ++first;
        EXPECT_EQ(first, plain.size()) << stream.name << ", " << settings.name << ", " << SetName(set)
                                       << ": first differing byte";
      }
    }
  }
}

// The words of a decode through the frame loop, with the frame scratch
// filled with garbage (all bits set: NaN doubles, -1 integers) before every
// step when `poison` says so, and each frame made at `target` when one is
// given (room for a frame at any alignment of a sample frame).
std::vector<SampleFrame> StepWords(const std::string& stream, const Settings& settings, KernelSet set, bool poison,
                                   SampleFrame* target = nullptr) {
  const std::unique_ptr<DecoderState> decoder = NewTestDecoder();
  DecoderState& d = *decoder;
  d.Kernels = &KernelsOf(set);
  d.Settings.Scale = settings.scale;
  SetupOutputQuantizer(d.Quant, settings.bits, settings.shaping, settings.dither);
  MemoryInput memory{reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), 0};
  StreamInfo info;
  EXPECT_EQ(OpenStream(d, MemoryInputSource(&memory), &info), HeaderResult::Accepted);
  double gain;
  ChooseClipping(d.Settings, info.Header.ClipFactor, &gain);
  StartFrames(d, info, gain, settings.start, 0.0);
  std::vector<SampleFrame> words;
  for (;;) {
    if (poison) std::memset(&d.Scratch, 0xFF, sizeof d.Scratch);
    SetReconstructionTarget(d, target);
    const FrameStep step = DecodeStep(d);
    words.insert(words.end(), step.Samples, step.Samples + step.Count);
    if (step.Kind != StepKind::Frame && step.Kind != StepKind::Tail) break;
  }
  return words;
}

// What a frame works in is written before it is read: garbage left there
// between frames changes no word, in any kernel set and quantizer form.
TEST(KernelSets, FrameScratchCarriesNothingFromFrameToFrame) {
  std::vector<KernelSet> sets = VectorSets();
  sets.push_back(KernelSet::Plain);
  for (const Stream& stream : {Corpus()[0], Corpus()[4], Corpus()[6]}) {
    for (const Settings& settings : kSettings) {
      for (KernelSet set : sets) {
        SCOPED_TRACE(stream.name + ", " + settings.name + ", " + SetName(set));
        const std::vector<SampleFrame> clean = StepWords(stream.bytes, settings, set, false);
        const std::vector<SampleFrame> poisoned = StepWords(stream.bytes, settings, set, true);
        ASSERT_FALSE(clean.empty());
        ASSERT_EQ(clean.size(), poisoned.size());
        EXPECT_EQ(0, std::memcmp(clean.data(), poisoned.data(), clean.size() * sizeof(SampleFrame)));
      }
    }
  }
}

// Every set makes the same words wherever the caller has the block: at each
// alignment a sample frame can have within a cache line (the vector stores
// of the quantizers take any), in every quantizer form. The plain set's
// words in the decoder's own block are the reference.
TEST(KernelSets, EverySetGivesThePlainWordsWhereverTheBlockLies) {
  std::vector<KernelSet> sets = VectorSets();
  sets.push_back(KernelSet::Plain);
  struct alignas(64) Line {
    uint8_t bytes[64];
  };
  std::vector<Line> room(kSamplesPerFrame * sizeof(SampleFrame) / sizeof(Line) + 2);
  const Stream& stream = Corpus()[0];
  for (const Settings& settings : {kSettings[0], kSettings[2], kSettings[3], kSettings[6]}) {
    const std::vector<SampleFrame> reference = StepWords(stream.bytes, settings, KernelSet::Plain, false);
    ASSERT_FALSE(reference.empty());
    for (KernelSet set : sets) {
      for (size_t offset = 0; offset < 64; offset += alignof(SampleFrame)) {
        SCOPED_TRACE(testing::Message() << settings.name << ", " << SetName(set) << ", block at byte " << offset);
        SampleFrame* target = reinterpret_cast<SampleFrame*>(room[0].bytes + offset);
        const std::vector<SampleFrame> words = StepWords(stream.bytes, settings, set, false, target);
        ASSERT_EQ(words.size(), reference.size());
        EXPECT_EQ(0, std::memcmp(words.data(), reference.data(), words.size() * sizeof(SampleFrame)));
      }
    }
  }
}

// The corpus must actually reach the paths' special cases: clipped words and
// mixed clipped and unclipped samples, and both quantizer forms.
TEST(KernelSets, CorpusClipsAndCoversBothQuantizerForms) {
  const Settings clipping = kSettings[6];
  const std::string bytes = Decode(Corpus()[0].bytes, clipping, KernelSet::Plain);
  size_t clipped = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int32_t word;
    std::memcpy(&word, bytes.data() + i, 4);
    clipped += word == INT32_MAX || word == INT32_MIN;
  }
  EXPECT_GT(clipped, 100u);
  EXPECT_LT(clipped, bytes.size() / 8);

  SetupOutputQuantizer(State.Quant, 16, 0, -1.0);
  EXPECT_TRUE(ShapingSumsVanish(State.Quant, 0));
  SetupOutputQuantizer(State.Quant, 16, 1, -1.0);
  EXPECT_FALSE(ShapingSumsVanish(State.Quant, 0));
  SetupOutputQuantizer(State.Quant, 24, 0, 1e40);  // dither values beyond the float range
  EXPECT_FALSE(ShapingSumsVanish(State.Quant, 1));
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

// Synthesis after a run of direct QuantizeSample calls that leave the rings
// out of step with the frame (and the two channels out of step with each
// other), with histories and noise carried over.
TEST(KernelSets, MisalignedQuantizerStateGivesThePlainWords) {
  SKIP_WITHOUT_VECTOR_SETS();
  std::mt19937 rng(31337);
  std::uniform_real_distribution<float> dist(-20000.0f, 20000.0f);
  float rows[2][32][36];
  for (auto& channel : rows)
    for (auto& band : channel)
      for (float& y : band) y = dist(rng);
  auto run = [&](KernelSet set, uint8_t shaping) {
    State.Kernels = &KernelsOf(set);
    State.Quant.NoiseReg0 = State.Quant.NoiseReg1 = 1;
    State.Quant.QuantCount[0] = State.Quant.QuantCount[1] = 0;
    SetupOutputQuantizer(State.Quant, 16, shaping, 1.0);
    State.Synth = SynthesisState{};
    for (int channel = 0; channel < 2; ++channel)
      for (int band = 0; band < 32; ++band)
        for (int slot = 0; slot < 36; ++slot) State.Synth.Y[channel][band][slot] = rows[channel][band][slot];
    for (int i = 0; i < 7; ++i) QuantizeSample(State.Quant, 1000.0 * i, 0);
    for (int i = 0; i < 3; ++i) QuantizeSample(State.Quant, -500.0 * i, 1);
    static SampleFrame block[kSamplesPerFrame];
    std::vector<int32_t> words;
    for (int frame = 0; frame < 3; ++frame) {
      SynthesizeFrame(State, block);
      for (const SampleFrame& f : block) words.push_back(f.L), words.push_back(f.R);
    }
    std::vector<float> histories;
    for (int channel = 0; channel < 2; ++channel) {
      const QuantizerState& q = State.Quant;
      histories.insert(histories.end(), q.ErrorHistory[channel], q.ErrorHistory[channel] + 16);
      histories.insert(histories.end(), q.DitherHistory[channel], q.DitherHistory[channel] + 16);
    }
    return std::make_pair(words, histories);
  };
  for (uint8_t shaping : {0, 1}) {
    const auto plain = run(KernelSet::Plain, shaping);
    for (KernelSet set : VectorSets()) {
      const auto fast = run(set, shaping);
      EXPECT_EQ(fast.first, plain.first) << SetName(set) << " shaping " << int(shaping);
      EXPECT_EQ(fast.second, plain.second) << SetName(set) << " shaping " << int(shaping);
    }
  }
  State.Kernels = &BestKernels();
  SetupOutputQuantizer(State.Quant, 24, 0, -1.0);
}

// The block-wise generator against the one-step one, across block borders.
TEST(FillDitherNoise, GivesTheValuesOfSuccessiveDitherNoiseCalls) {
  State.Quant.NoiseReg0 = State.Quant.NoiseReg1 = 1;
  std::vector<int32_t> stepwise(5000);
  for (int32_t& r : stepwise) r = DitherNoise(State.Quant);
  const uint32_t end0 = State.Quant.NoiseReg0, end1 = State.Quant.NoiseReg1;

  State.Quant.NoiseReg0 = State.Quant.NoiseReg1 = 1;
  std::vector<int32_t> filled(5000);
  int done = 0;
  for (int n : {1, 16, 32, 7, 33, 15, 17}) {
    FillDitherNoise(State.Quant, filled.data() + done, n);
    done += n;
  }
  FillDitherNoise(State.Quant, filled.data() + done, 5000 - done);
  EXPECT_EQ(filled, stepwise);
  EXPECT_EQ(State.Quant.NoiseReg0, end0);
  EXPECT_EQ(State.Quant.NoiseReg1, end1);
}

}  // namespace
