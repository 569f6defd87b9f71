// Output containers (WAVE, AIFF, raw) and the writing of sample words.
#pragma once

#include <cstdint>

#include "decoder_state.h"

// Frame count of a provisional header, written before the length is known.
constexpr uint32_t kUnknownFrames = 0xFFFFFFFFu;

// All header writers share one signature; the result is the byte count written.
using HeaderWriter = uint32_t (*)(int fd, unsigned bits, double rate, unsigned channels,
                                  uint32_t frames);

uint32_t WriteWaveHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteAiffHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteNoHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);

// One write of n bytes; a failed or short write is reported on the console.
// Returns n in every case.
uint32_t WriteBlock(int fd, const void* data, uint32_t n);

// Writes count sample frames, byte-reversing the words in place first when
// swapOnWrite is set (big-endian containers). Returns count.
uint32_t WriteSampleFrames(int fd, SampleFrame* frames, uint32_t count, uint8_t swapOnWrite);
