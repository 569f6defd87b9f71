// SPDX-License-Identifier: BSD-3-Clause
/*
 * zrqdec: the element's type, properties, pads, queries and the output path
 * shared by pull and push mode (caps, events, buffers, errors).
 */
#include "zrqdec.h"

#include <gst/audio/audio.h>
#include <string.h>

#include "stream_tags.h"

/* Turns an opened ZRQ decoder into timed raw audio on a source pad that is made on first output.
   The callers drive it in a fixed order: zrqdec_start_stream once the header is known,
   zrqdec_push_samples again and again, then zrqdec_finish_segment, with zrqdec_post_library_error
   before it when the library fails. next_sample is the streaming thread's clock, from which
   timestamps, the segment position and the position query's answer are derived. Values that
   application or query threads also touch (options, length, position, pull_mode, upstream tags)
   are exchanged under the object lock. zrqdec_reset brings all of it back to the state before a
   stream. */
GST_DEBUG_CATEGORY(zrqdec_debug);
#define GST_CAT_DEFAULT zrqdec_debug

/* PROP_0 only takes up the number 0, which GObject does not accept as a property id. */
enum { PROP_0, PROP_BITS, PROP_DITHER, PROP_SHAPE, PROP_SCALE, PROP_CLIP };

/* The command line's defaults. */
#define DEFAULT_BITS 24
/* Negative means that zrqdec_set_options leaves ZRQ_OPT_DITHER unset; 0.0 is a real factor and is
   passed on. */
#define DEFAULT_DITHER -1.0
#define DEFAULT_SHAPE FALSE
#define DEFAULT_SCALE 1.0
#define DEFAULT_CLIP FALSE

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-zrq"));

/* S32 first: those are the decoder's own words.
 *
 * An always pad, as a decoder has. An autoplugger (decodebin) looks at it
 * before the element starts, finds caps that are not fixed yet (S32 or F32),
 * and links it once its caps are set: that happens in the streaming thread, with the caps
 * event, before the first buffer follows. (Pushed before the link, the first
 * buffer would be lost as not-linked; that is why the caps are negotiated
 * and sent before anything else, and why no buffer goes out before them.) */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(S32) ", " GST_AUDIO_NE(F32) " }, "
                    "rate = (int) 44100, channels = (int) 2, layout = (string) interleaved"));

/* This also defines gst_zrq_dec_parent_class, through which change_state and finalize chain up. */
G_DEFINE_TYPE(GstZrqDec, gst_zrq_dec, GST_TYPE_ELEMENT)

GstClockTime zrqdec_sample_time(guint64 sample) {
  /* Rounds down to whole nanoseconds: sample 1 lies at 22675.7 ns and gives 22675.
     zrqdec_time_sample must therefore round up: 22675 ns is 0.99997 of a sample and gives 1 again,
     where rounding down would land one sample early. */
  return gst_util_uint64_scale_int(sample, GST_SECOND, ZRQDEC_RATE);
}

/* The first sample frame at or after the time: the inverse of
 * zrqdec_sample_time for the times it gives. */
guint64 zrqdec_time_sample(GstClockTime time) { return gst_util_uint64_scale_int_ceil(time, ZRQDEC_RATE, GST_SECOND); }

void zrqdec_reset(GstZrqDec *dec) {
  if (dec->decoder) zrq_close(dec->decoder);
  dec->decoder = NULL;
  dec->stream_open = FALSE;
  memset(&dec->info, 0, sizeof dec->info);
  if (dec->tags) gst_tag_list_unref(dec->tags);
  dec->tags = NULL;
  GST_OBJECT_LOCK(dec);
  if (dec->upstream_tags) gst_tag_list_unref(dec->upstream_tags);
  dec->upstream_tags = NULL;
  dec->upstream_tags_changed = FALSE;
  GST_OBJECT_UNLOCK(dec);
  dec->use_float = FALSE;
  dec->sent_header = FALSE;
  dec->need_segment = TRUE;
  dec->discont = TRUE;
  gst_segment_init(&dec->segment, GST_FORMAT_TIME);
  dec->segment_seqnum = 0;
  dec->next_sample = 0;
  dec->stop_sample = G_MAXUINT64;
  dec->seek_pending = FALSE;
  dec->upstream_size = -1;
  zrqdec_pull_reset(dec);
  dec->fed_end = FALSE;
  dec->push_target = 0;
  GST_OBJECT_LOCK(dec);
  dec->length = G_MAXUINT64;
  dec->length_exact = FALSE;
  dec->byte_rate = 0.0;
  dec->position = 0;
  gst_segment_init(&dec->out_segment, GST_FORMAT_TIME);
  GST_OBJECT_UNLOCK(dec);
}

