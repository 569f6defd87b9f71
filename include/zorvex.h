// SPDX-License-Identifier: BSD-3-Clause
/**
 * @file zorvex.h
 * @brief libzorvex: decoding ZRQ compressed audio (stream versions 4 to 7)
 * into 44100 Hz stereo PCM.
 *
 * A decoder is opened on a file, on bytes in memory or on read/seek
 * callbacks; it reads the stream's header and trailing tag at once, then
 * hands out interleaved sample frames (left, right) in any amount the caller
 * asks for. The words are exactly those the zorvex command line writes for
 * the same stream and options; zrq_seek() goes to any sample frame. A decoder
 * can also be fed its input in pieces as they arrive (zrq_open_feed()), for
 * callers that cannot wait inside a read callback.
 *
 * Everything the command line tells about a stream is here as data: the
 * header's facts and the tag's texts (zrq_get_info()), what ended a stream
 * early (zrq_last_error(), with the command line's text for it), the words
 * that had to be clipped (zrq_clipped_words()) and the kernels the
 * processor runs (zrq_kernel_name()).
 *
 * Decoders are independent: any number may be open at once, each used by one
 * thread at a time. Nothing is allocated while decoding; bad input never
 * makes the library read out of bounds, it ends the stream with an error.
 *
 * Every function that returns int gives 0 (#ZRQ_OK) on success and a
 * negative ZRQ_E... code otherwise; zrq_strerror() tells what a code means.
 *
 * The header needs C99 or C++11 (the callbacks of zrq_io use long long).
 */
#ifndef ZORVEX_H
#define ZORVEX_H

/* The version of this header, and of the library built with it. A program
 * may run with another build of the library: zrq_version() says which. */
/** The major version of this header. */
#define ZORVEX_VERSION_MAJOR 0
/** The minor version of this header. */
#define ZORVEX_VERSION_MINOR 3
/** The patch level of this header. */
#define ZORVEX_VERSION_PATCH 0
/** The three as text, as zrq_version() gives them. */
#define ZORVEX_VERSION_STRING "0.3.0"

#include <stddef.h>
#include <stdint.h>

/** @def ZRQ_API
 * Marks the library's functions: exported from the shared library (on
 * Windows imported from zorvex.dll, unless ZORVEX_STATIC says that the
 * static library is linked). */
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

/** A decoder: one stream, its options and where reading stands. */
typedef struct zrq_decoder zrq_decoder;

/** Error codes. */
enum {
  ZRQ_OK = 0,          /**< no error */
  ZRQ_EINVAL = -1,     /**< an argument is out of range (null pointer, unknown option, bad value) */
  ZRQ_ENOMEM = -2,     /**< no memory for the decoder */
  ZRQ_EOPEN = -3,      /**< the file cannot be opened (errno tells why; EISDIR for a directory) */
  ZRQ_EREAD = -4,      /**< reading the input failed */
  ZRQ_EFORMAT = -5,    /**< not a ZRQ stream of version 4 to 7 */
  ZRQ_EHEADER = -6,    /**< the stream header holds a value no stream can be decoded with */
  ZRQ_EBROKEN = -7,    /**< a frame of the stream is damaged; what came before it was delivered */
  ZRQ_ETRUNCATED = -8, /**< the input ends inside the stream; what came before was delivered */
  ZRQ_ESEEK = -9,      /**< the input cannot go back there (a source without seek) */
  ZRQ_ESTATE = -10,    /**< options are set before the first read or seek */
  ZRQ_EAGAIN = -11     /**< a fed decoder needs more input: feed it and call again */
};

/**
 * Callbacks for a source of bytes. Without seek there is no trailing tag,
 * no average bitrate and no seeking backwards.
 */
typedef struct zrq_io {
  /** Stores up to n bytes at buf and returns how many (fewer is fine), 0 at
   * the end and a negative value on an error. */
  long (*read)(void *user, void *buf, size_t n);
  /** May be NULL (a pipe): moves to offset from whence (SEEK_SET, SEEK_CUR,
   * SEEK_END) and returns the new position or a negative value. */
  long long (*seek)(void *user, long long offset, int whence);
} zrq_io;

