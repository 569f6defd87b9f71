// SPDX-License-Identifier: BSD-3-Clause
// The record one decoder works on.
//
// Every part of the decoding core (bit reader, frame parsers, reconstruction,
// output quantizer) takes this record instead of reaching for global state, so
// that any number of decoders can run side by side, each in its own thread.
// Its groups follow their lifetimes: the settings live as long as the decoder,
// the reader, the stream fields, the frame data and the synthesis state are
// reset for every stream, and the output quantizer (dither and noise-shaping
// histories) carries over from stream to stream until its settings change.
//
// The record holds everything in fixed arrays: decoding allocates nothing.
// Tables that never change (Huffman tables, window, class coefficients) are
// constants shared by all decoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/frame_geometry.h"
#include "format/ring_geometry.h"

namespace zorvex {

// Words per row of quantized samples: a band's 36 and room for the eight
// words a vector store of the last samples writes.
constexpr int kSmpRow = 44;

// Subband slots per frame matrix row: the 36 of the frame and room for the
// last batch of eight that the vector filterbank transforms at once.
constexpr int kPaddedSlots = 40;
// Slots before a frame that its output still depends on (the window is 16
// slots long).
constexpr int kOlderSlots = 15;
constexpr int kHistorySlots = kOlderSlots + kSlotsPerFrame;
// The filterbank's history: per channel 33 rows of transform outputs (see
// SynthesisState), each holding its value for every slot, with room for the
// padded slots a vector transform writes, in whole 64-byte lines.
constexpr int kHistoryEntries = 33;
constexpr int kHistoryStride = 56;
static_assert(kHistoryStride >= kOlderSlots + kPaddedSlots && kHistoryStride % 8 == 0);

// One stereo output sample: the left, then the right 32-bit word.
struct SampleFrame {
  int32_t L;
  int32_t R;
};

// Where a stream's bytes come from. Read returns the bytes it stored (fewer
// than asked for is fine), 0 at the end of the input and a negative value on
// an error, except kReadPending: nothing now, but more will come (input that
// is pushed to the decoder in pieces). Seek is optional (null for a pipe): it
// moves to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END) and returns the
// new position, or a negative value when it cannot.
constexpr long kReadPending = -2;
struct InputSource {
  long (*Read)(void* user, void* buffer, size_t n) = nullptr;
  long long (*Seek)(void* user, long long offset, int whence) = nullptr;
  void* User = nullptr;
};

// What the command line's switches (or a library caller's options) choose.
// These are the defaults of every decoder.
struct DecoderSettings {
  float Scale = 1.0f;         // extra gain, "--scale"
  int32_t OutputBits = 24;    // significant bits of each output word, "--bits"
  float DitherFactor = -1.0f; // negative: automatic, "--dither"
  uint8_t NoiseShaping = 0;   // "--shape"
  uint8_t ClipPrevention = 0; // "--clip" / "--noclip"
};

// The input of one stream as a ring of 32-bit words, and the position of the
// next bit in it.
struct BitReader {
  uint32_t Ring[kRingWords];  // input as little-endian 32-bit words
  int32_t WordIdx;            // ring index of the word being read, -1 after a reset
  uint32_t CurWord;           // copy of Ring[WordIdx]
  uint32_t BitOffset;         // bits of CurWord consumed, from its top bit
  uint32_t PosLastIdx;        // WordIdx seen by the previous BitPosition call
  uint32_t PosWraps;          // times BitPosition saw the ring index go backwards
  InputSource Source;
  uint64_t BytesLoaded;  // input bytes this stream's fills received
  uint8_t InputEnded;    // a fill came back short: BytesLoaded is the whole input
  // Ring words asked for but not loaded yet, from LoadIdx on: a source whose
  // input is still to come (kReadPending) leaves a fill unfinished, and the
  // rest is loaded as the input arrives (TopUpRing). Zero for other sources.
  uint32_t LoadIdx;
  uint32_t LoadWordsLeft;
  uint64_t HalfBase[2];  // input word number of the first word of each ring half
  // Where the stream data end, in bytes from the stream's start, when the
  // input's length is known (a trailing tag is not stream data); otherwise
  // the end of the input decides, once a fill meets it.
  uint64_t DataEnd;
  uint8_t ReadFailed;  // a read of the source failed (the fill then ends as at the end)
};

// Facts of the current stream: header fields, band limits and the
// gain-dependent scale-factor table.
struct StreamFields {
  int32_t StreamVersion;
  uint32_t BlockSize;  // frames per frame-length field
  uint32_t Bitrate;    // kbit/s from an SV4-SV6 header, 0 for SV7
  uint8_t IsStereo;    // 1: intensity stereo, the bands from IsBand on code one channel for both
  uint8_t MsStereo;    // mid/side bits present
  int32_t MaxBand;     // highest band the frames code, 0..31
  int32_t IsBand;      // the first intensity-stereo band; MaxBand + 1 without intensity stereo
  float ScfTable[132]; // scale value of index n at entry n + 4 (n = -4..127), gain folded in
};

// What the frame parsers produce. Scale-factor indices carry from frame to
// frame within a stream (a band's first index is coded relative to its last
// third index); every stream starts from zeros, as its encoder did, so that a
// stream decodes the same wherever it stands in a batch.
struct FrameData {
  int8_t QClass_L[32], QClass_R[32];        // quantizer class per band
  int8_t ScfIdx_L[32][3], ScfIdx_R[32][3];  // scale-factor index per band and 12-slot group
  int8_t ScfPat_L[32], ScfPat_R[32];        // scale-factor pattern of this frame
  uint8_t MsBand[32];                       // band coded as mid (left) and side (right)
  // Quantized samples per band in time order; the sample section may write a
  // few words past a row's 36.
  int32_t QSmp_L[32][kSmpRow], QSmp_R[32][kSmpRow];
};

// The subband matrices of the current frame and the filterbank's history.
//
// Every slot's 32 subband samples go through a 32-point cosine transform,
// whose outputs x[0..31] the window then combines across 16 slots. Output
// sample j of a slot reads, at each tap, one transform output of an earlier
// slot: x[16 + j] or x[16 - j] for j = 0..15, with the samples 32 - j reading
// the same outputs as j; sample 16 reads x[0] or nothing. So the history keeps
// an entry per output in the order the samples need: x[16..31] as entries
// 0..15, x[16], x[15], ..., x[1] as entries 16..31 and x[0] as entry 32. Each
// entry is a row over the slots, oldest first, so that the window takes one
// output sample of many slots side by side. All are floats widened to
// double, which the window sums take them in.
struct SynthesisState {
  // [channel][band][slot], on the 16-bit scale. Slots 36 to 39 stay zero; so
  // do bands that no frame has coded.
  float Y[2][kSubbands][kPaddedSlots];
  uint8_t Coded[2][kSubbands];  // the row may hold values other than zero
  // [channel][entry][slot]: the 15 slots before the frame, then the frame's
  // 36 (from kOlderSlots on); the slots after those are a transform's
  // scratch.
  alignas(64) double History[2][kHistoryEntries][kHistoryStride];
};

// The working rows of one frame's filterbank and output quantizer. Each frame
// writes every value here before it reads it, so nothing carries from one
// frame to the next, and nothing needs clearing when a stream starts or a
// seek restarts it.
struct FrameScratch {
  // The windowed values (on the 32-bit word scale; one spare slot for the
  // vector stores) and the dither values each channel draws.
  double X[2][kSamplesPerFrame + 4];
  int32_t Noise[2][kSamplesPerFrame];
  // Noise shaping in the vector kernels (see shaped_quantizer.h): four values
  // per sample of the frame and the 48 before it (those from the quantizer's
  // histories), and four per sample of the last 32 whose words are still to
  // be formed.
  double ShapedRows[kSamplesPerFrame + 48][4];
  double ShapedPending[32][4];
  // Noise shaping without dither: the errors of the frame's samples after
  // the 16 it starts with (from the quantizer's history), and each sample's
  // dithered value, left and right side by side.
  alignas(32) double QuietErrors[16 + kSamplesPerFrame][2];
  alignas(32) double QuietValues[kSamplesPerFrame][2];
};

// The output quantizer: working parameters from its settings, the histories
// of noise shaping and the dither generator.
struct QuantizerState {
  uint64_t QuantMask;        // clears the low (32 - bits) bits
  double RoundingBias;       // (2^(32 - bits) - 1) / 2
  float DitherAmplitude;     // dither factor / 2^bits
  const float* ActiveCoefs;  // shaping coefficients (three copies) or the zero set
  float ErrorHistory[2][16];
  float DitherHistory[2][16];
  uint32_t QuantCount[2];    // samples quantized per channel; places the history rings
  // The words of the current block (its position n mod 1152 in the channel)
  // that were saturated to the 32-bit range, one bit each.
  uint64_t ClipMap[2][kSamplesPerFrame / 64];
  uint32_t NoiseReg0 = 1;    // dither generator registers, 1 when the decoder starts
  uint32_t NoiseReg1 = 1;
};

// What one step of the frame loop did: handled a frame (whose samples in the
// requested range it hands out), handed out samples of the stream's end, or
// found the stream over: at its end or at the requested limit, at a broken
// frame, or where the input stops short of the stream.
enum class StepKind : uint8_t { Frame, Tail, End, Broken, Truncated };

// Where the frame loop stands in the current stream.
enum class LoopPhase : uint8_t { Frames, Flush, Ended };

// What a pass of the frame loop does with the frames.
enum class FramePass : uint8_t {
  // Decodes them; frames passed over before the start leave the dither
  // generator where it was (the command line's start position).
  Decode,
  // Decodes them, and frames passed over before the start move the dither
  // generator on as their reconstruction would, so that what follows the
  // start has the noise of a whole decode (the library's seeks).
  DecodeAligningNoise,
  // Counts only: every step hands out the counts a decode would, without
  // reconstructing anything (Block holds nothing then). For finding a
  // stream's length and checking its frames.
  Count,
  // A seek from a checkpoint (core/seek_index.h): the frames before
  // ExactFrom - 1 are passed over by their side information and length
  // fields, frame ExactFrom - 1 goes through the filterbank alone, and from
  // ExactFrom on every frame is decoded with the quantizer of a whole decode
  // (those before the start unwritten), so that what follows the start
  // equals a whole decode's words.
  Seek,
};

// A SampleLimit that never runs out: a decode to the end of the stream.
constexpr uint32_t kNoSampleLimit = 0xFFFFFFFFu;

struct SeekIndex;

struct FrameLoopState {
  uint32_t FrameCount;   // frames in the stream
  uint32_t Frame;        // frames handled so far; the index of the next one
  uint32_t SkipCount;    // decoded samples still to pass over before writing
  uint32_t SampleLimit;  // sample frames still to hand out, or kNoSampleLimit
  uint32_t HandedOut;    // sample frames handed out
  uint32_t LengthField;  // the last frame-length field read
  uint32_t BrokenSize;   // the size a broken frame was decoded with
  LoopPhase Phase = LoopPhase::Ended;  // until StartFrames prepares a stream
  StepKind Ending = StepKind::End;     // how the stream ended, once Phase is Ended
  uint8_t LastReconstructed;  // the last frame's samples are in Block
  uint32_t LastFrameSamples;  // the last frame's count of valid samples, once read
  uint64_t ClippedWords;      // saturated words among those handed out
  FramePass Pass;             // what the loop does with the frames
  // The first frame from which the output quantizer runs as in a decode of
  // the whole stream from its start (UINT32_MAX: none).
  uint32_t ExactFrom;
  SeekIndex* Index;           // where the frames' checkpoints are recorded, if anywhere
  // Where reconstructions put their words: the caller's memory (see
  // SetReconstructionTarget), or Block when null; and where the latest one
  // put them, Block when null. Neither ever points into the record itself.
  SampleFrame* Target = nullptr;
  SampleFrame* Filled = nullptr;
  SampleFrame Block[kSamplesPerFrame];  // the samples of the latest reconstructed frame
};

struct FrameBits;
struct DecoderState;

// The decoding steps that have builds for several instruction sets; every
// build gives the plain one's results. A decoder takes the fastest set the
// processor runs (see stream/kernel_table.h).
struct DecoderKernels {
  const char* Name;
  // The sample section of an SV7 frame.
  void (*ReadSamples)(FrameBits& bits, FrameData& f, int lastBand);
  // The frame data into the frame matrices Synth.Y.
  void (*Requantize)(DecoderState& s);
  // The channel's 36 slots of Synth.Y through the filterbank into the
  // scratch's X[channel]; the history moves on by the frame.
  void (*Filter)(SynthesisState& y, FrameScratch& w, int channel);
  // Both channels' X through the output quantizer into the block's words,
  // the left channel drawing its dither values first.
  void (*Quantize)(QuantizerState& q, FrameScratch& w, SampleFrame* block);
};

struct DecoderState {
  DecoderSettings Settings;
  BitReader Reader;
  StreamFields Stream;
  FrameData Frame;
  SynthesisState Synth;
  QuantizerState Quant;
  FrameLoopState Loop;
  const DecoderKernels* Kernels;  // unless a test chose another, the fastest set
  FrameScratch Scratch;           // not state: what one frame works in
};

}  // namespace zorvex
