// SPDX-License-Identifier: BSD-3-Clause
/*
 * Which bytes are a ZRQ stream, judged by their content alone.
 *
 * An SV7 stream begins with the bytes "ZRQ" and the version byte 7: that is
 * certain. SV4 to SV6 streams have no magic; their first 32-bit word packs
 * bitrate, stereo flags, a 10-bit version, the band limit and the block size,
 * then come the frame count and the first frame-length field. A header whose
 * fields are plausible is still common in other data (one file in a few
 * thousand has a version field of 4 to 6), so the bytes are decoded with the
 * library, which gives two kinds of evidence:
 *
 * - Each block of frames ends with a check of its last frame's size against
 *   its length field, 20 bits that other data match by chance once in a
 *   million. Two checks passed make the stream nearly certain, one likely.
 * - A stream that is at hand whole (a short file, or everything a pipe has
 *   given) must decode cleanly and end where the data end: its frame count,
 *   the frames' own sizes and the file's size must agree to the 32-bit word.
 *   That holds for every stream, also for one whose frames all lie in one
 *   block that never reaches its check (fewer frames than the block size),
 *   or whose only check is on the last frame of an SV4 or SV5 stream, which
 *   the decoder lets differ from its length field.
 *
 * A file may end in the format's 128-byte tag; the audio data end before it.
 * The ID3 finders claim such a file too, and the tag demuxer then hands the
 * bytes before the tag to the finders again, which this one sees as a stream
 * without a tag. The extension "zrq" only orders the finders; it never makes
 * a claim.
 */
#include "type_finder.h"

#include <string.h>
#include <zorvex.h>

/* No frame the syntax can express comes near 2^16 bits: even 32 bands of
 * 16-bit samples in both channels with every side field at its longest stay
 * below 40000. */
#define MAX_FRAME_BITS 65536u
/* A file up to this size is read and decoded whole. Every stream of up to 63
 * frames fits (63 frames of at most 8 KiB), which covers every stream whose
 * frames may lie in a single block. */
#define MAX_WHOLE (1024u * 1024u)
/* Of a longer stream, the first bytes: enough for two blocks of 63 frames at
 * 256 kbit/s, and cheap next to the decode itself. */
#define MAX_PREFIX (256u * 1024u)
#define HEADER_BYTES 12u
#define TAG_BYTES 128u
#define SAMPLES_PER_FRAME 1152u
#define DECODER_DELAY 481u

static guint32 le32(const guint8 *p) {
  return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
}

/* The SV4 to SV6 header fields of the first 12 bytes. */
typedef struct {
  guint version;
  guint block_size;
  guint32 frame_count;
  guint header_bits;
  guint32 first_length; /* the first frame-length field */
} OldHeader;

/* The stream is read as 32-bit little-endian words, each from its most
 * significant bit down. */
static gboolean parse_old_header(const guint8 *data, OldHeader *h) {
  const guint32 w0 = le32(data), w1 = le32(data + 4), w2 = le32(data + 8);
  h->version = (w0 >> 11) & 0x3FF;
  h->block_size = w0 & 0x3F;
  if (h->version < 4 || h->version > 6 || h->block_size == 0) return FALSE;
  if (h->version == 4) {
    h->frame_count = w1 >> 16;
    h->header_bits = 48;
    h->first_length = (w1 & 0xFFFF) << 4 | w2 >> 28;
  } else {
    h->frame_count = w1;
    h->header_bits = 64;
    h->first_length = w2 >> 12;
  }
  return h->frame_count != 0 && h->first_length != 0 && h->first_length <= MAX_FRAME_BITS;
}

/* Every frame takes at least one bit of class data and every block a 20-bit
 * length field, so a known file size bounds the frame count. */
static gboolean fits_in_size(const OldHeader *h, guint64 size) {
  if (size == 0) return TRUE; /* unknown */
  const guint64 bits = size * 8;
  const guint64 blocks = ((guint64)h->frame_count + h->block_size - 1) / h->block_size;
  return h->header_bits + 20 * blocks + h->frame_count <= bits && h->header_bits + 20 + h->first_length <= bits;
}

