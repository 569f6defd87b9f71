// SPDX-License-Identifier: BSD-3-Clause
// The stream header: SV7, or SV4-SV6 without magic.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

// Header values the caller needs beyond the stream fields of DecoderState.
struct StreamHeader {
  uint32_t FrameCount;
  int32_t HeaderMaxBand;
  int32_t ProfileIndex;  // -1 when the header names no profile
  uint32_t PeakLevel;    // SV7 only; 0 for SV4-SV6
  double ClipFactor;     // 0.0 when the header gives no peak level
};

// Whole headers in bytes: SV7 200 bits, SV4 48 bits, SV5/SV6 64 bits. The
// verdict on a header depends on no more input than the longest of them.
constexpr uint32_t kSv7HeaderBytes = 25;
constexpr uint32_t kSv4HeaderBytes = 6;
constexpr uint32_t kSv56HeaderBytes = 8;
constexpr uint32_t kLongestHeaderBytes = kSv7HeaderBytes;

enum class HeaderResult {
  Accepted,
  BadVersion,   // unknown version, or an input too short to hold its header
  BadMaxBand,   // a maximum band the 32-band frame data cannot hold
  BadBlockSize  // no frames per length field
};

// Reads the header from the freshly filled ring; filledBytes is what the
// initial fill received. Sets StreamVersion, BlockSize, Bitrate, IsStereo and
// MsStereo of the stream fields.
HeaderResult ReadStreamHeader(DecoderState& s, uint32_t filledBytes, StreamHeader* header);

// The profile's name, "Thumb" ... "Insane" for indices 0..4; null for any
// other index, which names no profile.
const char* ProfileName(int32_t profileIndex);

// The stream line's form of it: the name in single quotes ("'Standard'"),
// "n.a." where there is none.
const char* ProfileLabel(int32_t profileIndex);

// Amplification that keeps the stream's peak level below full scale.
double ClipFactorOf(uint32_t peakLevel);

// The bitrate shown: the header's, or the average over the audio data.
double ShownBitrate(uint32_t headerBitrate, int64_t endPosition, uint32_t frameCount);

}  // namespace zorvex
