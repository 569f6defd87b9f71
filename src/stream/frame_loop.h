// The frame loop: length fields, parsing, size check, refills, reconstruction,
// writing of the requested range, progress, and the end of the stream.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Walks frameCount frames of the stream whose header has just been read.
// skipCount decoded samples are passed over first (start position plus the
// filterbank delay); at most sampleLimit sample frames are written
// (0xFFFFFFFF: no limit). Returns the sample frames written.
uint32_t DecodeFrames(DecoderState& s, int outFd, uint8_t swapOnWrite, uint32_t frameCount,
                      uint32_t skipCount, uint32_t sampleLimit);
