// SPDX-License-Identifier: BSD-3-Clause
/*
 * decode_to_wav: decodes a ZRQ stream into a WAVE file with libzorvex.
 *
 *   usage: decode_to_wav IN.zrq OUT.wav
 *
 * The file holds what `zorvex IN.zrq OUT.wav` writes, byte for byte: a
 * 44-byte PCM WAVE header for 44100 Hz stereo with 32-bit words, then the
 * words, left and right interleaved, little-endian. The words carry 24
 * significant bits (the library's and the command line's default word
 * length); the bits below are zero.
 *
 * A damaged or cut stream is decoded up to its last good frame, as the
 * command line does: the file then holds those samples, and the program says
 * what went wrong and exits with status 1 (as for a file it cannot read or
 * write; 2 for a wrong command line). On success it prints how many sample
 * frames it wrote. As with the command line, the output is made only once
 * the stream has given its first samples (or has ended without any): an
 * input that fails before them leaves a file of that name as it was.
 *
 * Built against an installed libzorvex:
 *   cc decode_to_wav.c $(pkg-config --cflags --libs zorvex)
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <zorvex.h>

/* Sample frames handed out by one zrq_read_s32 call. */
#define CHUNK_FRAMES 4096

/* A WAVE file describes its sizes in 32-bit fields: the data of at most this
 * many sample frames of 8 bytes fit, with the 36 bytes of header counted in
 * the RIFF size. */
#define MAX_WAVE_FRAMES ((UINT32_MAX - 36u) / 8u)

static void put_le16(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)((v >> 8) & 0xFF);
}

static void put_le32(unsigned char *p, uint32_t v) {
  put_le16(p, v & 0xFFFF);
  put_le16(p + 2, v >> 16);
}

/* The 44-byte header of a PCM WAVE file: a RIFF chunk of type WAVE holding a
 * "fmt " chunk (integer PCM, channels, rate, bytes per second and per sample
 * frame, bits per word) and the start of the "data" chunk with its size. */
static int write_wave_header(FILE *out, uint32_t frames, int rate, int channels) {
  const uint32_t bytes_per_word = 4;
  const uint32_t block_align = bytes_per_word * (uint32_t)channels;
  const uint32_t data_bytes = frames * block_align;
  unsigned char h[44];

  memcpy(h + 0, "RIFF", 4);
  put_le32(h + 4, 36 + data_bytes); /* the rest of the file after this field */
  memcpy(h + 8, "WAVE", 4);
  memcpy(h + 12, "fmt ", 4);
  put_le32(h + 16, 16); /* size of the fmt chunk */
  put_le16(h + 20, 1);  /* 1: integer PCM */
  put_le16(h + 22, (uint32_t)channels);
  put_le32(h + 24, (uint32_t)rate);
  put_le32(h + 28, (uint32_t)rate * block_align); /* bytes per second */
  put_le16(h + 32, block_align);
  put_le16(h + 34, 8 * bytes_per_word);
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
  return fwrite(h, 1, sizeof h, out) == sizeof h ? 0 : -1;
}

/* Says that the output could not be written, with the system's reason. */
static int write_error(const char *path) {
  fprintf(stderr, "decode_to_wav: cannot write %s: %s\n", path, strerror(errno));
  return 1;
}

int main(int argc, char **argv) {
  static int32_t words[CHUNK_FRAMES * 2];
  static unsigned char bytes[CHUNK_FRAMES * 2 * 4];
  zrq_decoder *decoder;
  zrq_info info;
  FILE *out;
  long got;
  uint32_t written = 0;  /* sample frames in the file */
  int error = 0;
  int stream_failed = 0; /* the stream ended with an error */
  int write_failed = 0;  /* the output file cannot be trusted */

  if (argc != 3) {
    fprintf(stderr, "usage: decode_to_wav IN.zrq OUT.wav\n");
    return 2;
  }

  /* Opening reads the header; NULL means the input cannot be decoded, and
   * error says why (with errno when the file cannot be opened at all). */
  decoder = zrq_open_file(argv[1], &error);
  if (decoder == NULL) {
    const int open_errno = errno;
    if (error == ZRQ_EOPEN)
      fprintf(stderr, "decode_to_wav: %s: %s (%s)\n", argv[1], zrq_strerror(error), strerror(open_errno));
    else
      fprintf(stderr, "decode_to_wav: %s: %s\n", argv[1], zrq_strerror(error));
    return 1;
  }
  error = zrq_get_info(decoder, &info);
  if (error != ZRQ_OK) {
    fprintf(stderr, "decode_to_wav: %s: %s\n", argv[1], zrq_strerror(error));
    zrq_close(decoder);
    return 1;
  }
  if (info.length > MAX_WAVE_FRAMES) {
    fprintf(stderr, "decode_to_wav: %s: too long for a WAVE file\n", argv[1]);
    zrq_close(decoder);
    return 1;
  }

  /* zrq_read_s32 returns the sample frames it stored, 0 at the end of the
   * stream, or a negative error code after the last good frame of a damaged
   * stream. Each sample frame is a left and a right 32-bit word. The first
   * read comes before the output is made. */
  got = zrq_read_s32(decoder, words, CHUNK_FRAMES);
  if (got < 0) {
    fprintf(stderr, "decode_to_wav: %s: %s (after 0 sample frames)\n", argv[1], zrq_strerror((int)got));
    zrq_close(decoder);
    return 1;
  }

  out = fopen(argv[2], "wb");
  if (out == NULL) {
    fprintf(stderr, "decode_to_wav: cannot create %s: %s\n", argv[2], strerror(errno));
    zrq_close(decoder);
    return 1;
  }

  /* info.length is the number of sample frames the decode yields, so the
   * header can go first. Only when the input cannot seek (a pipe given as
   * /dev/stdin, say) is it an upper bound (info.length_exact is 0); the
   * header is then written again at the end, with the true count. */
  if (write_wave_header(out, (uint32_t)info.length, info.sample_rate, info.channels) != 0)
    write_failed = write_error(argv[2]);

  while (!write_failed && got != 0) {
    size_t i, count;
    if (got < 0) {
      fprintf(stderr, "decode_to_wav: %s: %s (after %lu sample frames)\n", argv[1], zrq_strerror((int)got),
              (unsigned long)written);
      stream_failed = 1;
      break;
    }
    count = (size_t)got * 2;
    for (i = 0; i < count; ++i) put_le32(bytes + 4 * i, (uint32_t)words[i]);
    if (fwrite(bytes, 4, count, out) != count) {
      write_failed = write_error(argv[2]);
      break;
    }
    written += (uint32_t)got;
    got = zrq_read_s32(decoder, words, CHUNK_FRAMES);
  }

  /* Fewer sample frames than the header promised (the length was a bound,
   * or reading failed midway): the header is rewritten with the count that
   * is in the file. */
  if (!write_failed && written != info.length &&
      (fseek(out, 0, SEEK_SET) != 0 || write_wave_header(out, written, info.sample_rate, info.channels) != 0))
    write_failed = write_error(argv[2]);
  /* Buffered bytes reach the file only here, so a full disk may show up
   * only now. */
  if (fclose(out) != 0 && !write_failed) write_failed = write_error(argv[2]);
  zrq_close(decoder);
  if (stream_failed || write_failed) return 1;

  printf("%lu sample frames written to %s\n", (unsigned long)written, argv[2]);
  return 0;
}
