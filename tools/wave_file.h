// SPDX-License-Identifier: BSD-3-Clause
// Reading and writing the PCM WAVE files that zrqenc takes as input.
#pragma once

#include <string>

#include "signals.h"

namespace zrq {

// Parses a PCM WAVE file of 16- or 32-bit samples, one or two channels, at
// 44100 Hz; a mono file is duplicated to both channels. Samples come out on
// the 16-bit scale (32-bit words are divided by 65536). Returns false with a
// message naming what is unsupported.
bool ParseWave(const std::string& bytes, StereoSignal& out, std::string& error);

// A 16- or 32-bit stereo 44100 Hz PCM WAVE file of the signal, each sample
// rounded (and saturated) to the word length; for 32 bits a sample s becomes
// the word s * 65536.
std::string MakeWaveBytes(const StereoSignal& signal, int bits = 16);

}  // namespace zrq
