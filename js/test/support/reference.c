// SPDX-License-Identifier: BSD-3-Clause
/*
 * The native library's answers, for the package's tests to hold the
 * WebAssembly build against; built from include/zorvex.h and the native
 * libzorvex when the tests start.
 *
 *   reference strerror                   the text of codes 0 to -11, one a line
 *   reference FILE OPTIONS               the whole decode
 *   reference FILE OPTIONS POSITION...   for each position: seek there, read up to 4000 frames
 *
 * OPTIONS is "-" or a list such as "bits=16,shape=1,dither=0.5". The output
 * is a segment per decode or position, in little-endian 32-bit numbers: the
 * frames read, the error code the reading ended with (0 for none), then the
 * left and right words of every frame.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorvex.h"

static void put32(long value) {
  const unsigned long v = (unsigned long)value;
  const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                              (unsigned char)(v >> 24)};
  fwrite(b, 1, 4, stdout);
}

static int set_options(zrq_decoder *d, char *list) {
  static const struct {
    const char *name;
    int option;
  } names[] = {{"scale", ZRQ_OPT_SCALE}, {"clip", ZRQ_OPT_CLIP}, {"bits", ZRQ_OPT_BITS},
               {"dither", ZRQ_OPT_DITHER}, {"shape", ZRQ_OPT_SHAPE}};
  if (strcmp(list, "-") == 0) return 0;
  for (char *item = strtok(list, ","); item; item = strtok(NULL, ",")) {
    char *equals = strchr(item, '=');
    if (!equals) return -1;
    *equals = '\0';
    size_t i = 0;
    while (i < sizeof names / sizeof names[0] && strcmp(names[i].name, item) != 0) ++i;
    if (i == sizeof names / sizeof names[0]) return -1;
    if (zrq_set_option(d, names[i].option, atof(equals + 1)) != 0) return -1;
  }
  return 0;
}

/* Reads up to `limit` frames (all for a negative limit) and writes the segment. */
static void segment(zrq_decoder *d, long limit) {
  static int32_t words[2 * 4000];
  int32_t *all = NULL;
  long count = 0, code = 0;
  for (;;) {
    const long want = limit < 0 ? 4000 : (limit - count < 4000 ? limit - count : 4000);
    if (want == 0) break;
    const long got = zrq_read_s32(d, words, (size_t)want);
    if (got < 0) code = got;
    if (got <= 0) break;
    all = realloc(all, sizeof(int32_t) * 2 * (size_t)(count + got));
    if (!all) exit(3);
    memcpy(all + 2 * count, words, sizeof(int32_t) * 2 * (size_t)got);
    count += got;
  }
  put32(count);
  put32(code);
  for (long i = 0; i < 2 * count; ++i) put32(all[i]);
  free(all);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "strerror") == 0) {
    for (int code = 0; code >= -11; --code) printf("%s\n", zrq_strerror(code));
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: reference strerror | FILE OPTIONS [POSITION...]\n");
    return 2;
  }
  int error = 0;
  zrq_decoder *d = zrq_open_file(argv[1], &error);
  if (!d) {
    fprintf(stderr, "reference: %s: %s\n", argv[1], zrq_strerror(error));
    return 1;
  }
  if (set_options(d, argv[2]) != 0) {
    fprintf(stderr, "reference: bad options %s\n", argv[2]);
    return 2;
  }
  if (argc == 3) segment(d, -1);
  for (int i = 3; i < argc; ++i) {
    const int result = zrq_seek(d, strtoull(argv[i], NULL, 10));
    if (result != 0) {
      fprintf(stderr, "reference: seek to %s: %s\n", argv[i], zrq_strerror(result));
      return 1;
    }
    segment(d, 4000);
  }
  zrq_close(d);
  return fflush(stdout) == 0 ? 0 : 1;
}
