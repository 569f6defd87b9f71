// The test encoder's PCM layer: polyphase analysis, a simple per-band choice
// of scale factor and class for a target signal-to-noise ratio, then the
// stream writer.
#pragma once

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

}  // namespace zrq