void zrqdec_set_length(GstZrqDec *dec, guint64 length, gboolean exact) {
  GST_OBJECT_LOCK(dec);
  /* What is known so far never replaces the exact length. */
  if (dec->length_exact && !exact) {
    GST_OBJECT_UNLOCK(dec);
    return;
  }
  const gboolean changed = dec->length != length || dec->length_exact != exact;
  dec->length = length;
  dec->length_exact = exact;
  GST_OBJECT_UNLOCK(dec);
  GST_DEBUG_OBJECT(dec, "length %" G_GUINT64_FORMAT " sample frames (%s)", length, exact ? "exact" : "so far");
  if (changed && exact)
    gst_element_post_message(GST_ELEMENT_CAST(dec), gst_message_new_duration_changed(GST_OBJECT_CAST(dec)));
}

/* Applies the properties to the given decoder, which need not be dec->decoder. The first refused
   option ends the chain, because each later call runs only while error is 0; the message is posted
   here, so a caller only has to stop. */
gboolean zrqdec_set_options(GstZrqDec *dec, zrq_decoder *decoder) {
  GST_OBJECT_LOCK(dec);
  /* A copy of the whole struct gives one consistent set of options and keeps the lock from being
     held during library calls or while an error message is posted. */
  const ZrqDecOptions o = dec->options;
  GST_OBJECT_UNLOCK(dec);
  /* The dither factor last: the library, like the command line, takes the
   * factor of its own option exactly and keeps it in single precision for
   * the options that come after it. */
  int error = zrq_set_option(decoder, ZRQ_OPT_SCALE, o.scale);
  if (!error) error = zrq_set_option(decoder, ZRQ_OPT_CLIP, o.clip ? 1.0 : 0.0);
  if (!error) error = zrq_set_option(decoder, ZRQ_OPT_BITS, o.bits);
  if (!error) error = zrq_set_option(decoder, ZRQ_OPT_SHAPE, o.shape ? 1.0 : 0.0);
  if (!error && o.dither >= 0.0) error = zrq_set_option(decoder, ZRQ_OPT_DITHER, o.dither);
  if (error) {
    GST_ELEMENT_ERROR(dec, LIBRARY, SETTINGS, ("the decoder refused its options: %s", zrq_strerror(error)), (NULL));
    return FALSE;
  }
  return TRUE;
}

gboolean zrqdec_start_stream(GstZrqDec *dec, const zrq_info *info, const guint8 *tag_bytes) {
  dec->info = *info;
  if (!zrqdec_set_options(dec, dec->decoder)) return FALSE;
  if (dec->tags) gst_tag_list_unref(dec->tags);
  dec->tags = zrqdec_stream_tags(&dec->info, tag_bytes);
  GST_INFO_OBJECT(dec, "stream version %d, %" G_GUINT64_FORMAT " sample frames (%s)", dec->info.stream_version,
                  (guint64)dec->info.length, dec->info.length_exact ? "exact" : "at most");
  /* Bytes per second: from the header's bitrate, else on average over the
   * file's audio data. */
  gdouble byte_rate = dec->info.bitrate_kbps * 125.0;
  if (byte_rate <= 0.0 && dec->upstream_size > 0 && dec->info.length > 0)
    byte_rate = (gdouble)dec->upstream_size * ZRQDEC_RATE / (gdouble)dec->info.length;
  GST_OBJECT_LOCK(dec);
  dec->byte_rate = byte_rate;
  GST_OBJECT_UNLOCK(dec);
  zrqdec_set_length(dec, dec->info.length, dec->info.length_exact);
  if (dec->info.length_exact) dec->segment.duration = zrqdec_sample_time(dec->info.length);
  dec->stream_open = TRUE;
  return TRUE;
}

/* The command line's message for the error, as the library gives it: the
 * playing decoder's, or where an open failed (no decoder, or another one
 * than the decoder playing) that of the failed open; the library's text for
 * the code where it tells none. */
static void library_message(const GstZrqDec *dec, int error, zrq_error_detail *detail) {
  if (!dec->decoder || zrq_last_error(dec->decoder, detail) != error) zrq_last_error(NULL, detail);
  if (detail->error != error) g_strlcpy(detail->message, zrq_strerror(error), sizeof detail->message);
}

