/*
 * Pull mode: the element's own task reads upstream at any offset through the
 * library's read/seek callbacks. The library finds the trailing tag and the
 * exact length when it opens, and zrq_seek starts a read at any sample frame.
 */
#include "zrqdec.h"

#include <stdio.h>

GST_DEBUG_CATEGORY_EXTERN(zrqdec_debug);
#define GST_CAT_DEFAULT zrqdec_debug

/* The callbacks run in the task (or in a seek handler holding the stream
 * lock), the only places that decode. */

static long pull_read(void *user, void *buffer, size_t n) {
  GstZrqDec *dec = user;
  if (n == 0) return 0;
  if (n > G_MAXINT) n = G_MAXINT;
  GstBuffer *data = NULL;
  dec->pull_flow = gst_pad_pull_range(dec->sinkpad, dec->upstream_offset, (guint)n, &data);
  if (dec->pull_flow == GST_FLOW_EOS) return 0;
  if (dec->pull_flow != GST_FLOW_OK) {
    GST_DEBUG_OBJECT(dec, "pull at %" G_GUINT64_FORMAT ": %s", dec->upstream_offset, gst_flow_get_name(dec->pull_flow));
    return -1;
  }
  const gsize got = gst_buffer_extract(data, 0, buffer, n);
  gst_buffer_unref(data);
  dec->upstream_offset += got;
  return (long)got;
}

static long long pull_seek(void *user, long long offset, int whence) {
  GstZrqDec *dec = user;
  long long base = 0;
  if (whence == SEEK_CUR) {
    base = (long long)dec->upstream_offset;
  } else if (whence == SEEK_END) {
    if (dec->upstream_size < 0) {
      gint64 size = -1;
      if (gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &size)) dec->upstream_size = size;
    }
    if (dec->upstream_size < 0) return -1;
    base = dec->upstream_size;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if (offset < -base) return -1;
  dec->upstream_offset = (guint64)(base + offset);
  return base + offset;
}

static gboolean flushing(GstZrqDec *dec) { return dec->pull_flow == GST_FLOW_FLUSHING; }

/* Opens the decoder on upstream. FALSE when that failed; the error is
 * posted then, unless a flush interrupted the reads. */
static gboolean open_stream(GstZrqDec *dec) {
  static const zrq_io io = {pull_read, pull_seek};
  dec->upstream_offset = 0;
  dec->upstream_size = -1;
  dec->pull_flow = GST_FLOW_OK;
  int error = 0;
  dec->decoder = zrq_open_callbacks(&io, dec, &error);
  if (!dec->decoder) {
    if (flushing(dec)) return FALSE;
    if (error == ZRQ_EREAD && dec->pull_flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, dec->pull_flow);
    else zrqdec_post_library_error(dec, error, 0);
    zrqdec_finish_segment(dec);
    return FALSE;
  }
  if (!zrqdec_start_stream(dec)) {
    zrqdec_finish_segment(dec);
    return FALSE;
  }
  return TRUE;
}

static void pause_task(GstZrqDec *dec, const char *reason) {
  GST_DEBUG_OBJECT(dec, "pausing: %s", reason);
  gst_pad_pause_task(dec->sinkpad);
}

static void pull_loop(gpointer user) {
  GstPad *pad = user;
  GstZrqDec *dec = GST_ZRQ_DEC(GST_PAD_PARENT(pad));

  if (!dec->decoder && !open_stream(dec)) {
    pause_task(dec, "the stream did not open");
    return;
  }
  if (dec->seek_pending) {
    const int error = zrq_seek(dec->decoder, dec->next_sample);
    if (error) {
      if (flushing(dec)) {
        pause_task(dec, "flushing during a seek");
        return;
      }
      zrqdec_post_library_error(dec, error, 0);
      zrqdec_finish_segment(dec);
      pause_task(dec, "seek failed");
      return;
    }
    dec->seek_pending = FALSE;
  }

  const guint64 before = dec->next_sample;
  int error = 0;
  const GstFlowReturn ret = zrqdec_push_samples(dec, &error);
  if (error == 1) {
    if (ret == GST_FLOW_OK) return;
    if (ret == GST_FLOW_EOS) {
      /* The segment's end, or downstream wants no more. */
      zrqdec_finish_segment(dec);
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
      GST_ELEMENT_FLOW_ERROR(dec, ret);
      zrqdec_finish_segment(dec);
    }
    pause_task(dec, gst_flow_get_name(ret));
    return;
  }
  if (error == 0) {
    zrqdec_finish_segment(dec);
    pause_task(dec, "end of stream");
    return;
  }
  if (error == ZRQ_EREAD && flushing(dec)) {
    /* A seek starts the task again; its zrq_seek clears the read error. */
    dec->seek_pending = TRUE;
    pause_task(dec, "flushing");
    return;
  }
  if (error == ZRQ_EREAD && dec->pull_flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, dec->pull_flow);
  else zrqdec_post_library_error(dec, error, before);
  zrqdec_finish_segment(dec);
  pause_task(dec, zrq_strerror(error));
}

