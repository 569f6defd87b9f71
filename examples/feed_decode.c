// SPDX-License-Identifier: BSD-3-Clause
/*
 * feed_decode: decodes a ZRQ stream that arrives on standard input into a
 * WAVE file, feeding libzorvex the input as it comes, the way a network
 * client or a player's pipeline does (push decoding).
 *
 *   usage: feed_decode OUT.wav < IN.zrq
 *          some_download | feed_decode OUT.wav
 *
 * Standard input is read in pieces of 4 KiB with read(2), whatever it is (a
 * file, a pipe, a socket); each piece goes to zrq_feed, and what the decoder
 * has ready after it is written at once. The file holds what
 * `zorvex IN.zrq OUT.wav` writes, byte for byte: a 44-byte PCM WAVE header
 * for 44100 Hz stereo with 32-bit words, then the words, left and right
 * interleaved, little-endian. The length is known only at the end, so the
 * header is written first with the largest length and again at the end with
 * the true one.
 *
 * A damaged or cut stream is decoded up to its last good frame: the file
 * then holds those samples, and the program says what went wrong and exits
 * with status 1 (as for input that is no ZRQ stream or a file it cannot
 * write; 2 for a wrong command line). On success it prints how many sample
 * frames it wrote. The file is made only when the first samples are ready
 * (or the stream has ended without any), as the command line does: input
 * that fails before them leaves a file of that name as it was.
 *
 * Built against an installed libzorvex:
 *   cc feed_decode.c $(pkg-config --cflags --libs zorvex)
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <zorvex.h>

/* Bytes of input per read(2), and sample frames per zrq_read_s32 call. */
#define PIECE_BYTES 4096
#define CHUNK_FRAMES 4096

/* The most sample frames of 8 bytes whose sizes a WAVE header can state. */
#define MAX_WAVE_FRAMES ((UINT32_MAX - 36u) / 8u)

static void put_le16(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)((v >> 8) & 0xFF);
}

static void put_le32(unsigned char *p, uint32_t v) {
  put_le16(p, v & 0xFFFF);
  put_le16(p + 2, v >> 16);
}

/* The 44-byte header of a PCM WAVE file of 44100 Hz stereo 32-bit words. */
static int write_wave_header(FILE *out, uint32_t frames) {
  unsigned char h[44];
  memcpy(h + 0, "RIFF", 4);
  put_le32(h + 4, 36 + frames * 8); /* the rest of the file after this field */
  memcpy(h + 8, "WAVE", 4);
  memcpy(h + 12, "fmt ", 4);
  put_le32(h + 16, 16);         /* size of the fmt chunk */
  put_le16(h + 20, 1);          /* 1: integer PCM */
  put_le16(h + 22, 2);          /* channels */
  put_le32(h + 24, 44100);      /* sample frames per second */
  put_le32(h + 28, 44100 * 8);  /* bytes per second */
  put_le16(h + 32, 8);          /* bytes per sample frame */
  put_le16(h + 34, 32);         /* bits per word */
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, frames * 8);
  return fwrite(h, 1, sizeof h, out) == sizeof h ? 0 : -1;
}

struct output {
  FILE *file; /* NULL until the first samples */
  const char *path;
  uint32_t written; /* sample frames in the file */
  int failed;
};

static void write_error(struct output *out) {
  fprintf(stderr, "feed_decode: cannot write %s: %s\n", out->path, strerror(errno));
  out->failed = 1;
}

/* Creates the file and writes the provisional header. Returns 0, or -1 when
 * the file takes nothing (said so). */
static int open_output(struct output *out) {
  out->file = fopen(out->path, "wb");
  if (out->file == NULL) {
    fprintf(stderr, "feed_decode: cannot create %s: %s\n", out->path, strerror(errno));
    out->failed = 1;
    return -1;
  }
  if (write_wave_header(out->file, MAX_WAVE_FRAMES) != 0) {
    write_error(out);
    return -1;
  }
  return 0;
}

/* Writes every sample frame the decoder has ready. Returns ZRQ_EAGAIN when
 * it wants more input, 0 at the end of the stream, or the stream's error. */
static long drain(zrq_decoder *decoder, struct output *out) {
  static int32_t words[CHUNK_FRAMES * 2];
  static unsigned char bytes[CHUNK_FRAMES * 2 * 4];
  for (;;) {
    size_t i, count;
    const long got = zrq_read_s32(decoder, words, CHUNK_FRAMES);
    if (got <= 0) return got;
    if (out->written > MAX_WAVE_FRAMES - (uint32_t)got) {
      fprintf(stderr, "feed_decode: the stream is too long for a WAVE file\n");
      out->failed = 1;
      return 0;
    }
    if (out->file == NULL && open_output(out) != 0) return 0;
    count = (size_t)got * 2;
    for (i = 0; i < count; ++i) put_le32(bytes + 4 * i, (uint32_t)words[i]);
    if (fwrite(bytes, 4, count, out->file) != count) {
      write_error(out);
      return 0;
    }
    out->written += (uint32_t)got;
  }
}

int main(int argc, char **argv) {
  static unsigned char piece[PIECE_BYTES];
  struct output out;
  zrq_decoder *decoder;
  long status = ZRQ_EAGAIN;
  int error = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: feed_decode OUT.wav < IN.zrq\n");
    return 2;
  }
  decoder = zrq_open_feed(&error);
  if (decoder == NULL) {
    fprintf(stderr, "feed_decode: %s\n", zrq_strerror(error));
    return 1;
  }
#ifdef _WIN32
  /* Windows' C library reads standard input as text (CR LF turned into LF,
   * ^Z taken for the end) unless it is told to hand over the bytes. */
  _setmode(0, _O_BINARY);
#endif
  out.path = argv[1];
  out.file = NULL;
  out.written = 0;
  out.failed = 0;

  /* Feed each piece as it arrives and write what it completes. zrq_feed
   * reports a header that is no ZRQ stream's as soon as it has seen it. */
  while (status == ZRQ_EAGAIN && !out.failed) {
    const ssize_t n = read(0, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fprintf(stderr, "feed_decode: cannot read standard input: %s\n", strerror(errno));
      status = ZRQ_EREAD;
      break;
    }
    error = n > 0 ? zrq_feed(decoder, piece, (size_t)n) : zrq_feed_end(decoder);
    if (error != ZRQ_OK) {
      status = error;
      break;
    }
    status = drain(decoder, &out);
  }
  if (status != 0 && status != ZRQ_EREAD && !out.failed)
    fprintf(stderr, "feed_decode: %s (after %lu sample frames)\n", zrq_strerror((int)status),
            (unsigned long)out.written);

  /* A stream that ends without a sample still gets its file, which says so. */
  if (status == 0 && out.file == NULL && !out.failed) open_output(&out);
  /* The true length in the header. */
  if (out.file != NULL) {
    if (!out.failed && (fseek(out.file, 0, SEEK_SET) != 0 || write_wave_header(out.file, out.written) != 0))
      write_error(&out);
    if (fclose(out.file) != 0 && !out.failed) write_error(&out);
  }
  zrq_close(decoder);
  if (status != 0 || out.failed) return 1;

  printf("%lu sample frames written to %s\n", (unsigned long)out.written, out.path);
  return 0;
}
