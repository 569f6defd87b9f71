// SPDX-License-Identifier: BSD-3-Clause
// The test encoder's stream writer: explicit frame data in, exact stream bits
// out. It writes the frame syntax directly from the format's definition and
// shares nothing with the decoder but the constant code lists and tables, so
// that it can find the decoder's mistakes instead of repeating them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrq {

// Data that the syntax cannot express (a class or index out of reach of its
// code, a pattern out of range, ...) is refused with this error.
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One frame, in the decoder's terms. Bands above the stream's MaxBand are
// ignored; right-channel classes of intensity bands must be 0.
struct FrameData {
  int8_t classL[32] = {}, classR[32] = {};  // SV7: -4..17; SV4-SV6: 0..17 (as ClassMap allows)
  uint8_t ms[32] = {};                      // mid/side bit (written where the syntax has one)
  int8_t patL[32] = {}, patR[32] = {};      // SV7: 0..3; SV4-SV6: 0..7
  int16_t scfL[32][3] = {}, scfR[32][3] = {};  // the three indices the decoder must end up with
  int32_t smpL[32][36] = {}, smpR[32][36] = {};
  uint8_t setL[32] = {}, setR[32] = {};  // SV7 table set (0 or 1) of classes 1..7
  // Force the escape code even where a difference would fit (SV7 only).
  uint8_t classEscapeL[32] = {}, classEscapeR[32] = {};
  uint8_t scfEscapeL[32][3] = {}, scfEscapeR[32][3] = {};
};

// The trailing 128-byte tag; text fields are copied byte for byte (at most 30
// bytes, year 4).
struct TagData {
  std::string title, artist, album, year, comment;
  int track = -1;     // >= 0: ID3v1.1 form (byte 125 = 0, byte 126 = track)
  uint8_t genre = 255;
};

struct StreamParams {
  int version = 7;  // 4, 5, 6 or 7; other values are written as given (for rejection tests):
                    // 7 and above use the SV7 header and frames, below 7 the SV4-SV6 ones
  // The version field written into the header, when it should differ from
  // the layout chosen by version (e.g. the magic with version byte 6).
  std::optional<int> headerVersion;
  bool isStereo = false;  // intensity stereo
  bool msStereo = false;
  int headerMaxBand = 0;  // SV7: 0..63, SV4-SV6: 0..31; frames never code more than 32 bands
  // SV7 header
  bool profileFlag = false;
  int profileIndex = 0;     // 0..7
  uint16_t peakLevel = 0;
  // SV4-SV6 header
  uint32_t bitrate = 0;     // 0..511 kbit/s
  uint32_t blockSize = 1;   // 0..63; 0 writes no length fields at all
  // Frame count written in the header; unset: the number of frames given.
  std::optional<uint32_t> frameCount;
  // SV6/SV7: valid samples of the last frame (0..2047), written after it.
  int lastFrameSamples = 1152;
  std::optional<TagData> tag;
  // Deliberate damage: frame index -> value added to that frame's length
  // field (the field before frame f, f a multiple of blockSize).
  std::vector<std::pair<uint32_t, int32_t>> lengthFieldDelta;
  // Deliberate damage: cut the finished stream (tag included) to this size.
  std::optional<size_t> truncateTo;
};

// MaxBand and IsBand of a stream, derived independently of the decoder (with
// intensity stereo above 384 kbit/s IsBand is 16, bounded by MaxBand).
struct BandLimits {
  int maxBand;
  int isBand;
};
BandLimits StreamBandLimits(const StreamParams& params);

// The whole stream as bytes: header, frames with their length fields, the
// last-frame count (SV6/SV7), padding to whole 32-bit words, optional tag.
std::string WriteStream(const StreamParams& params, const std::vector<FrameData>& frames);

// Bit strings of single pieces, for tests that compare against hand-worked
// bits: the frame body alone (no length field), as '0'/'1' characters.
// prevThird holds, per band, the third scale-factor index each channel had
// before this frame ([band][0] left, [band][1] right).
std::string FrameBodyBits(const StreamParams& params, const FrameData& frame,
                          const int16_t (&prevThird)[32][2]);

}  // namespace zrq