void zrqdec_post_library_error(GstZrqDec *dec, int error, guint64 good) {
  const char *text = zrq_strerror(error);
  zrq_error_detail detail;
  library_message(dec, error, &detail);
  const char *message = detail.message;
  /* The good samples first: a queue downstream (decodebin puts one after a
   * demuxer) still holds some, and a pipeline that stops at the error drops
   * what its queues hold. A drain query comes back once they are through.
   *
   * No EOS follows the error: in GStreamer an error ends the stream. An EOS
   * would make playbin emit about-to-finish in this thread, still holding
   * the stream lock, while the application's main thread, handling the
   * error, stops the pipeline and waits for that lock; a player whose
   * about-to-finish handler waits for its main thread (as many do) would
   * hang there for good. */
  if (dec->sent_header) {
    GstQuery *drain = gst_query_new_drain();
    gst_pad_peer_query(dec->srcpad, drain);
    gst_query_unref(drain);
  }
  switch (error) {
    case ZRQ_EFORMAT:
      GST_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, ("%s", message), ("%s", text));
      break;
    case ZRQ_EHEADER:
      GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", message), ("%s", text));
      break;
    case ZRQ_EBROKEN:
    case ZRQ_ETRUNCATED:
      GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", message),
                        ("%s, after %" G_GUINT64_FORMAT " good sample frames", text, good));
      break;
    case ZRQ_EREAD:
      GST_ELEMENT_ERROR(dec, RESOURCE, READ, ("%s", message), ("%s", text));
      break;
    case ZRQ_ENOMEM:
      GST_ELEMENT_ERROR(dec, CORE, FAILED, ("%s", text), (NULL));
      break;
    default:
      GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("%s", text), ("library error %d", error));
      break;
  }
}

/* Fully fixed caps, within what src_template offers; they differ only in the format, whose byte
   order is the machine's own. The caller owns the result. */
static GstCaps *raw_caps(gboolean use_float) {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING,
                             use_float ? GST_AUDIO_NE(F32) : GST_AUDIO_NE(S32), "rate", G_TYPE_INT, ZRQDEC_RATE,
                             "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", NULL);
}

/* S32 unless downstream takes only F32. */
static gboolean negotiate(GstZrqDec *dec) {
  /* NULL means that the pad has no peer, which counts as accepting S32. Empty caps from a linked
     peer match neither format, so chosen stays NULL and the negotiation fails. */
  GstCaps *allowed = gst_pad_get_allowed_caps(dec->srcpad);
  GstCaps *s32 = raw_caps(FALSE);
  GstCaps *f32 = raw_caps(TRUE);
  GstCaps *chosen = NULL;
  /* chosen only borrows s32 or f32, both of which are released at the end, so it needs no unref of
     its own. use_float has to agree with the caps, as it selects the library's read function in
     zrqdec_push_samples. */
  if (!allowed || gst_caps_can_intersect(allowed, s32)) {
    chosen = s32;
    dec->use_float = FALSE;
  } else if (gst_caps_can_intersect(allowed, f32)) {
    chosen = f32;
    dec->use_float = TRUE;
  }
  GST_DEBUG_OBJECT(dec, "downstream allows %" GST_PTR_FORMAT ", chose %" GST_PTR_FORMAT, allowed, chosen);
  /* The same caps again (after a link or a reconfigure) need no event. */
  GstCaps *current = gst_pad_get_current_caps(dec->srcpad);
  const gboolean same = current && chosen && gst_caps_is_equal(current, chosen);
  if (current) gst_caps_unref(current);
  const gboolean ok = chosen && (same || gst_pad_set_caps(dec->srcpad, chosen));
  if (allowed) gst_caps_unref(allowed);
  gst_caps_unref(s32);
  gst_caps_unref(f32);
  return ok;
}

/* The source pad outlives a stream, but deactivating a pad drops its sticky events. After a
   restart the pad is thus there without a stream-start, and one must go out before anything else. */
static gboolean has_stream_start(GstZrqDec *dec) {
  GstEvent *event = gst_pad_get_sticky_event(dec->srcpad, GST_EVENT_STREAM_START, 0);
  if (!event) return FALSE;
  gst_event_unref(event);
  return TRUE;
}

