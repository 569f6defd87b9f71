// SPDX-License-Identifier: BSD-3-Clause
// Writes the encoder's music-like demo signal as a 16-bit stereo WAVE file, so
// that the ZRQ encoder and the peer's encoder start from the same samples.
//
//   make_signal SECONDS OUTPUT.wav
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "signals.h"
#include "wave_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_signal SECONDS OUTPUT.wav\n", stderr);
    return 2;
  }
  const double seconds = std::strtod(argv[1], nullptr);
  if (!(seconds > 0.0)) {
    std::fputs("make_signal: SECONDS must be positive\n", stderr);
    return 2;
  }
  const zrq::StereoSignal signal = zrq::MakeMusicLike(size_t(std::lround(seconds * 44100.0)));
  const std::string bytes = zrq::MakeWaveBytes(signal, 16);
  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(argv[2]);
      return 1;
    }
    done += size_t(n);
  }
  return close(fd) == 0 ? 0 : 1;
}
