// SPDX-License-Identifier: BSD-3-Clause
// Fixed facts of the format: every stream is 44100 Hz stereo in frames of 32
// subbands of 36 samples each.
#pragma once

#include <cstdint>

namespace zorvex {

constexpr int kSubbands = 32;
constexpr int kSlotsPerFrame = 36;
constexpr int kSamplesPerFrame = kSubbands * kSlotsPerFrame;  // 1152 per channel
constexpr int kSampleRate = 44100;                            // Hz, never read from a stream
constexpr uint32_t DecoderDelay = 481;  // samples of delay through the synthesis filterbank

}  // namespace zorvex