static void send_stream_start(GstZrqDec *dec) {
  /* The id is built from upstream's stream id where there is one; the event keeps its own copy, so
     the string can be freed at once. */
  gchar *id = gst_pad_create_stream_id(dec->srcpad, GST_ELEMENT_CAST(dec), NULL);
  GstEvent *event = gst_event_new_stream_start(id);
  g_free(id);
  /* The group of upstream's stream, where it sent one (push mode). */
  GstEvent *upstream = gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_STREAM_START, 0);
  guint group = 0;
  /* Streams of one group are played together, so upstream's id is passed on when it has one;
     otherwise this stream starts a group of its own. */
  if (upstream && gst_event_parse_group_id(upstream, &group)) gst_event_set_group_id(event, group);
  else gst_event_set_group_id(event, gst_util_group_id_next());
  if (upstream) gst_event_unref(upstream);
  gst_pad_push_event(dec->srcpad, event);
}

static void send_segment(GstZrqDec *dec) {
  dec->segment.position = zrqdec_sample_time(dec->next_sample);
  GstEvent *event = gst_event_new_segment(&dec->segment);
  if (dec->segment_seqnum) gst_event_set_seqnum(event, dec->segment_seqnum);
  GST_OBJECT_LOCK(dec);
  dec->out_segment = dec->segment;
  GST_OBJECT_UNLOCK(dec);
  GST_DEBUG_OBJECT(dec, "segment %" GST_SEGMENT_FORMAT, &dec->segment);
  gst_pad_push_event(dec->srcpad, event);
  dec->need_segment = FALSE;
}

GstFlowReturn zrqdec_push_samples(GstZrqDec *dec, int *error) {
  if (!dec->sent_header) {
    if (!has_stream_start(dec)) send_stream_start(dec);
    if (!negotiate(dec)) {
      *error = 1;
      return GST_FLOW_NOT_NEGOTIATED;
    }
    dec->sent_header = TRUE;
  }
  if (gst_pad_check_reconfigure(dec->srcpad) && !negotiate(dec)) {
    gst_pad_mark_reconfigure(dec->srcpad);
    *error = 1;
    return GST_PAD_IS_FLUSHING(dec->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
  }
  if (dec->need_segment) send_segment(dec);
  GST_OBJECT_LOCK(dec);
  GstTagList *upstream = dec->upstream_tags_changed && dec->upstream_tags ? gst_tag_list_copy(dec->upstream_tags) : NULL;
  dec->upstream_tags_changed = FALSE;
  GST_OBJECT_UNLOCK(dec);
  if (dec->tags) {
    /* The stream's own facts first, then what upstream adds. */
    if (upstream) gst_tag_list_insert(dec->tags, upstream, GST_TAG_MERGE_KEEP);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(dec->tags));
    dec->tags = NULL;
  } else if (upstream) {
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(gst_tag_list_ref(upstream)));
  }
  if (upstream) gst_tag_list_unref(upstream);

  guint64 want = ZRQDEC_BUFFER_FRAMES;
  if (dec->stop_sample != G_MAXUINT64) {
    if (dec->next_sample >= dec->stop_sample) {
      *error = 1;
      return GST_FLOW_EOS;
    }
    if (want > dec->stop_sample - dec->next_sample) want = dec->stop_sample - dec->next_sample;
  }

  GstBuffer *buffer = gst_buffer_new_allocate(NULL, want * 8, NULL);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  const long n = dec->use_float ? zrq_read_float(dec->decoder, (float *)map.data, (size_t)want)
                                : zrq_read_s32(dec->decoder, (int32_t *)map.data, (size_t)want);
  gst_buffer_unmap(buffer, &map);
  if (n <= 0) {
    gst_buffer_unref(buffer);
    *error = (int)n;
    return GST_FLOW_OK;
  }
  if ((guint64)n < want) gst_buffer_resize(buffer, 0, n * 8);

  /* Times from sample counts, so that durations of rounded nanoseconds
   * never add up to a drift. */
  const guint64 first = dec->next_sample, end = first + (guint64)n;
  GST_BUFFER_PTS(buffer) = zrqdec_sample_time(first);
  GST_BUFFER_DURATION(buffer) = zrqdec_sample_time(end) - GST_BUFFER_PTS(buffer);
  GST_BUFFER_OFFSET(buffer) = first;
  GST_BUFFER_OFFSET_END(buffer) = end;
  if (dec->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  dec->next_sample = end;
  dec->segment.position = zrqdec_sample_time(end);
  GST_OBJECT_LOCK(dec);
  dec->position = end;
  GST_OBJECT_UNLOCK(dec);
  *error = 1;
  return gst_pad_push(dec->srcpad, buffer);
}

