// SPDX-License-Identifier: BSD-3-Clause
/*
 * stream_info: what libzorvex tells about a ZRQ stream before decoding it.
 *
 *   usage: stream_info FILE.zrq
 *
 * Opening a decoder reads the stream's header and the tag at the end of the
 * file; no audio is decoded for this. The program prints the fields of
 * zrq_info one per line, exits with status 0, or prints why the file could
 * not be read and exits with status 1 (2 for a wrong command line).
 *
 * Built against an installed libzorvex:
 *   cc stream_info.c $(pkg-config --cflags --libs zorvex)
 * or in CMake: find_package(zorvex) and target_link_libraries(... zorvex::zorvex).
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <zorvex.h>

/* "yes" or "no" for the flags of zrq_info. */
static const char *yes_no(int flag) { return flag ? "yes" : "no"; }

int main(int argc, char **argv) {
  zrq_decoder *decoder;
  zrq_info info;
  int error = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: stream_info FILE.zrq\n");
    return 2;
  }

  /* zrq_open_file returns NULL when the file is no stream it can decode and
   * stores the reason in error. When the file itself cannot be opened
   * (ZRQ_EOPEN), errno says why; it is kept before anything else can change it. */
  decoder = zrq_open_file(argv[1], &error);
  if (decoder == NULL) {
    const int open_errno = errno;
    if (error == ZRQ_EOPEN)
      fprintf(stderr, "stream_info: %s: %s (%s)\n", argv[1], zrq_strerror(error), strerror(open_errno));
    else
      fprintf(stderr, "stream_info: %s: %s\n", argv[1], zrq_strerror(error));
    return 1;
  }

  error = zrq_get_info(decoder, &info);
  if (error != ZRQ_OK) {
    fprintf(stderr, "stream_info: %s: %s\n", argv[1], zrq_strerror(error));
    zrq_close(decoder);
    return 1;
  }

  /* The header. length counts sample frames (one left and one right word),
   * which is what a whole decode yields; for a file it is always exact, only
   * a source without seek (a pipe) may give an upper bound. */
  printf("stream version  %d\n", info.stream_version);
  printf("frames          %lu\n", (unsigned long)info.frame_count);
  printf("length          %s%llu sample frames (%.3f s)\n", info.length_exact ? "" : "at most ",
         (unsigned long long)info.length, (double)info.length / info.sample_rate);
  printf("sample rate     %d Hz\n", info.sample_rate);
  printf("channels        %d\n", info.channels);
  /* One decimal, as the zorvex command line shows the bitrate. */
  printf("bitrate         %.1f kbps\n", info.bitrate_kbps);
  /* A header may give a profile index that names no profile. */
  if (info.profile_name)
    printf("profile         %s (%d)\n", info.profile_name, info.profile);
  else
    printf("profile         none\n");
  printf("max band        %d\n", info.max_band);
  printf("mid/side        %s\n", yes_no(info.mid_side));
  printf("intensity       %s\n", yes_no(info.intensity_stereo));
  printf("peak level      %d\n", info.peak_level);
  /* The gain that keeps the peak below full scale, known only when the
   * header gives a peak level. */
  if (info.clip_factor > 0.0)
    printf("clip factor     %.3f\n", info.clip_factor);
  else
    printf("clip factor     unknown\n");

  /* The tag, as texts in UTF-8: the library reads its Latin-1 bytes up to
   * the first zero byte and drops the blanks that pad them (title ...
   * comment hold the bytes as they are). A genre byte may name no genre. */
  if (info.has_tag) {
    printf("tag             yes\n");
    printf("  title         \"%s\"\n", info.title_utf8);
    printf("  artist        \"%s\"\n", info.artist_utf8);
    printf("  album         \"%s\"\n", info.album_utf8);
    printf("  year          \"%s\"\n", info.year_utf8);
    printf("  comment       \"%s\"\n", info.comment_utf8);
    if (info.track >= 0)
      printf("  track         %d\n", info.track);
    else
      printf("  track         none\n");
    if (info.genre)
      printf("  genre         %s\n", info.genre);
    else
      printf("  genre         unknown (%d)\n", info.genre_index);
  } else {
    printf("tag             none\n");
  }

  zrq_close(decoder);

  /* Standard output may be a file on a full disk: say so instead of
   * exiting as if all was written. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "stream_info: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