/* The bytes to judge: a file of known size up to MAX_WHOLE whole, otherwise
 * up to MAX_PREFIX from its start, or as much of that as has arrived (a
 * finder in push mode sees only what upstream has pushed so far, and the
 * peek of more than that fails: the largest peek that works is found by
 * bisection, so that no byte that has arrived is left out). */
static const guint8 *peek_bytes(GstTypeFind *tf, guint64 size, guint *peeked) {
  const guint want = size > 0 && size <= MAX_WHOLE ? (guint)size : MAX_PREFIX;
  const guint8 *data = gst_type_find_peek(tf, 0, want);
  if (data) {
    *peeked = want;
    return data;
  }
  guint have = HEADER_BYTES, lacking = want; /* have can be peeked, lacking cannot */
  while (lacking - have > 1) {
    const guint mid = have + (lacking - have) / 2;
    if (gst_type_find_peek(tf, 0, mid)) have = mid;
    else lacking = mid;
  }
  *peeked = have;
  return gst_type_find_peek(tf, 0, have);
}

/* Where the audio data of these bytes end: before a trailing tag. */
static guint audio_end(const guint8 *data, guint size) {
  if (size >= HEADER_BYTES + TAG_BYTES && memcmp(data + size - TAG_BYTES, "TAG", 3) == 0) return size - TAG_BYTES;
  return size;
}

/* A decode of the bytes as a whole stream. */
typedef struct {
  gboolean opened;
  guint64 delivered; /* sample frames a whole decode gives, up to its end or its error */
  gboolean clean;    /* it ended without an error (only when asked for) */
  gboolean cut;      /* it ended where the bytes do, inside the stream (only when asked for) */
} Decode;

static Decode decode_bytes(const guint8 *data, guint size, gboolean want_ending) {
  Decode result = {FALSE, 0, FALSE, FALSE};
  int error = 0;
  /* Opening on memory gives the length a whole decode yields, without
   * reconstruction: the first four frames are parsed with the decoder's
   * checks and the length fields lead on from there (frames in blocks of
   * several are all parsed). */
  zrq_decoder *decoder = zrq_open_memory(data, size, &error);
  if (!decoder) return result;
  zrq_info info;
  zrq_get_info(decoder, &info);
  result.opened = TRUE;
  result.delivered = info.length;
  if (want_ending) {
    /* From the last sample on: the seek parses every frame before it with
     * the decoder's checks, and the read meets the stream's end or the error
     * a whole decode ends with; it reconstructs at most the frames at the
     * end. */
    int32_t words[2];
    const long ending = zrq_seek(decoder, info.length) == 0 ? zrq_read_s32(decoder, words, 1) : ZRQ_EINVAL;
    result.clean = ending == 0;
    result.cut = ending == ZRQ_ETRUNCATED;
  }
  zrq_close(decoder);
  return result;
}

/* How many block checks the frames before the decode's end passed. The
 * samples of frame f go out once it was parsed and, if it ends a block,
 * checked: frames 0 to f give (f + 1) * 1152 - 481 sample frames. The last
 * frame of an SV4 or SV5 stream is never checked. With one frame a block,
 * the open checks only the first four frames and follows the length fields
 * of the others: the claims below need two checks at most, which those
 * four give. */
static guint64 passed_checks(const OldHeader *h, const Decode *d) {
  guint64 parsed = d->clean ? h->frame_count : (d->delivered + DECODER_DELAY) / SAMPLES_PER_FRAME;
  if (parsed > h->frame_count) parsed = h->frame_count;
  if (h->version < 6 && parsed == h->frame_count) parsed--;
  return parsed / h->block_size;
}

/* Whether the bytes hold exactly one whole stream: it decodes cleanly, and
 * without the word its last bit lies in it is cut short. */