gboolean zrqdec_parse_seek(GstZrqDec *dec, GstEvent *event, ZrqSeek *seek) {
  GstFormat format;
  gst_event_parse_seek(event, &seek->rate, &format, &seek->flags, &seek->start_type, &seek->start,
                       &seek->stop_type, &seek->stop);
  seek->seqnum = gst_event_get_seqnum(event);
  if (format == GST_FORMAT_DEFAULT) {
    if (seek->start_type != GST_SEEK_TYPE_NONE && seek->start != -1)
      seek->start = (gint64)zrqdec_sample_time((guint64)seek->start);
    if (seek->stop_type != GST_SEEK_TYPE_NONE && seek->stop != -1)
      seek->stop = (gint64)zrqdec_sample_time((guint64)seek->stop);
  } else if (format != GST_FORMAT_TIME) {
    GST_DEBUG_OBJECT(dec, "cannot seek in %s", gst_format_get_name(format));
    return FALSE;
  }
  if (seek->rate <= 0.0) {
    GST_DEBUG_OBJECT(dec, "cannot play backwards");
    return FALSE;
  }
  return TRUE;
}

gboolean zrqdec_seek_segment(const ZrqSeek *seek, guint64 length, GstSegment *segment, guint64 *target) {
  if (length != G_MAXUINT64) segment->duration = zrqdec_sample_time(length);
  if (!gst_segment_do_seek(segment, seek->rate, GST_FORMAT_TIME, seek->flags, seek->start_type, seek->start,
                           seek->stop_type, seek->stop, NULL))
    return FALSE;
  *target = zrqdec_time_sample(segment->position);
  if (length != G_MAXUINT64 && *target > length) *target = length;
  /* The segment starts at the first sample's time, which the seek's time
   * can precede by less than a sample. */
  segment->start = segment->time = segment->position = zrqdec_sample_time(*target);
  if (GST_CLOCK_TIME_IS_VALID(segment->stop) && segment->stop < segment->start) segment->stop = segment->start;
  return TRUE;
}

void zrqdec_apply_seek(GstZrqDec *dec, const GstSegment *segment, guint32 seqnum, guint64 target) {
  dec->segment = *segment;
  dec->segment_seqnum = seqnum;
  dec->stop_sample = GST_CLOCK_TIME_IS_VALID(segment->stop) ? zrqdec_time_sample(segment->stop) : G_MAXUINT64;
  dec->next_sample = target;
  dec->need_segment = TRUE;
  dec->discont = TRUE;
  GST_OBJECT_LOCK(dec);
  dec->position = target;
  GST_OBJECT_UNLOCK(dec);
  GST_DEBUG_OBJECT(dec, "seek to sample frame %" G_GUINT64_FORMAT ", segment %" GST_SEGMENT_FORMAT, target, segment);
}

void zrqdec_finish_segment(GstZrqDec *dec) {
  if (!has_stream_start(dec)) send_stream_start(dec);

  if (dec->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    const gint64 stop = GST_CLOCK_TIME_IS_VALID(dec->segment.stop) ? (gint64)dec->segment.stop
                                                                    : (gint64)zrqdec_sample_time(dec->next_sample);
    GstMessage *message = gst_message_new_segment_done(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, stop);
    GstEvent *event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
    if (dec->segment_seqnum) {
      gst_message_set_seqnum(message, dec->segment_seqnum);
      gst_event_set_seqnum(event, dec->segment_seqnum);
    }
    gst_element_post_message(GST_ELEMENT_CAST(dec), message);
    gst_pad_push_event(dec->srcpad, event);
    return;
  }
  GstEvent *eos = gst_event_new_eos();
  if (dec->segment_seqnum) gst_event_set_seqnum(eos, dec->segment_seqnum);
  gst_pad_push_event(dec->srcpad, eos);
}

/* Queries and events of the source pad. */

/* Between sample frames, time and (at the stream's bytes per second, an
 * estimate unless the bitrate is constant) bytes. */
