// SPDX-License-Identifier: BSD-3-Clause
#include "support/noise_stream.h"

#include <vector>

#include "stream_writer.h"

// One generator state runs through frames, bands and samples, left before right, so equal shapes
// give equal samples.
std::string NoiseStream(const NoiseStreamShape& shape) {
  zrq::StreamParams p;
  p.headerMaxBand = shape.headerMaxBand;
  p.lastFrameSamples = 1152;
  uint32_t x = shape.seed;
  // Amplitude 7 gives 15 values: remainders 0 to 14, shifted to -7 to 7.
  const uint32_t span = uint32_t(2 * shape.amplitude + 1);
  std::vector<zrq::FrameData> frames(size_t(shape.frames));
  for (zrq::FrameData& f : frames)
    for (int b = 0; b < shape.bands; ++b) {
      f.classL[b] = f.classR[b] = shape.sampleClass;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(shape.scfBase + b);
      for (int s = 0; s < 36; ++s) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the upper half is used.
        f.smpL[b][s] = int32_t((x >> 16) % span) - shape.amplitude;
        x = x * 1664525u + 1013904223u;
        f.smpR[b][s] = int32_t((x >> 16) % span) - shape.amplitude;
      }
    }
  return zrq::WriteStream(p, frames);
}