/**
 * What the stream's header and tag say.
 *
 * length, in sample frames, is what a whole decode yields, which the command
 * line writes. Its meaning goes with length_exact:
 * - 1 after an open of a source that can seek (without #ZRQ_OPEN_BOUND_ONLY)
 *   or zrq_find_length(): the length the frames' length fields give (after
 *   the first frames' check). That is exact for every stream whose frames
 *   are intact, also for one cut short (where the fields run beyond the
 *   input); damage inside a later frame shows only when it is decoded.
 * - 0 (a source without seek, a fed decoder, #ZRQ_OPEN_BOUND_ONLY): an upper
 *   bound from the header, for SV4 and SV5 what it promises, for SV6 and
 *   SV7 whole frames.
 * In a source that can seek, once a decode has reached the stream's end, or
 * a frame that ends it with #ZRQ_EBROKEN or #ZRQ_ETRUNCATED (at the same
 * sample frame whatever was known before), length is what the decode really
 * yields and length_exact is 1. (A failed read, #ZRQ_EREAD, changes nothing;
 * a source without seek and a fed decoder keep the bound.)
 *
 * Texts: the pointers stay valid until zrq_close(). The tag's texts come
 * twice: as the tag holds them (title ... comment, the bytes of the file)
 * and as UTF-8 (title_utf8 ... comment_utf8), which is what a program shows:
 * the bytes up to the first zero byte, without the blanks that pad them,
 * each taken as the Latin-1 character of its value.
 *
 * Programs built against version 0.2 of this header know the structure up
 * to genre_label, under the names profile_name and genre, with the texts the
 * command line's console shows; they read the same there now. The fields
 * after genre_label took the place of 0.2's reserved room, which keeps the
 * structure's size.
 */
typedef struct zrq_info {
  int stream_version;        /**< 4, 5, 6 or 7 */
  uint32_t frame_count;      /**< frames of 1152 samples per channel */
  uint64_t length;           /**< sample frames a whole decode yields (see above) */
  int length_exact;          /**< 0: length is an upper bound */
  int sample_rate;           /**< always 44100 */
  int channels;              /**< always 2 */
  double bitrate_kbps;       /**< as the command line's stream line shows it */
  int profile;               /**< the header's profile index, -1 for none */
  const char *profile_label; /**< the console's form of the profile: "'Standard'" and so on, "n.a." for none */
  int intensity_stereo;      /**< 1 when the stream codes bands as intensity stereo */
  int mid_side;              /**< 1 when the frames carry mid/side bits */
  int max_band;              /**< the highest band the frames code, 0 to 31 */
  int peak_level;            /**< the peak level of an SV7 header (0 to 65535); 0 for SV4 to SV6 */
  double clip_factor;        /**< the gain that keeps that peak below full scale; 0.0 when unknown */
  int has_tag;               /**< 1 when the input ends with a tag that has text */
  char title[31];            /**< the tag's title, byte for byte, ending in a zero byte */
  char artist[31];           /**< the tag's artist, byte for byte */
  char album[31];            /**< the tag's album, byte for byte */
  char year[5];              /**< the tag's year, byte for byte */
  char comment[31];          /**< the tag's comment, byte for byte */
  int track;                 /**< the tag's track number, -1 for none */
  const char *genre_label;   /**< the console's form of the genre: its name, "???" for an unknown one; NULL without a tag */
  /* Since 0.3. */
  const char *profile_name;  /**< the profile's name ("Standard"), NULL for none */
  const char *genre;         /**< the genre's name, NULL for a genre byte of no known genre and without a tag */
  const char *title_utf8;    /**< the title as text in UTF-8; NULL without a tag */
  const char *artist_utf8;   /**< the artist as text in UTF-8; NULL without a tag */
  const char *album_utf8;    /**< the album as text in UTF-8; NULL without a tag */
  const char *year_utf8;     /**< the year as text in UTF-8; NULL without a tag */
  const char *comment_utf8;  /**< the comment as text in UTF-8; NULL without a tag */
  int genre_index;           /**< the tag's genre byte (0 to 255, known or not), -1 without a tag */
  /** Room for what later versions add; zero. */
  unsigned char reserved[64 - 7 * sizeof(const char *) - sizeof(int)];
} zrq_info;

