// Decoding of one input stream: header, tag and stream lines, setup, frames.
#pragma once

#include <cstdint>

// Decodes the stream on inFd into outFd. start and duration are seconds, a
// negative value being a percentage of the stream's length; duration 0 means
// to the end. Returns the number of sample frames written (0 for a rejected
// header).
uint32_t DecodeStream(int outFd, int inFd, double start, double duration);
