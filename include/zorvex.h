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
#define ZORVEX_VERSION_MINOR 3
#define ZORVEX_VERSION_PATCH 0
#define ZORVEX_VERSION_STRING "0.3.0"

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

/*
 * What the stream's header and tag say.
 *
 * length, in sample frames, is what a whole decode yields, which the command
 * line writes. Its meaning goes with length_exact:
 * - 1 after an open of a source that can seek (without ZRQ_OPEN_BOUND_ONLY)
 *   or zrq_find_length: the length the frames' length fields give (after
 *   the first frames' check). That is exact for every stream whose frames
 *   are intact, also for one cut short (where the fields run beyond the
 *   input); damage inside a later frame shows only when it is decoded.
 * - 0 (a source without seek, a fed decoder, ZRQ_OPEN_BOUND_ONLY): an upper
 *   bound from the header, for SV4 and SV5 what it promises, for SV6 and
 *   SV7 whole frames.
 * In a source that can seek, once a decode has reached the stream's end, or
 * a frame that ends it with ZRQ_EBROKEN or ZRQ_ETRUNCATED (at the same
 * sample frame whatever was known before), length is what the decode really
 * yields and length_exact is 1. (A failed read, ZRQ_EREAD, changes nothing;
 * a source without seek and a fed decoder keep the bound.)
 */
typedef struct zrq_info {
  int stream_version;       /* 4, 5, 6 or 7 */
  uint32_t frame_count;     /* frames of 1152 samples per channel */
  uint64_t length;          /* sample frames a whole decode yields (see above) */
  int length_exact;         /* 0: length is an upper bound */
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

/*
 * Opening. A header that cannot be decoded gives NULL and the reason in
 * *error (which may be NULL); on success *error is 0.
 *
 * An open reads the header and the tag, and where the source can seek (a
 * file, memory, callbacks with seek) it finds the stream's length from the
 * length field in front of every frame, hopping from one to the next after
 * a check of the first four frames (they are parsed as a decode parses
 * them, so that bytes that merely look like a header give what they decode
 * to): from memory it reads nothing more, from a file it looks at the fields
 * in a view the system maps (no copy of the file), from callbacks it reads
 * the stream once. Only SV4 to SV6 streams with blocks of several frames
 * per length field have all their frames parsed for it.
 */
ZRQ_API zrq_decoder *zrq_open_file(const char *path, int *error);
/* The data must stay valid until zrq_close; they are not copied. */
ZRQ_API zrq_decoder *zrq_open_memory(const void *data, size_t size, int *error);
/* The stream starts at the source's current position. */
ZRQ_API zrq_decoder *zrq_open_callbacks(const zrq_io *io, void *user, int *error);

/* Flags of the _ex opens. */
enum {
  /* The length is only the header's bound (length_exact 0): the open reads
   * the header and the tag and nothing else, whatever the stream's length.
   * zrq_find_length finds the exact one when it is wanted. */
  ZRQ_OPEN_BOUND_ONLY = 1
};
/* The opens above with flags (0: the same as they); an unknown flag gives
 * ZRQ_EINVAL. */
ZRQ_API zrq_decoder *zrq_open_file_ex(const char *path, unsigned flags, int *error);
ZRQ_API zrq_decoder *zrq_open_memory_ex(const void *data, size_t size, unsigned flags, int *error);
ZRQ_API zrq_decoder *zrq_open_callbacks_ex(const zrq_io *io, void *user, unsigned flags, int *error);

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

/* Finds the exact length where zrq_info has a bound (ZRQ_OPEN_BOUND_ONLY),
 * as the open does by default, at any time: zrq_get_info gives it from then
 * on, and reading goes on where it was. ZRQ_OK at once where the length is
 * exact already; ZRQ_ESEEK for a source without seek and a fed decoder,
 * which cannot look ahead; ZRQ_EREAD when reading the stream failed. */
ZRQ_API int zrq_find_length(zrq_decoder *decoder);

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
 * follows equals a whole decode from that frame on, word for word, dither
 * and noise shaping included. A frame at or beyond the end leaves nothing
 * to read. Without a seek callback only forward seeks work: the frames in
 * between are decoded and dropped.
 *
 * With a seek callback a seek starts from the nearest of the decoder's
 * checkpoints, one before every 64th frame (1.5 s), and within those
 * recorded so far it costs a few frames of decoding wherever it goes. The
 * first seek makes the index; checkpoints are recorded as seeks and reads
 * pass them, 152 KiB per hour of audio (728 KiB with noise shaping, whose
 * filter state is kept as well). A decoder that never seeks has none. A
 * seek beyond the recorded checkpoints parses the frames on its way with
 * every check of a decode (without decoding their audio), less than half
 * what decoding them costs, and records their checkpoints; so a seek to the
 * end once makes every later seek as quick. With noise shaping, whose state
 * is known only to a decode that has quantized every sample before, such a
 * seek decodes those frames instead, from the last checkpoint with that
 * state (the first seek after the open: from the start).
 *
 * Damage: a seek meets the damage a decode from the start would meet before
 * its target, and then reads nothing but that decode's error (ZRQ_EBROKEN,
 * ZRQ_ETRUNCATED); zrq_get_info then has the length of the good frames.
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
