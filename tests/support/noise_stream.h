// SPDX-License-Identifier: BSD-3-Clause
// Streams of pseudo-random samples made by the stream writer from explicit
// frame data, for tests that need a stream of a known size and level.
#pragma once

#include <cstdint>
#include <string>

struct NoiseStreamShape {
  int frames;
  int bands;        // bands 0 .. bands - 1 carry samples; the header's maximum band is headerMaxBand
  int headerMaxBand;
  int8_t sampleClass;
  int16_t scfBase;  // scale-factor index of band b is scfBase + b
  int32_t amplitude;  // samples lie in -amplitude .. amplitude
  uint32_t seed;
};

std::string NoiseStream(const NoiseStreamShape& shape);
