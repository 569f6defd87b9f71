// SPDX-License-Identifier: BSD-3-Clause
/*
 * The WebAssembly side of the npm package: a thin layer over the public C
 * API (zorvex.h) that the JavaScript in index.js calls. It adds what a
 * JavaScript caller cannot do cheaply by itself: a byte source whose reads
 * and seeks are answered by JavaScript, so that a whole file never has to be
 * copied into the module's memory; planar output (one array per channel, as
 * Web Audio wants) in the three sample formats; and the stream's facts as
 * plain numbers and text pointers instead of a struct whose layout the
 * JavaScript would have to know.
 *
 * 64-bit values cross the boundary as doubles: sample frame counts and byte
 * offsets stay far below 2^53, so they are exact.
 */
#include <emscripten.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zorvex.h"

/* The sample formats of the package, as index.js numbers them. */
enum { FORMAT_INT32 = 0, FORMAT_FLOAT32 = 1, FORMAT_INT16 = 2 };

/* Sample frames converted per library call: 32 KiB of interleaved words. */
#define CHUNK_FRAMES 4096

/* Reads and seeks of a JavaScript source, numbered by index.js. */
EM_JS(int, js_source_read, (int source, void *buffer, int size), {
  return Module.zorvexSourceRead(source, buffer, size);
});
EM_JS(double, js_source_seek, (int source, double offset, int whence), {
  return Module.zorvexSourceSeek(source, offset, whence);
});

static long source_read(void *user, void *buffer, size_t n) {
  /* A refill asks for 32 KiB at most; keep the count in an int anyway. */
  if (n > (1u << 30)) n = 1u << 30;
  return js_source_read((int)(intptr_t)user, buffer, (int)n);
}

static long long source_seek(void *user, long long offset, int whence) {
  return (long long)js_source_seek((int)(intptr_t)user, (double)offset, whence);
}

static const zrq_io kSourceIo = {source_read, source_seek};
static const zrq_io kStreamIo = {source_read, NULL};

/* A decoder on the JavaScript source numbered `source`; `seekable` 0 gives
 * a source without seek (no tag, no backward seeks), as a pipe would be.
 * The reason of a failure goes to *error. */
EMSCRIPTEN_KEEPALIVE zrq_decoder *zorvex_open_source(int source, int seekable, int *error) {
  return zrq_open_callbacks(seekable ? &kSourceIo : &kStreamIo, (void *)(intptr_t)source, error);
}

/* Up to `frames` sample frames into the planar arrays `left` and `right`
 * (int32_t, float or int16_t after `format`). Returns the frames stored;
 * when the stream ends badly, the good frames first and the error code on
 * the next call, as zrq_read_s32 does. */
EMSCRIPTEN_KEEPALIVE long zorvex_read_planar(zrq_decoder *d, int format, void *left, void *right, long frames) {
  static union {
    int32_t words[2 * CHUNK_FRAMES];
    float floats[2 * CHUNK_FRAMES];
  } chunk;
  long done = 0;
  while (done < frames) {
    const long want = frames - done < CHUNK_FRAMES ? frames - done : CHUNK_FRAMES;
    const long got = format == FORMAT_FLOAT32 ? zrq_read_float(d, chunk.floats, (size_t)want)
                                              : zrq_read_s32(d, chunk.words, (size_t)want);
    if (got < 0) return done > 0 ? done : got;
    if (format == FORMAT_INT32) {
      int32_t *l = (int32_t *)left + done, *r = (int32_t *)right + done;
      for (long i = 0; i < got; ++i) {
        l[i] = chunk.words[2 * i];
        r[i] = chunk.words[2 * i + 1];
      }
    } else if (format == FORMAT_FLOAT32) {
      float *l = (float *)left + done, *r = (float *)right + done;
      for (long i = 0; i < got; ++i) {
        l[i] = chunk.floats[2 * i];
        r[i] = chunk.floats[2 * i + 1];
      }
    } else {
      /* The upper half of each word: a word of 16 bits or fewer as it is. */
      int16_t *l = (int16_t *)left + done, *r = (int16_t *)right + done;
      for (long i = 0; i < got; ++i) {
        l[i] = (int16_t)(chunk.words[2 * i] >> 16);
        r[i] = (int16_t)(chunk.words[2 * i + 1] >> 16);
      }
    }
    done += got;
    /* Fewer than asked for: the end, or a stream that needs more input. */
    if (got < want) break;
  }
  return done;
}

EMSCRIPTEN_KEEPALIVE int zorvex_seek(zrq_decoder *d, double frame) {
  return frame < 0 ? ZRQ_EINVAL : zrq_seek(d, (uint64_t)frame);
}

EMSCRIPTEN_KEEPALIVE double zorvex_tell(const zrq_decoder *d) { return (double)zrq_tell(d); }

/* The stream's facts: numbers[0..15] in the order below, texts[0..6] the
 * library's UTF-8 texts: the profile's name, the tag's title, artist, album,
 * year and comment, and the genre's name (NULL where there is none). The
 * text pointers stay valid until the decoder is closed. */
EMSCRIPTEN_KEEPALIVE int zorvex_info(const zrq_decoder *d, double *numbers, const char **texts) {
  zrq_info info;
  const int result = zrq_get_info(d, &info);
  if (result != 0) return result;
  const double n[] = {
      info.stream_version, info.frame_count,  (double)info.length, info.length_exact,     info.sample_rate,
      info.channels,       info.bitrate_kbps, info.profile,        info.intensity_stereo, info.mid_side,
      info.max_band,       info.peak_level,   info.clip_factor,    info.has_tag,          info.track,
      info.genre_index,
  };
  for (size_t i = 0; i < sizeof n / sizeof n[0]; ++i) numbers[i] = n[i];
  texts[0] = info.profile_name;
  texts[1] = info.title_utf8;
  texts[2] = info.artist_utf8;
  texts[3] = info.album_utf8;
  texts[4] = info.year_utf8;
  texts[5] = info.comment_utf8;
  texts[6] = info.genre;
  return 0;
}

/* What ended the decoder's stream early or refused it (zrq_last_error; of
 * the last failed open where d is NULL): numbers[0..6] the code, the stream
 * frame, the frame count, a broken frame's decoded and stored sizes, the
 * sample frame where the good samples end and the header's version;
 * *message the command line's text for it, valid until the next call. */
EMSCRIPTEN_KEEPALIVE int zorvex_error(const zrq_decoder *d, double *numbers, const char **message) {
  static zrq_error_detail detail;
  const int code = zrq_last_error(d, &detail);
  const double n[] = {detail.error,        detail.frame,       detail.frame_count, detail.decoded_size,
                      detail.stored_size, (double)detail.good_length, detail.version};
  for (size_t i = 0; i < sizeof n / sizeof n[0]; ++i) numbers[i] = n[i];
  *message = detail.message;
  return code;
}