/**
 * What ended a stream early or refused it, as zrq_last_error() tells it:
 * the facts the command line's message is made of, and that message.
 */
typedef struct zrq_error_detail {
  int error;             /**< the error code, #ZRQ_OK when there is none */
  int version;           /**< the stream version the header gives (also a refused one); 0 where none was read */
  int max_band;          /**< the header's highest band (a refused one for #ZRQ_EHEADER) */
  uint32_t frame_count;  /**< the frames the header names; 0 where no header was accepted */
  /** #ZRQ_EBROKEN, #ZRQ_ETRUNCATED, #ZRQ_EREAD: the stream frame (from 0) in
   * which the decode ended; frame_count where the input ends after the last
   * frame, inside the count of its samples. */
  uint32_t frame;
  uint32_t decoded_size; /**< #ZRQ_EBROKEN: the size in bits the frame was decoded with */
  uint32_t stored_size;  /**< #ZRQ_EBROKEN: the size in bits its length field gives */
  /** #ZRQ_EBROKEN, #ZRQ_ETRUNCATED, #ZRQ_EREAD: the sample frame where the
   * good samples end, which is what a decode from the stream's start
   * delivers before the error. */
  uint64_t good_length;
  /** The command line's text for it, without the program's name:
   * "broken frame 3/8 (decoded size=3775, size in stream=3776)",
   * "stream truncated in frame 5/8",
   * "Invalid Bitstream or unknown StreamVersion (6)", and so on; for errors
   * that are not the stream's, zrq_strerror()'s text. */
  char message[160];
  unsigned char reserved[32]; /**< room for what later versions add; zero */
} zrq_error_detail;

/** Options, the command line's switches with the same meaning and defaults. */
enum {
  ZRQ_OPT_SCALE = 1,  /**< extra gain ("--scale"), default 1.0; a finite number in single precision */
  ZRQ_OPT_CLIP = 2,   /**< 1: lower the gain by the SV7 peak level where it would clip ("--clip"); default 0 */
  ZRQ_OPT_BITS = 3,   /**< output word length 1 to 32 ("--bits"), default 24 */
  ZRQ_OPT_DITHER = 4, /**< dither factor ("--dither"), a finite number in single precision; negative, the
                           default, chooses it from the word length */
  ZRQ_OPT_SHAPE = 5   /**< 1: noise shaping ("--shape"); default 0 */
};

/**
 * Opens a decoder on a file.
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
 *
 * @param path the file's name, in UTF-8 on every system.
 * @param error receives 0, or why the open failed; may be NULL.
 * @return the decoder; NULL when the file cannot be opened (#ZRQ_EOPEN, errno
 *   says why, EISDIR for a directory), holds no stream this library decodes
 *   (#ZRQ_EFORMAT, #ZRQ_EHEADER), cannot be read (#ZRQ_EREAD) or there is no
 *   memory (#ZRQ_ENOMEM); zrq_last_error(NULL, ...) then tells more.
 */
ZRQ_API zrq_decoder *zrq_open_file(const char *path, int *error);
/**
 * Opens a decoder on bytes in memory, which must stay valid until
 * zrq_close(); they are not copied.
 * @return the decoder, or NULL as for zrq_open_file() (#ZRQ_EINVAL for NULL
 *   data of a size other than 0).
 */
ZRQ_API zrq_decoder *zrq_open_memory(const void *data, size_t size, int *error);
/**
 * Opens a decoder on callbacks; the stream starts at the source's current
 * position. The callbacks and user are used until zrq_close().
 * @return the decoder, or NULL as for zrq_open_file() (#ZRQ_EINVAL without
 *   a read callback).
 */
ZRQ_API zrq_decoder *zrq_open_callbacks(const zrq_io *io, void *user, int *error);

/** Flags of the _ex opens. */
enum {
  /** The length is only the header's bound (length_exact 0): the open reads
   * the header and the tag and nothing else, whatever the stream's length.
   * zrq_find_length() finds the exact one when it is wanted. */
  ZRQ_OPEN_BOUND_ONLY = 1
};
/** zrq_open_file() with flags (0: the same).
 * @return as zrq_open_file(); NULL with #ZRQ_EINVAL for an unknown flag. */