static gboolean ends_at_end(const guint8 *data, guint end, const Decode *whole) {
  if (!whole->clean || end < HEADER_BYTES + 4) return FALSE;
  const guint shorter = (end - 1) / 4 * 4;
  const Decode cut = decode_bytes(data, shorter, TRUE);
  return cut.opened && !cut.clean;
}

/* What a pipe's first bytes may say before any block has ended: a header
 * whose every field is plausible (for SV5 and SV6 also a frame count below
 * 2^24, some 120 hours) and at least two whole frames that decode up to
 * where the bytes end. That is weak, but it outweighs the loose claims other
 * finders make on a few kilobytes of any data (picture start codes of H.263
 * turn up in them), which the type finder of a pipe takes at once. A header
 * of random bytes passes about once in ten thousand (SV4) to once in a
 * million (SV5, SV6). */
#define FIRST_FRAMES_ONLY (GST_TYPE_FIND_POSSIBLE + 10)

static gboolean first_frames_decode(const OldHeader *h, const Decode *d) {
  if (h->version > 4 && h->frame_count >= 1u << 24) return FALSE;
  return d->cut && d->delivered >= 2 * SAMPLES_PER_FRAME - DECODER_DELAY;
}

static void suggest(GstTypeFind *tf, guint probability, guint version) {
  gst_type_find_suggest_simple(tf, probability, "audio/x-zrq", "streamversion", G_TYPE_INT, (gint)version, NULL);
}

static void find_zrq(GstTypeFind *tf, gpointer user_data) {
  (void)user_data;
  const guint8 *head = gst_type_find_peek(tf, 0, HEADER_BYTES);
  if (!head) return;
  if (head[0] == 'Z' && head[1] == 'R' && head[2] == 'Q') {
    if (head[3] == 7) suggest(tf, GST_TYPE_FIND_MAXIMUM, 7);
    return;
  }

  OldHeader h;
  const guint64 size = gst_type_find_get_length(tf);
  if (!parse_old_header(head, &h) || !fits_in_size(&h, size)) return;
  guint peeked = 0;
  const guint8 *data = peek_bytes(tf, size, &peeked);
  if (!data) return;
  const guint end = audio_end(data, peeked);
  /* Of unknown size, what has arrived may be the whole stream. */
  const gboolean maybe_whole = size == 0 || peeked == size;

  const Decode decode = decode_bytes(data, end, maybe_whole);
  if (!decode.opened) return;
  const guint64 checks = passed_checks(&h, &decode);
  if (maybe_whole) {
    if (ends_at_end(data, end, &decode)) {
      suggest(tf, GST_TYPE_FIND_MAXIMUM, h.version);
      return;
    }
    if (checks == 0 && size == 0 && first_frames_decode(&h, &decode)) {
      suggest(tf, FIRST_FRAMES_ONLY, h.version);
      return;
    }
  }
  if (checks >= 2) {
    /* The ID3 finders claim every file that ends in a tag with certainty, on
     * its three letters alone; the tag is the format's own, and two checks
     * passed are as sure as that. (Behind the tag demuxer a player would see
     * raw audio and no codec.) */
    const guint8 *tag = size > 0 ? gst_type_find_peek(tf, -(gint64)TAG_BYTES, 3) : NULL;
    const gboolean tagged = end < peeked || (tag && memcmp(tag, "TAG", 3) == 0);
    suggest(tf, tagged ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_NEARLY_CERTAIN, h.version);
  } else if (checks == 1) {
    suggest(tf, GST_TYPE_FIND_LIKELY, h.version);
  }
}

gboolean zrq_type_finder_register(GstPlugin *plugin) {
  GstCaps *caps = gst_caps_new_empty_simple("audio/x-zrq");
  const gboolean ok =
      gst_type_find_register(plugin, ZRQ_TYPE_FINDER_NAME, GST_RANK_SECONDARY, find_zrq, "zrq", caps, NULL, NULL);
  gst_caps_unref(caps);
  return ok;
}
