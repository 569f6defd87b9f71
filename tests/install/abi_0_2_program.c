// SPDX-License-Identifier: BSD-3-Clause
/*
 * A program built against the header of libzorvex 0.2.0 (abi_0_2/zorvex.h,
 * kept as that release had it) and run with the library of this build: what
 * it reads of a stream, for examples_test.cpp to hold against what the
 * command line shows and writes for the same stream.
 *
 *   abi_0_2_program FILE BITS
 *
 * prints the info as a 0.2 program sees it (the profile's and genre's texts
 * of the console among it), the tag's fields, then for the whole decode and
 * for a read of 500 sample frames from sample frame 1000 the frames read, a
 * 64-bit FNV-1a hash of their words' little-endian bytes and the code the
 * reading ended with.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zorvex.h"

#if ZORVEX_VERSION_MINOR != 2
#error "abi_0_2_program is built against the 0.2 header"
#endif

static uint64_t hash = 14695981039346656037u;

static void hash_words(const int32_t *words, long frames) {
  for (long i = 0; i < 2 * frames; ++i) {
    const uint32_t w = (uint32_t)words[i];
    for (int b = 0; b < 4; ++b) {
      hash ^= (w >> (8 * b)) & 0xFF;
      hash *= 1099511628211u;
    }
  }
}

/* Reads up to `limit` frames (all for a negative limit) and prints them. */
static void read_part(zrq_decoder *d, const char *what, long limit) {
  static int32_t words[2 * 1000];
  long count = 0, ending = 0;
  hash = 14695981039346656037u;
  while (limit < 0 || count < limit) {
    const long want = limit < 0 || limit - count > 1000 ? 1000 : limit - count;
    const long got = zrq_read_s32(d, words, (size_t)want);
    if (got <= 0) {
      ending = got;
      break;
    }
    hash_words(words, got);
    count += got;
  }
  printf("%s %ld %016llx %ld\n", what, count, (unsigned long long)hash, ending);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: abi_0_2_program FILE BITS\n");
    return 2;
  }
  int error = 0;
  zrq_decoder *d = zrq_open_file(argv[1], &error);
  if (!d) {
    printf("open %d %s\n", error, zrq_strerror(error));
    return 0;
  }
  if (zrq_set_option(d, ZRQ_OPT_BITS, atof(argv[2])) != ZRQ_OK) return 3;
  zrq_info info;
  if (zrq_get_info(d, &info) != ZRQ_OK) return 4;
  printf("version %d\nframes %lu\nlength %llu %d\nrate %d %d\nbitrate %.1f\n", info.stream_version,
         (unsigned long)info.frame_count, (unsigned long long)info.length, info.length_exact, info.sample_rate,
         info.channels, info.bitrate_kbps);
  printf("profile %d %s\nstereo %d %d\nmax band %d\npeak level %d\nclip factor %.6f\ntag %d\n", info.profile,
         info.profile_name, info.intensity_stereo, info.mid_side, info.max_band, info.peak_level, info.clip_factor,
         info.has_tag);
  if (info.has_tag)
    printf("title %s\nartist %s\nalbum %s\nyear %s\ncomment %s\ntrack %d\ngenre %s\n", info.title, info.artist,
           info.album, info.year, info.comment, info.track, info.genre);
  else
    printf("genre %s\n", info.genre ? info.genre : "none");
  read_part(d, "whole", -1);
  if (zrq_seek(d, 1000) != ZRQ_OK) return 5;
  read_part(d, "from 1000", 500);
  zrq_close(d);
  return fflush(stdout) == 0 ? 0 : 1;
}