gboolean zrqdec_pull_activate(GstZrqDec *dec, gboolean active) {
  if (active) return gst_pad_start_task(dec->sinkpad, pull_loop, dec->sinkpad, NULL);
  return gst_pad_stop_task(dec->sinkpad);
}

gboolean zrqdec_pull_seek(GstZrqDec *dec, GstEvent *event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format == GST_FORMAT_DEFAULT) {
    if (start_type != GST_SEEK_TYPE_NONE && start != -1) start = (gint64)zrqdec_sample_time((guint64)start);
    if (stop_type != GST_SEEK_TYPE_NONE && stop != -1) stop = (gint64)zrqdec_sample_time((guint64)stop);
  } else if (format != GST_FORMAT_TIME) {
    GST_DEBUG_OBJECT(dec, "cannot seek in %s", gst_format_get_name(format));
    return FALSE;
  }
  if (rate <= 0.0) {
    GST_DEBUG_OBJECT(dec, "cannot play backwards");
    return FALSE;
  }
  const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  const guint32 seqnum = gst_event_get_seqnum(event);

  if (flush) {
    /* Upstream's flush makes a pull in the task return at once. */
    GstEvent *down = gst_event_new_flush_start(), *up = gst_event_new_flush_start();
    gst_event_set_seqnum(down, seqnum);
    gst_event_set_seqnum(up, seqnum);
    gst_pad_push_event(dec->srcpad, down);
    gst_pad_push_event(dec->sinkpad, up);
  } else {
    gst_pad_pause_task(dec->sinkpad);
  }
  GST_PAD_STREAM_LOCK(dec->sinkpad);

  GstSegment segment = dec->segment;
  const gboolean ok =
      gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type, start, stop_type, stop, NULL);
  if (flush) {
    GstEvent *down = gst_event_new_flush_stop(TRUE), *up = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(down, seqnum);
    gst_event_set_seqnum(up, seqnum);
    gst_pad_push_event(dec->srcpad, down);
    gst_pad_push_event(dec->sinkpad, up);
  }
  if (ok) {
    guint64 target = zrqdec_time_sample(segment.position);
    if (dec->decoder && dec->info.length_exact && target > dec->info.length) target = dec->info.length;
    /* The segment starts at the first sample's time, which the seek's time
     * can precede by less than a sample. */
    segment.start = segment.time = segment.position = zrqdec_sample_time(target);
    if (GST_CLOCK_TIME_IS_VALID(segment.stop) && segment.stop < segment.start) segment.stop = segment.start;
    dec->segment = segment;
    dec->segment_seqnum = seqnum;
    dec->stop_sample = GST_CLOCK_TIME_IS_VALID(segment.stop) ? zrqdec_time_sample(segment.stop) : G_MAXUINT64;
    dec->next_sample = target;
    dec->seek_pending = TRUE;
    dec->need_segment = TRUE;
    dec->discont = TRUE;
    GST_OBJECT_LOCK(dec);
    dec->position = target;
    GST_OBJECT_UNLOCK(dec);
    GST_DEBUG_OBJECT(dec, "seek to sample frame %" G_GUINT64_FORMAT ", segment %" GST_SEGMENT_FORMAT, target,
                     &segment);
    if (flags & GST_SEEK_FLAG_SEGMENT) {
      GstMessage *message =
          gst_message_new_segment_start(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, (gint64)segment.start);
      gst_message_set_seqnum(message, seqnum);
      gst_element_post_message(GST_ELEMENT_CAST(dec), message);
    }
  }
  /* Also after a refused seek the task goes on where it was (a flush has
   * interrupted it). */
  if (!ok && flush) dec->seek_pending = TRUE;
  gst_pad_start_task(dec->sinkpad, pull_loop, dec->sinkpad, NULL);
  GST_PAD_STREAM_UNLOCK(dec->sinkpad);
  return ok;
}
