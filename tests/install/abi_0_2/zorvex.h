// SPDX-License-Identifier: BSD-3-Clause
/*
 * libzorvex: decoding ZRQ compressed audio (stream versions 4 to 7) into
 * 44100 Hz stereo PCM.
 *
 * A decoder is opened on a file, on bytes in memory or on read/seek
 * callbacks; it reads the stream's header and trailing tag at once, then
 * hands out interleaved sample frames (left, right) in any amount the caller
 * asks for. The words are exactly those the zorvex command line writes for
 * the same stream and options; zrq_seek goes to any sample frame. A decoder
 * can also be fed its input in pieces as they arrive (zrq_open_feed), for
 * callers that cannot wait inside a read callback.
 *
 * Decoders are independent: any number may be open at once, each used by one
 * thread at a time. Nothing is allocated while decoding; bad input never
 * makes the library read out of bounds, it ends the stream with an error.
 *
 * Every function that returns int gives 0 on success and a negative ZRQ_E...
 * code otherwise; zrq_strerror tells what a code means.
 *
 * The header needs C99 or C++11 (the callbacks of zrq_io use long long).
 */
#ifndef ZORVEX_H
#define ZORVEX_H

/* The version of this header, and of the library built with it. A program
 * may run with another build of the library: zrq_version() says which. */
#define ZORVEX_VERSION_MAJOR 0
#define ZORVEX_VERSION_MINOR 2
#define ZORVEX_VERSION_PATCH 0
#define ZORVEX_VERSION_STRING "0.2.0"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(ZORVEX_STATIC)
#if defined(ZORVEX_BUILDING_LIBRARY)
#define ZRQ_API __declspec(dllexport)
#else
#define ZRQ_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZRQ_API __attribute__((visibility("default")))
#else
#define ZRQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zrq_decoder zrq_decoder;

/* Error codes. */
enum {
  ZRQ_OK = 0,
  ZRQ_EINVAL = -1,     /* an argument is out of range (null pointer, unknown option, bad value) */
  ZRQ_ENOMEM = -2,     /* no memory for the decoder */
  ZRQ_EOPEN = -3,      /* the file cannot be opened (errno tells why; EISDIR for a directory) */
  ZRQ_EREAD = -4,      /* reading the input failed */
  ZRQ_EFORMAT = -5,    /* not a ZRQ stream of version 4 to 7 */
  ZRQ_EHEADER = -6,    /* the stream header holds a value no stream can be decoded with */
  ZRQ_EBROKEN = -7,    /* a frame of the stream is damaged; what came before it was delivered */
  ZRQ_ETRUNCATED = -8, /* the input ends inside the stream; what came before was delivered */
  ZRQ_ESEEK = -9,      /* the input cannot go back there (a source without seek) */
  ZRQ_ESTATE = -10,    /* options are set before the first read or seek */
  ZRQ_EAGAIN = -11     /* a fed decoder needs more input: feed it and call again */
};

/*
 * Callbacks for a source of bytes. read stores up to n bytes and returns how
 * many (fewer is fine), 0 at the end and a negative value on an error. seek,
 * which may be NULL (a pipe), moves to offset from whence (SEEK_SET, SEEK_CUR,
 * SEEK_END) and returns the new position or a negative value. Without seek
 * there is no trailing tag, no average bitrate and no seeking backwards.
 */
typedef struct zrq_io {
  long (*read)(void *user, void *buf, size_t n);
  long long (*seek)(void *user, long long offset, int whence);
} zrq_io;

/* What the stream's header and tag say. */
typedef struct zrq_info {
  int stream_version;       /* 4, 5, 6 or 7 */
  uint32_t frame_count;     /* frames of 1152 samples per channel */
  uint64_t length;          /* sample frames a whole decode yields (what the command line writes) */
  int length_exact;         /* 0: length is an upper bound (a source without seek) */
  int sample_rate;          /* always 44100 */
  int channels;             /* always 2 */
  double bitrate_kbps;      /* as the command line's stream line shows it */
  int profile;              /* the header's profile index, -1 for none */
  const char *profile_name; /* "'Standard'" and so on, "n.a." for none */
  int intensity_stereo;     /* 1 when the stream codes bands as intensity stereo */
  int mid_side;             /* 1 when the frames carry mid/side bits */
  int max_band;             /* the highest band the frames code, 0 to 31 */
  int peak_level;           /* the peak level of an SV7 header (0 to 65535); 0 for SV4 to SV6 */
  double clip_factor;       /* the gain that keeps that peak below full scale; 0.0 when unknown */
  int has_tag;              /* 1 when the input ends with a tag that has text */
  char title[31];           /* the tag's fields, byte for byte, each ending in a zero byte */
  char artist[31];
  char album[31];
  char year[5];
  char comment[31];
  int track;                /* the tag's track number, -1 for none */
  const char *genre;        /* the genre's name, "???" for an unknown one, NULL without a tag */
  unsigned char reserved[64]; /* room for what later versions add; zero */
} zrq_info;