ZRQ_API zrq_decoder *zrq_open_file_ex(const char *path, unsigned flags, int *error);
/** zrq_open_memory() with flags (0: the same).
 * @return as zrq_open_memory(); NULL with #ZRQ_EINVAL for an unknown flag. */
ZRQ_API zrq_decoder *zrq_open_memory_ex(const void *data, size_t size, unsigned flags, int *error);
/** zrq_open_callbacks() with flags (0: the same).
 * @return as zrq_open_callbacks(); NULL with #ZRQ_EINVAL for an unknown flag. */
ZRQ_API zrq_decoder *zrq_open_callbacks_ex(const zrq_io *io, void *user, unsigned flags, int *error);

/**
 * Push decoding: a decoder with no input yet, which the caller feeds the
 * stream in pieces of any size as they arrive (from a network, a player's
 * pipeline, a browser's fetch), and then marks the end.
 *
 * zrq_get_info(), reads and forward seeks return #ZRQ_EAGAIN where they
 * need more input than has arrived and the end has not been marked:
 * zrq_get_info() until the header is in, a read only when it could deliver
 * nothing, a seek until it reaches its target (the next read or seek goes on
 * towards it). Frames are decoded as soon as the decoder holds input beyond
 * the longest a frame can be, the rest once the end is marked; after
 * zrq_feed_end() everything behaves as for zrq_open_memory() on the same
 * bytes. The words are those of zrq_open_memory() on the same bytes,
 * however the stream is cut into pieces.
 *
 * As for a source without seek: the info has no tag, length is a bound
 * (length_exact 0), and seeks go forward only. Memory: what has been fed and
 * not yet decoded, beyond a 64 KiB ring; read as you feed and it stays small.
 *
 * @return the decoder, or NULL with #ZRQ_ENOMEM in *error (which may be NULL).
 */
ZRQ_API zrq_decoder *zrq_open_feed(int *error);
/**
 * Gives a fed decoder the next piece of its input; the bytes are copied.
 * @return #ZRQ_OK; #ZRQ_ENOMEM when it cannot hold them (the decoder stays as
 *   it was); #ZRQ_EINVAL after zrq_feed_end() and for a decoder opened any
 *   other way; once the header has been refused that verdict (#ZRQ_EFORMAT
 *   or #ZRQ_EHEADER), so the caller can stop feeding input that is no ZRQ
 *   stream.
 */
ZRQ_API int zrq_feed(zrq_decoder *decoder, const void *data, size_t size);
/**
 * Marks the end of a fed decoder's input. A second call does nothing.
 * @return #ZRQ_OK, the header's verdict where it was refused (also when it
 *   is the end that shows the input too short for a header: #ZRQ_EFORMAT),
 *   #ZRQ_EINVAL for a decoder opened any other way.
 */
ZRQ_API int zrq_feed_end(zrq_decoder *decoder);

/** Closes the decoder and frees it (a file it opened is closed); NULL does
 * nothing. */
ZRQ_API void zrq_close(zrq_decoder *decoder);

/**
 * The stream's facts (see zrq_info).
 * @return #ZRQ_OK; #ZRQ_EINVAL for a NULL argument; for a fed decoder
 *   #ZRQ_EAGAIN until its header is in and the header's verdict if it was
 *   refused.
 */
ZRQ_API int zrq_get_info(const zrq_decoder *decoder, zrq_info *info);

/**
 * Finds the exact length where zrq_info has a bound (#ZRQ_OPEN_BOUND_ONLY),
 * as the open does by default, at any time: zrq_get_info() gives it from
 * then on, and reading goes on where it was.
 * @return #ZRQ_OK, at once where the length is exact already; #ZRQ_ESEEK for
 *   a source without seek and a fed decoder, which cannot look ahead;
 *   #ZRQ_EREAD when reading the stream failed; #ZRQ_EINVAL for NULL.
 */
ZRQ_API int zrq_find_length(zrq_decoder *decoder);

