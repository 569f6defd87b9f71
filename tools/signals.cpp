// SPDX-License-Identifier: BSD-3-Clause
#include "signals.h"

#include <cmath>
#include <numbers>

namespace zrq {
namespace {

constexpr double kRate = 44100.0;

// A small linear congruential generator: the same sequence on every host.
struct Noise {
  uint32_t state;
  double Next() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }
};

}  // namespace

std::vector<double> MakeSine(size_t length, double frequencyHz, double amplitude, double phase) {
  std::vector<double> out(length);
  for (size_t n = 0; n < length; ++n) out[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * double(n) / kRate + phase);
  return out;
}

StereoSignal MakeTwoTone(size_t length, double f1Hz, double f2Hz, double amplitude) {
  StereoSignal s;
  const std::vector<double> a = MakeSine(length, f1Hz, 1.0), b = MakeSine(length, f2Hz, 1.0);
  s.left.resize(length);
  s.right.resize(length);
  for (size_t n = 0; n < length; ++n) {
    s.left[n] = amplitude * (0.7 * a[n] + 0.3 * b[n]);
    s.right[n] = amplitude * (0.3 * a[n] + 0.7 * b[n]);
  }
  return s;
}

StereoSignal MakeMusicLike(size_t length, uint32_t seed) {
  StereoSignal s;
  s.left.assign(length, 0.0);
  s.right.assign(length, 0.0);
  Noise noise{seed * 2654435761u + 1u};
  // A short phrase of notes (semitones above A 220 Hz), each a quarter second
  // apart, ringing for a second with a quick attack and exponential decay.
  static const int kMelody[] = {0, 7, 12, 5, 9, 3, 10, 14};
  const size_t step = size_t(kRate / 4);
  const size_t ring = size_t(kRate);
  int note = 0;
  for (size_t start = 0; start < length; start += step, ++note) {
    const int semitone = kMelody[(note + int(seed)) % 8];
    const double f0 = 220.0 * std::pow(2.0, semitone / 12.0);
    const double pan = 0.5 + 0.4 * std::sin(note * 1.3 + seed);  // 0.1 .. 0.9
    const size_t end = std::min(length, start + ring);
    for (size_t n = start; n < end; ++n) {
      const double t = double(n - start) / kRate;
      const double env = std::min(1.0, t / 0.01) * std::exp(-t * 4.0);
      double v = 0.0;
      for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * std::numbers::pi * f0 * h * t) / (h * h);
      v *= 4000.0 * env;
      s.left[n] += v * (1.0 - pan);
      s.right[n] += v * pan;
    }
  }
  // A low drone and a little noise keep every band busy.
  for (size_t n = 0; n < length; ++n) {
    const double t = double(n) / kRate;
    const double drone = 1500.0 * std::sin(2.0 * std::numbers::pi * 55.0 * t) * (0.8 + 0.2 * std::sin(2.0 * std::numbers::pi * 0.5 * t));
    s.left[n] += drone + 60.0 * noise.Next();
    s.right[n] += drone + 60.0 * noise.Next();
  }
  return s;
}

}  // namespace zrq
