// SPDX-License-Identifier: BSD-3-Clause
/*
 * float_reader: the README's playback loop, for the allocation test. Opens a
 * stream, reads it to its end with zrq_read_float in reads of 4096 sample
 * frames, as a player's audio callback would, and prints how many sample
 * frames it read and the sum of their magnitudes (so that the floats are
 * used). Status 1 when the stream cannot be opened or ends with an error.
 *
 *   usage: float_reader IN.zrq
 */
#include <math.h>
#include <stdio.h>

#include <zorvex.h>

#define CHUNK_FRAMES 4096

int main(int argc, char **argv) {
  static float buffer[2 * CHUNK_FRAMES];
  unsigned long frames = 0;
  double magnitude = 0.0;
  int error = 0;
  long n, i;
  zrq_decoder *d;

  if (argc != 2) {
    fprintf(stderr, "usage: float_reader IN.zrq\n");
    return 2;
  }
  d = zrq_open_file(argv[1], &error);
  if (d == NULL) {
    fprintf(stderr, "float_reader: %s: %s\n", argv[1], zrq_strerror(error));
    return 1;
  }
  while ((n = zrq_read_float(d, buffer, CHUNK_FRAMES)) > 0) {
    for (i = 0; i < 2 * n; ++i) magnitude += fabs(buffer[i]);
    frames += (unsigned long)n;
  }
  zrq_close(d);
  if (n < 0) {
    fprintf(stderr, "float_reader: %s: %s\n", argv[1], zrq_strerror((int)n));
    return 1;
  }
  printf("%lu sample frames, magnitude %.6f\n", frames, magnitude);
  return 0;
}