static gboolean convert(GstZrqDec *dec, GstFormat from, gint64 value, GstFormat to, gint64 *result) {
  if (from == to || value == -1) {
    *result = value;
    return TRUE;
  }
  GST_OBJECT_LOCK(dec);
  const gdouble byte_rate = dec->byte_rate;
  GST_OBJECT_UNLOCK(dec);
  if ((from == GST_FORMAT_BYTES || to == GST_FORMAT_BYTES) && byte_rate <= 0.0) return FALSE;
  if (from == GST_FORMAT_BYTES && to == GST_FORMAT_TIME) {
    *result = (gint64)((gdouble)value * GST_SECOND / byte_rate + 0.5);
    return TRUE;
  }
  guint64 sample;
  switch (from) {
    case GST_FORMAT_DEFAULT: sample = (guint64)value; break;
    case GST_FORMAT_TIME: sample = zrqdec_time_sample((guint64)value); break;
    case GST_FORMAT_BYTES: sample = (guint64)((gdouble)value * ZRQDEC_RATE / byte_rate + 0.5); break;
    default: return FALSE;
  }
  switch (to) {
    case GST_FORMAT_DEFAULT: *result = (gint64)sample; return TRUE;
    case GST_FORMAT_TIME: *result = (gint64)zrqdec_sample_time(sample); return TRUE;
    case GST_FORMAT_BYTES:
      *result = (gint64)((gdouble)(from == GST_FORMAT_TIME ? (guint64)value : zrqdec_sample_time(sample)) *
                             byte_rate / GST_SECOND + 0.5);
      return TRUE;
    default: return FALSE;
  }
}

/* Whether upstream seeks in bytes (what push mode seeks with). */
static gboolean upstream_seeks_bytes(GstZrqDec *dec) {
  GstQuery *query = gst_query_new_seeking(GST_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (gst_pad_peer_query(dec->sinkpad, query)) gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
  gst_query_unref(query);
  return seekable;
}

/* Every answer comes from what is known at once, under the object lock:
 * no query waits for the streaming thread. In pull mode the open has found
 * the exact length before the first buffer (tools such as
 * gst-discoverer-1.0 ask once, right after the preroll, and keep what they
 * are told); should the decode find the stream damaged before that length,
 * duration-changed announces the length it really has. In push mode the
 * duration is an estimate until the stream has ended. */
static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
  GstZrqDec *dec = GST_ZRQ_DEC(parent);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, NULL);
      if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) break;
      GST_OBJECT_LOCK(dec);
      const guint64 length = dec->length;
      GST_OBJECT_UNLOCK(dec);
      if (length == G_MAXUINT64) return FALSE;
      gint64 value;
      convert(dec, GST_FORMAT_DEFAULT, (gint64)length, format, &value);
      gst_query_set_duration(query, format, value);
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, NULL);
      if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) break;
      GST_OBJECT_LOCK(dec);
      const guint64 position = dec->position;
      GST_OBJECT_UNLOCK(dec);
      gint64 value;
      convert(dec, GST_FORMAT_DEFAULT, (gint64)position, format, &value);
      gst_query_set_position(query, format, value);
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      /* In time and in sample frames: in pull mode always, in push mode
       * where upstream seeks in bytes (see zrqdec_push_seek); the end once
       * the length is exact. Never in bytes: no stream can be entered at an
       * arbitrary byte. */
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      GST_OBJECT_LOCK(dec);
      const gboolean pull = dec->pull_mode;
      const guint64 length = dec->length;
      const gboolean exact = dec->length_exact;
      GST_OBJECT_UNLOCK(dec);
      const gboolean in_time = format == GST_FORMAT_TIME || format == GST_FORMAT_DEFAULT;
      const gboolean seekable = in_time && (pull || upstream_seeks_bytes(dec));
      gint64 end = -1;
      if (seekable && exact) convert(dec, GST_FORMAT_DEFAULT, (gint64)length, format, &end);
      gst_query_set_seeking(query, format, seekable, seekable ? 0 : -1, end);
      return TRUE;
    }
    case GST_QUERY_SEGMENT: {
      /* The element's own segment, in time, as it went out. */
      GST_OBJECT_LOCK(dec);
      const GstSegment segment = dec->out_segment;
      GST_OBJECT_UNLOCK(dec);
      const gint64 start = (gint64)gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.start);
      const gint64 stop = GST_CLOCK_TIME_IS_VALID(segment.stop)
                              ? (gint64)gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.stop)
                              : (gint64)segment.duration;
      gst_query_set_segment(query, segment.rate, GST_FORMAT_TIME, start, stop);
      return TRUE;
    }
    case GST_QUERY_CONVERT: {
      GstFormat from, to;
      gint64 value, result;
      gst_query_parse_convert(query, &from, &value, &to, NULL);
      if (!convert(dec, from, value, to, &result)) return FALSE;
      gst_query_set_convert(query, from, value, to, result);
      return TRUE;
    }
    default:
      break;
  }
  return gst_pad_query_default(pad, parent, query);
}

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  GstZrqDec *dec = GST_ZRQ_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    GST_OBJECT_LOCK(dec);
    const gboolean pull = dec->pull_mode;
    GST_OBJECT_UNLOCK(dec);
    const gboolean done = pull ? zrqdec_pull_seek(dec, event) : zrqdec_push_seek(dec, event);
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