/**
 * Sets an option (ZRQ_OPT_...) before the first read or seek.
 * @return #ZRQ_OK; #ZRQ_EINVAL for an unknown option or a value it cannot
 *   take; #ZRQ_ESTATE after the first read or seek.
 */
ZRQ_API int zrq_set_option(zrq_decoder *decoder, int option, double value);

/**
 * Reads up to `frames` sample frames, left and right words interleaved. The
 * words are 32-bit, their low bits cleared below the output word length,
 * except that a saturated positive word is 0x7FFFFFFF.
 * @return the frames delivered (fewer than asked for only at the end, or
 *   where a fed decoder needs more input); 0 at the end; after the last good
 *   frame of a broken or truncated stream (or a failed read) its negative
 *   error code, again on every later call, and zrq_last_error() tells where;
 *   #ZRQ_EAGAIN where a fed decoder could deliver nothing; #ZRQ_EINVAL for
 *   NULL arguments.
 */
ZRQ_API long zrq_read_s32(zrq_decoder *decoder, int32_t *interleaved, size_t frames);
/**
 * The same words as zrq_read_s32() divided by 2^31 and rounded to float:
 * full scale is -1.0 to 1.0.
 * @return as zrq_read_s32().
 */
ZRQ_API long zrq_read_float(zrq_decoder *decoder, float *interleaved, size_t frames);

/**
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
 * its target, and then reads nothing but that decode's error (#ZRQ_EBROKEN,
 * #ZRQ_ETRUNCATED); zrq_get_info() then has the length of the good frames.
 *
 * @return #ZRQ_OK (also where the seek met damage: the reads tell it);
 *   #ZRQ_ESEEK backwards without a seek callback, or where the source's
 *   seek failed; #ZRQ_ENOMEM where the index cannot be made; #ZRQ_EAGAIN
 *   where a fed decoder needs more input to get there; #ZRQ_EINVAL for NULL.
 */
ZRQ_API int zrq_seek(zrq_decoder *decoder, uint64_t frame);
/** @return the sample frame the next read starts at; 0 for NULL. */
ZRQ_API uint64_t zrq_tell(const zrq_decoder *decoder);

/**
 * What ended the decoder's stream early or refused it, with the facts the
 * command line shows for it.
 *
 * For an open decoder: the error its reads return from now on, once a read
 * or a seek has met it (#ZRQ_EBROKEN, #ZRQ_ETRUNCATED, #ZRQ_EREAD), and a fed
 * decoder's refused header (#ZRQ_EFORMAT, #ZRQ_EHEADER); #ZRQ_OK while the
 * stream goes on (a seek back before the damage clears it until the damage
 * is met again). With decoder NULL: why the calling thread's last open that
 * gave NULL failed (#ZRQ_EFORMAT with the version it found, #ZRQ_EHEADER,
 * #ZRQ_EOPEN, ...), #ZRQ_OK where none has failed.
 *
 * @param decoder the decoder, or NULL for the calling thread's last open.
 * @param detail receives the facts; may be NULL.
 * @return the error code, as detail->error.
 */
ZRQ_API int zrq_last_error(const zrq_decoder *decoder, zrq_error_detail *detail);

/**
 * @return the words (left and right counted apart) among the sample frames
 *   the reads have delivered since the open that the output quantizer had
 *   to hold at full scale: distortion that a lower --scale (#ZRQ_OPT_SCALE)
 *   or clipping prevention (#ZRQ_OPT_CLIP) avoids; 0 for NULL.
 */
ZRQ_API uint64_t zrq_clipped_words(const zrq_decoder *decoder);

/**
 * @return the text of an error code ("a frame of the stream is damaged"),
 *   "unknown error" for a number that is none; never NULL.
 */
ZRQ_API const char *zrq_strerror(int error);
/** @return the library's version, as "1.2.3". */
ZRQ_API const char *zrq_version(void);
/**
 * @return the set of kernels every decoder of this process decodes with,
 *   the fastest this build has that the processor runs: "plain" (the
 *   portable code, everywhere), or an instruction set's, such as "sse2",
 *   "avx2", "avx2-fma" on x86, "neon" on aarch64; the words are the same
 *   with all of them.
 */
ZRQ_API const char *zrq_kernel_name(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORVEX_H */
