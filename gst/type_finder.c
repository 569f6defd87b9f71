// SPDX-License-Identifier: BSD-3-Clause
/*
 * Which bytes are a ZRQ stream.
 *
 * An SV7 stream begins with the bytes "ZRQ" and the version byte 7: that is
 * certain. SV4 to SV6 streams have no magic; their first 32-bit word packs
 * bitrate, stereo flags, a 10-bit version, the band limit and the block size,
 * then come the frame count and the first frame-length field. A header whose
 * fields are plausible is still common in other data (one file in a few
 * thousand has a version field of 4 to 6), so the stream is decoded from the
 * bytes at hand with the library: each block of frames ends with a check of
 * its last frame's size against its length field, 20 bits that other data
 * match by chance once in a million. Two checks passed make the stream
 * nearly certain, one likely; none (or a broken frame before them) claims
 * nothing. (A file that ends in a tag is claimed with certainty by the ID3v1
 * finder all the same; the tag demuxer then hands the rest to this finder,
 * and its tags to the decoder.)
 */
#include "type_finder.h"

#include <zorvex.h>

/* No frame the syntax can express comes near 2^16 bits: even 32 bands of
 * 16-bit samples in both channels with every side field at its longest stay
 * below 40000. */
#define MAX_FRAME_BITS 65536u
/* How much of the stream is decoded to see the checks: enough for two
 * blocks of 63 frames at 256 kbit/s, and cheap next to the decode itself. */
#define MAX_PEEK (256u * 1024u)
#define MIN_PEEK 16u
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

/* The longest prefix of the input that can be peeked, up to MAX_PEEK: the
 * whole of a short file, otherwise halving the size until the bytes are
 * there (a type finder in push mode sees only what has arrived). */
static const guint8 *peek_prefix(GstTypeFind *tf, guint64 size, guint *peeked) {
  guint want = size > 0 && size < MAX_PEEK ? (guint)size : MAX_PEEK;
  while (want >= MIN_PEEK) {
    const guint8 *data = gst_type_find_peek(tf, 0, want);
    if (data) {
      *peeked = want;
      return data;
    }
    want /= 2;
  }
  return NULL;
}

/* How many block checks the decode of these bytes passes, up to two. */
static guint passed_checks(const OldHeader *h, const guint8 *data, guint size) {
  int error = 0;
  zrq_decoder *decoder = zrq_open_memory(data, size, &error);
  if (!decoder) return 0;

  /* The samples of frame f go out only after f was parsed and, if it ends a
   * block, checked; its first output sample is f * 1152 - 481. */
  const guint64 wanted = (2 * (guint64)h->block_size - 1) * SAMPLES_PER_FRAME - (DECODER_DELAY - 1);
  int32_t *words = g_malloc(2 * sizeof(int32_t) * 4096);
  guint64 delivered = 0;
  long n = 0;
  while (delivered < wanted) {
    guint64 ask = wanted - delivered;
    if (ask > 4096) ask = 4096;
    n = zrq_read_s32(decoder, words, (size_t)ask);
    if (n <= 0) break;
    delivered += (guint64)n;
  }
  g_free(words);
  zrq_close(decoder);

  guint64 parsed = 0;
  if (n == 0 && delivered < wanted) {
    parsed = h->frame_count; /* the whole stream, cleanly */
  } else if (delivered > 0) {
    parsed = (delivered + DECODER_DELAY - 1) / SAMPLES_PER_FRAME + 1;
    if (parsed > h->frame_count) parsed = h->frame_count;
  }
  /* SV4 and SV5 decoders let the last frame differ from its length field. */
  if (h->version < 6 && parsed == h->frame_count) parsed--;
  const guint64 checks = parsed / h->block_size;
  return checks > 2 ? 2 : (guint)checks;
}

static void find_zrq(GstTypeFind *tf, gpointer user_data) {
  (void)user_data;
  const guint8 *head = gst_type_find_peek(tf, 0, 12);
  if (!head) return;
  if (head[0] == 'Z' && head[1] == 'R' && head[2] == 'Q') {
    if (head[3] == 7)
      gst_type_find_suggest_simple(tf, GST_TYPE_FIND_MAXIMUM, "audio/x-zrq", "streamversion", G_TYPE_INT, 7, NULL);
    return;
  }

  OldHeader h;
  const guint64 size = gst_type_find_get_length(tf);
  if (!parse_old_header(head, &h) || !fits_in_size(&h, size)) return;
  guint peeked = 0;
  const guint8 *data = peek_prefix(tf, size, &peeked);
  if (!data) return;
  const guint checks = passed_checks(&h, data, peeked);
  if (checks == 0) return;
  gst_type_find_suggest_simple(tf, checks >= 2 ? GST_TYPE_FIND_NEARLY_CERTAIN : GST_TYPE_FIND_LIKELY, "audio/x-zrq",
                               "streamversion", G_TYPE_INT, (gint)h.version, NULL);
}

gboolean zrq_type_finder_register(GstPlugin *plugin) {
  GstCaps *caps = gst_caps_new_empty_simple("audio/x-zrq");
  const gboolean ok =
      gst_type_find_register(plugin, ZRQ_TYPE_FINDER_NAME, GST_RANK_SECONDARY, find_zrq, "zrq", caps, NULL, NULL);
  gst_caps_unref(caps);
  return ok;
}