/* Activation: pull mode where upstream offers random access, push mode
 * otherwise. */

static gboolean sink_activate(GstPad *pad, GstObject *parent) {
  (void)parent;
  /* Pull mode also requires the SEEKABLE flag, as upstream may offer pulling without cheap random
     access. With no peer or a failed query, push mode is used. */
  GstQuery *query = gst_query_new_scheduling();
  gboolean pull = FALSE;
  if (gst_pad_peer_query(pad, query))
    pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  GST_DEBUG_OBJECT(pad, "activating in %s mode", pull ? "pull" : "push");
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean sink_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active) {
  (void)pad;
  GstZrqDec *dec = GST_ZRQ_DEC(parent);
  if (mode == GST_PAD_MODE_PULL) {
    /* The mode is stored before zrqdec_pull_activate, so that whatever the activation sets going
       already finds it. Deactivation leaves the value as it is. */
    if (active) {
      GST_OBJECT_LOCK(dec);
      dec->pull_mode = TRUE;
      GST_OBJECT_UNLOCK(dec);
    }
    return zrqdec_pull_activate(dec, active);
  }
  if (mode == GST_PAD_MODE_PUSH) {
    if (active) {
      GST_OBJECT_LOCK(dec);
      dec->pull_mode = FALSE;
      GST_OBJECT_UNLOCK(dec);
    }
    /* Push mode has nothing to start or stop here, as upstream's thread calls the chain function. */
    return TRUE;
  }
  return FALSE;
}

static gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  (void)pad;
  GstZrqDec *dec = GST_ZRQ_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
    /* Tags of a tag demuxer upstream (also in pull mode, where it sends them
     * from its first read) go out from the streaming thread before the next
     * buffer, with the stream's own if those are not out yet. */
    GstTagList *tags;
    gst_event_parse_tag(event, &tags);
    GST_OBJECT_LOCK(dec);
    /* The event's list belongs to the event, so the first one is copied and later ones are merged
       into the copy. REPLACE lets a newer value win, and the next tag event carries the whole
       collected list, not just the change. */
    if (!dec->upstream_tags) dec->upstream_tags = gst_tag_list_copy(tags);
    else gst_tag_list_insert(dec->upstream_tags, tags, GST_TAG_MERGE_REPLACE);
    /* Upstream's tags may have global scope; they go out in this stream's tag event, so the list
       is marked to match. */
    gst_tag_list_set_scope(dec->upstream_tags, GST_TAG_SCOPE_STREAM);
    dec->upstream_tags_changed = TRUE;
    GST_OBJECT_UNLOCK(dec);
    gst_event_unref(event);
    return TRUE;
  }
  return zrqdec_push_sink_event(dec, event);
}

void zrqdec_set_state_settled(GstZrqDec *dec, gboolean settled) {
  g_mutex_lock(&dec->state_lock);
  dec->state_settled = settled;
  g_cond_broadcast(&dec->state_cond);
  g_mutex_unlock(&dec->state_lock);
}

static GstStateChangeReturn change_state(GstElement *element, GstStateChange transition) {
  GstZrqDec *dec = GST_ZRQ_DEC(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    zrqdec_reset(dec);
    GST_OBJECT_LOCK(dec);
    dec->push_seek_pending = FALSE;
    GST_OBJECT_UNLOCK(dec);
    zrqdec_set_state_settled(dec, FALSE);
  }
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_zrq_dec_parent_class)->change_state(element, transition);
  /* The task started with the sink pad's activation, inside the change. */
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) zrqdec_set_state_settled(dec, TRUE);
  /* The pads are inactive now, the task stopped. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) zrqdec_reset(dec);
  return ret;
}

/* Properties. */