/* Options, the command line's switches with the same meaning and defaults. */
enum {
  ZRQ_OPT_SCALE = 1,  /* extra gain ("--scale"), default 1.0; a finite number in single precision */
  ZRQ_OPT_CLIP = 2,   /* 1: lower the gain by the SV7 peak level where it would clip ("--clip"); default 0 */
  ZRQ_OPT_BITS = 3,   /* output word length 1 to 32 ("--bits"), default 24 */
  ZRQ_OPT_DITHER = 4, /* dither factor ("--dither"), a finite number in single precision; negative, the
                         default, chooses it from the word length */
  ZRQ_OPT_SHAPE = 5   /* 1: noise shaping ("--shape"); default 0 */
};

/* Opening. A header that cannot be decoded gives NULL and the reason in
 * *error (which may be NULL); on success *error is 0. */
ZRQ_API zrq_decoder *zrq_open_file(const char *path, int *error);
/* The data must stay valid until zrq_close; they are not copied. */
ZRQ_API zrq_decoder *zrq_open_memory(const void *data, size_t size, int *error);
/* The stream starts at the source's current position. */
ZRQ_API zrq_decoder *zrq_open_callbacks(const zrq_io *io, void *user, int *error);

/*
 * Push decoding: a decoder with no input yet, which the caller feeds the
 * stream in pieces of any size as they arrive (from a network, a player's
 * pipeline, a browser's fetch), and then marks the end.
 *
 * zrq_feed copies the bytes; it returns ZRQ_ENOMEM when it cannot hold them
 * (the decoder stays as it was), ZRQ_EINVAL after zrq_feed_end, and once the
 * header has been rejected that verdict (ZRQ_EFORMAT or ZRQ_EHEADER), so the
 * caller can stop feeding input that is no ZRQ stream. zrq_get_info, reads
 * and forward seeks return ZRQ_EAGAIN where they need more input than has
 * arrived and the end has not been marked: zrq_get_info until the header is
 * in, a read only when it could deliver nothing, a seek until it reaches its
 * target (the next read or seek goes on towards it). Frames are decoded as
 * soon as the decoder holds input beyond the longest a frame can be, the rest
 * once the end is marked; after zrq_feed_end everything behaves as for
 * zrq_open_memory on the same bytes. The words are those of zrq_open_memory
 * on the same bytes, however the stream is cut into pieces.
 *
 * As for a source without seek: the info has no tag, length is a bound
 * (length_exact 0), and seeks go forward only. Memory: what has been fed and
 * not yet decoded, beyond a 64 KiB ring; read as you feed and it stays small.
 * A second zrq_feed_end does nothing; both functions return ZRQ_EINVAL for a
 * decoder opened any other way.
 */
ZRQ_API zrq_decoder *zrq_open_feed(int *error);
ZRQ_API int zrq_feed(zrq_decoder *decoder, const void *data, size_t size);
ZRQ_API int zrq_feed_end(zrq_decoder *decoder);

ZRQ_API void zrq_close(zrq_decoder *decoder);

/* The stream's facts; a fed decoder gives ZRQ_EAGAIN until its header is in
 * and the header's verdict if it was rejected. */
ZRQ_API int zrq_get_info(const zrq_decoder *decoder, zrq_info *info);

/* Before the first read or seek. */
ZRQ_API int zrq_set_option(zrq_decoder *decoder, int option, double value);

/*
 * Up to `frames` sample frames, left and right words interleaved. Returns the
 * frames delivered, 0 at the end, and after the last good frame of a broken or
 * truncated stream (or a failed read) its negative error code, again on every
 * later call. The words are 32-bit, their low bits cleared below the output
 * word length, except that a saturated positive word is 0x7FFFFFFF.
 */
ZRQ_API long zrq_read_s32(zrq_decoder *decoder, int32_t *interleaved, size_t frames);
/* The same words divided by 2^31 and rounded to float: full scale is -1.0 to 1.0. */
ZRQ_API long zrq_read_float(zrq_decoder *decoder, float *interleaved, size_t frames);

/*
 * Makes the next read start at sample frame `frame` (0 is the first). What
 * follows equals a whole decode from that frame on, sample for sample (with
 * noise shaping the signal does, its noise does not). A frame at or beyond
 * the end leaves nothing to read. Without a seek callback only forward seeks
 * work: the frames in between are decoded and dropped.
 */
ZRQ_API int zrq_seek(zrq_decoder *decoder, uint64_t frame);
/* The sample frame the next read starts at. */
ZRQ_API uint64_t zrq_tell(const zrq_decoder *decoder);

ZRQ_API const char *zrq_strerror(int error);
/* The library's version, as "1.2.3". */
ZRQ_API const char *zrq_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORVEX_H */
