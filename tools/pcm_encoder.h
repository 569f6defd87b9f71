// SPDX-License-Identifier: BSD-3-Clause
// The test encoder's PCM layer: polyphase analysis, a simple per-band choice
// of scale factor and class for a target signal-to-noise ratio, then the
// stream writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream_writer.h"

namespace zrq {

struct PcmEncodeOptions {
  int version = 7;         // 4..7
  double snrDb = 90.0;     // target signal-to-noise ratio per band and group
  bool midSide = false;    // code bands as mid/side where it saves bits
  bool intensity = false;  // intensity stereo above the stream's IsBand
  uint32_t bitrate = 0;    // SV4-SV6 header bitrate field (steers MaxBand, IsBand, class coding)
  uint32_t blockSize = 1;  // SV4-SV6 frames per length field
  int headerMaxBand = 0;
  uint16_t peakLevel = 0;  // SV7 header peak level; 0: measured from the input
};

// Samples are on the 16-bit scale (full scale +-32768); the decoder's 32-bit
// output words come back as sample * 65536. Both channels have the same
// length. The stream decodes to exactly that many sample frames (SV6/SV7).
std::string EncodePcm(const std::vector<double>& left, const std::vector<double>& right,
                      const PcmEncodeOptions& options);

// How many frames a signal of the given length takes and how many samples of
// the last one are valid.
//
// SV6/SV7 streams decode to (frames - 1) * 1152 + lastFrameSamples samples,
// so frames - 1 = length / 1152 and lastFrameSamples = length % 1152. A
// decoded sample depends on the analysed input up to about 480 samples after
// it, and the decoder's final pass supplies silence beyond the last frame:
// samples are exact while lastFrameSamples <= 671. For a remainder of 672 to
// 1151 the last (remainder - 671) samples lack part of what follows them in
// the filter and fade slightly towards the end; the length is still exact.
//
// SV4/SV5 streams carry no last-frame count and decode to (frames - 1) * 1152
// - 481 samples: the frame count is the smallest that covers the whole
// signal, so the decoded output is the signal followed by fewer than 1152
// samples of silence (lastFrameSamples is then meaningless and reported 0).
struct FramePlan {
  uint32_t frames;
  int lastFrameSamples;
};
FramePlan PlanFrames(size_t length, int version);

// The stream EncodePcm writes, before it is turned into bits: the header
// parameters and the frame data.
struct EncodedPcm {
  StreamParams params;
  std::vector<FrameData> frames;
};
EncodedPcm EncodePcmFrames(const std::vector<double>& left, const std::vector<double>& right,
                           const PcmEncodeOptions& options);

}  // namespace zrq