static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  GstZrqDec *dec = GST_ZRQ_DEC(object);
  /* The same lock as in zrqdec_set_options, so the options are not copied halfway through a
     change. A new value does not reach a decoder that is already set up. */
  GST_OBJECT_LOCK(dec);
  switch (id) {
    case PROP_BITS: dec->options.bits = g_value_get_int(value); break;
    case PROP_DITHER: dec->options.dither = g_value_get_double(value); break;
    case PROP_SHAPE: dec->options.shape = g_value_get_boolean(value); break;
    case PROP_SCALE: dec->options.scale = g_value_get_double(value); break;
    case PROP_CLIP: dec->options.clip = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(dec);
}

static void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  GstZrqDec *dec = GST_ZRQ_DEC(object);
  GST_OBJECT_LOCK(dec);
  switch (id) {
    case PROP_BITS: g_value_set_int(value, dec->options.bits); break;
    case PROP_DITHER: g_value_set_double(value, dec->options.dither); break;
    case PROP_SHAPE: g_value_set_boolean(value, dec->options.shape); break;
    case PROP_SCALE: g_value_set_double(value, dec->options.scale); break;
    case PROP_CLIP: g_value_set_boolean(value, dec->options.clip); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(dec);
}

static void finalize(GObject *object) {
  GstZrqDec *dec = GST_ZRQ_DEC(object);
  if (dec->decoder) zrq_close(dec->decoder);
  if (dec->tags) gst_tag_list_unref(dec->tags);
  if (dec->upstream_tags) gst_tag_list_unref(dec->upstream_tags);
  zrqdec_pull_reset(dec);
  g_mutex_clear(&dec->state_lock);
  g_cond_clear(&dec->state_cond);
  G_OBJECT_CLASS(gst_zrq_dec_parent_class)->finalize(object);
}

static void gst_zrq_dec_class_init(GstZrqDecClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(zrqdec_debug, "zrqdec", 0, "ZRQ audio decoder");

  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  /* Options apply when a stream opens (READY to PAUSED). */
  const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
  g_object_class_install_property(
      object_class, PROP_BITS,
      g_param_spec_int("bits", "Bits", "Output word length in bits; the low bits below it are cleared", 1, 32,
                       DEFAULT_BITS, flags));
  g_object_class_install_property(
      object_class, PROP_DITHER,
      g_param_spec_double("dither", "Dither", "Dither factor; negative: chosen from the word length", -1.0, G_MAXFLOAT,
                          DEFAULT_DITHER, flags));
  g_object_class_install_property(
      object_class, PROP_SHAPE,
      g_param_spec_boolean("shape", "Shape", "Noise shaping of the quantization error", DEFAULT_SHAPE, flags));
  g_object_class_install_property(
      object_class, PROP_SCALE,
      g_param_spec_double("scale", "Scale", "Extra scale factor for the signal", -G_MAXFLOAT, G_MAXFLOAT,
                          DEFAULT_SCALE, flags));
  g_object_class_install_property(
      object_class, PROP_CLIP,
      g_param_spec_boolean("clip", "Clip", "Clipping prevention: lower the level by the peak an SV7 header stores",
                           DEFAULT_CLIP, flags));

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "ZRQ audio decoder", "Codec/Decoder/Audio",
                                        "Decodes ZRQ compressed audio (stream versions 4 to 7) with libzorvex",
                                        "The zorvex developers");
  element_class->change_state = change_state;
}

static void gst_zrq_dec_init(GstZrqDec *dec) {
  dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(dec->sinkpad, sink_activate);
  gst_pad_set_activatemode_function(dec->sinkpad, sink_activate_mode);
  gst_pad_set_chain_function(dec->sinkpad, zrqdec_push_chain);
  gst_pad_set_event_function(dec->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_query_function(dec->srcpad, src_query);
  gst_pad_set_event_function(dec->srcpad, src_event);
  gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);

  dec->options.bits = DEFAULT_BITS;
  dec->options.dither = DEFAULT_DITHER;
  dec->options.shape = DEFAULT_SHAPE;
  dec->options.scale = DEFAULT_SCALE;
  dec->options.clip = DEFAULT_CLIP;
  dec->tags = NULL;
  dec->upstream_tags = NULL;
  dec->decoder = NULL;
  gst_segment_init(&dec->out_segment, GST_FORMAT_TIME);
  g_mutex_init(&dec->state_lock);
  g_cond_init(&dec->state_cond);
  dec->state_settled = TRUE;
  zrqdec_reset(dec);
}
