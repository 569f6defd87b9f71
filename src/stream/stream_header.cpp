// SPDX-License-Identifier: BSD-3-Clause
#include "stream/stream_header.h"

#include "decoder_state.h"
#include "stream/bit_reader.h"

namespace zorvex {

namespace {

// "ZRQ" as the low three bytes of the first little-endian word.
constexpr uint32_t kMagic = 'Z' | ('R' << 8) | ('Q' << 16);


// The profiles' names, and the labels the stream line shows: the name in
// single quotes, made from it, so that the two never disagree.
struct Profile {
  char Name[10];
  char Label[12];
};

constexpr Profile MakeProfile(const char* name) {
  Profile p{};
  int n = 0;
  p.Label[0] = '\'';
  for (; name[n] != 0; ++n) {
    p.Name[n] = name[n];
    p.Label[n + 1] = name[n];
  }
  p.Label[n + 1] = '\'';
  return p;
}

constexpr Profile kProfiles[5] = {MakeProfile("Thumb"), MakeProfile("Radio"), MakeProfile("Standard"),
                                  MakeProfile("Xtreme"), MakeProfile("Insane")};

}  // namespace

HeaderResult ReadStreamHeader(DecoderState& state, uint32_t filledBytes, StreamHeader* header) {
  BitReader& r = state.Reader;
  StreamFields& s = state.Stream;
  header->FrameCount = 0;
  header->HeaderMaxBand = 0;
  header->ProfileIndex = -1;
  header->PeakLevel = 0;
  header->ClipFactor = 0.0;

  // Only peeked, because without the magic these same bits are the first fields of an SV4-SV6
  // header.
  if ((PeekBits32(r) & 0xFFFFFFu) == kMagic) {
    // The version is the fourth byte, which the word's top bits hold.
    s.StreamVersion = int32_t(ReadBits(r, 8));
    ReadBits(r, 24);
    // StreamVersion is already stored here, so a caller can name the refused version.
    if (s.StreamVersion != 7 || filledBytes < kSv7HeaderBytes) return HeaderResult::BadVersion;
    s.Bitrate = 0;
    s.BlockSize = 1;
    header->FrameCount = ReadBits(r, 32);
    s.IsStereo = uint8_t(ReadBits(r, 1));
    s.MsStereo = uint8_t(ReadBits(r, 1));
    header->HeaderMaxBand = int32_t(ReadBits(r, 6));
    const uint32_t hasProfile = ReadBits(r, 1);
    const uint32_t profile = ReadBits(r, 3);
    header->ProfileIndex = hasProfile ? int32_t(profile) : -1;
    ReadBits(r, 4);
    header->PeakLevel = ReadBits(r, 16);
    header->ClipFactor = ClipFactorOf(header->PeakLevel);
    ReadBits(r, 8);
    ReadBits(r, 32);
    ReadBits(r, 32);
    ReadBits(r, 32);
    // Six bits can hold up to 63, hence the check; the five-bit field of SV4-SV6 cannot exceed 31.
    if (header->HeaderMaxBand > 31) return HeaderResult::BadMaxBand;
    return HeaderResult::Accepted;
  }

  s.Bitrate = ReadBits(r, 9);
  s.IsStereo = uint8_t(ReadBits(r, 1));
  s.MsStereo = uint8_t(ReadBits(r, 1));
  s.StreamVersion = int32_t(ReadBits(r, 10));
  header->HeaderMaxBand = int32_t(ReadBits(r, 5));
  s.BlockSize = ReadBits(r, 6);
  // The width hangs on a version not yet checked; a wrong one is refused on the next line, before
  // the count is used.
  header->FrameCount = ReadBits(r, s.StreamVersion < 5 ? 16 : 32);
  if (s.StreamVersion < 4 || s.StreamVersion > 6) return HeaderResult::BadVersion;
  const uint32_t needed = s.StreamVersion == 4 ? kSv4HeaderBytes : kSv56HeaderBytes;
  if (filledBytes < needed) return HeaderResult::BadVersion;
  if (s.BlockSize == 0) return HeaderResult::BadBlockSize;
  return HeaderResult::Accepted;
}

const char* ProfileName(int32_t profileIndex) {
  if (profileIndex < 0 || profileIndex > 4) return nullptr;
  return kProfiles[profileIndex].Name;
}

const char* ProfileLabel(int32_t profileIndex) {
  if (profileIndex < 0 || profileIndex > 4) return "n.a.";
  return kProfiles[profileIndex].Label;
}

// The added 1 keeps a peak of 0 from dividing by zero. A peak of 27767 still gives just over 1.0,
// while 40000 gives about 0.694.
double ClipFactorOf(uint32_t peakLevel) {
  // 32767 / 1.18: the peak may reach 1.18 times full scale before clipping.
  return 27768.644067796613 / (double(peakLevel) + 1.0);
}

double ShownBitrate(uint32_t headerBitrate, int64_t endPosition, uint32_t frameCount) {
  if (headerBitrate != 0) return double(headerBitrate);
  if (frameCount == 0) return 0.0;
  // Bytes per frame into kbit/s: 8 bits, 44100 / 1152 frames a second, 1000.
  return double(endPosition) * 0.30625 / double(frameCount);
}

}  // namespace zorvex
