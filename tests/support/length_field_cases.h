// SPDX-License-Identifier: BSD-3-Clause
// Streams whose length fields disagree with their frames, as one table for
// the frame loop's tests, the command line's and the library's: where the
// damage is, and what a decode of such a stream must give.
//
// A frame-length field precedes every block of blockSize frames and holds
// the size of the block's last frame; the decoder checks it once that frame
// is parsed and ends the stream there, having written the frames before it.
// SV4 and SV5 streams never write their last frame, so a field that
// disagrees with it is never checked.
#pragma once

#include <cstdint>
#include <vector>

#include "stream_writer.h"

struct LengthFieldCase {
  const char* what;
  int version;
  int lastFrameSamples;  // the last frame's count (SV6 and SV7 only)
  uint32_t blockSize;    // frames per length field
  uint32_t frames;
  uint32_t damaged;      // the frame whose length field is off, a multiple of blockSize
  int delta;             // what is added to that field
  bool broken;           // the decode ends at the broken frame (false: the field is never checked)
  uint32_t reported;     // the frame the broken-frame message names: the block's last
  uint32_t written;      // the sample frames a decode writes
};

const std::vector<LengthFieldCase>& LengthFieldCases();

// The stream's parameters: the case's version, last-frame count, block size
// and damaged field, and 128 kbit/s in an SV4-SV6 header.
zrq::StreamParams LengthFieldParams(const LengthFieldCase& c);
// The same on top of the header of an encoded stream of the case's version,
// whose bitrate and bands stay.
zrq::StreamParams LengthFieldParams(const LengthFieldCase& c, zrq::StreamParams base);
