// SPDX-License-Identifier: BSD-3-Clause
/*
 * Push mode: upstream pushes the bytes as they arrive (a pipe, the network)
 * and they go into a feed decoder; whatever it can decode goes out at once.
 * The end of a stream is seen only at upstream's EOS, so there is no trailing
 * tag and the length is an estimate until the end. Where upstream seeks in
 * bytes (souphttpsrc, a file behind a queue), a seek in time restarts the
 * stream from its first byte and decodes forward to the target: no stream
 * can be entered at another byte without an index of its frames.
 */
#include "zrqdec.h"

GST_DEBUG_CATEGORY_EXTERN(zrqdec_debug);
#define GST_CAT_DEFAULT zrqdec_debug

/* After a library error: the samples before it are out, and the error
 * message ends the stream (see zrqdec_post_library_error). Whatever else
 * arrives is dropped, upstream's EOS too. */
static GstFlowReturn stop_with_error(GstZrqDec *dec, int error) {
  zrqdec_post_library_error(dec, error, dec->next_sample);
  dec->fed_end = TRUE;
  return GST_FLOW_ERROR;
}

/* Pushes everything the decoder can give now. */
static GstFlowReturn decode_available(GstZrqDec *dec) {
  if (!dec->stream_open) {
    zrq_info info;
    const int error = zrq_get_info(dec->decoder, &info);
    if (error == ZRQ_EAGAIN) return GST_FLOW_OK;
    if (error) return stop_with_error(dec, error);
    if (!zrqdec_start_stream(dec, &info, NULL)) {
      dec->fed_end = TRUE;
      return GST_FLOW_ERROR;
    }
    /* After a seek: the frames before the target are decoded and dropped as
     * they arrive (the reads say EAGAIN until it is reached). */
    if (dec->push_target > 0) {
      const int error = zrq_seek(dec->decoder, dec->push_target);
      if (error && error != ZRQ_EAGAIN) return stop_with_error(dec, error);
    }
  }
  for (;;) {
    int error = 0;
    const GstFlowReturn ret = zrqdec_push_samples(dec, &error);
    if (error == 1) {
      if (ret == GST_FLOW_EOS && dec->stop_sample != G_MAXUINT64 && dec->next_sample >= dec->stop_sample) {
        /* The end of a seek's segment. */
        zrqdec_finish_segment(dec);
        dec->fed_end = TRUE;
      }
      if (ret != GST_FLOW_OK) return ret;
      continue;
    }
    if (error == ZRQ_EAGAIN) return GST_FLOW_OK;
    if (error == 0) {
      /* Now the length is known: where the whole stream ended (unless a
       * seek went beyond it). */
      if (dec->next_sample > dec->push_target || dec->push_target == 0)
        zrqdec_set_length(dec, dec->next_sample, TRUE);
      zrqdec_finish_segment(dec);
      return GST_FLOW_EOS;
    }
    return stop_with_error(dec, error);
  }
}

GstFlowReturn zrqdec_push_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
  (void)pad;
  GstZrqDec *dec = GST_ZRQ_DEC(parent);
  if (dec->fed_end) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  if (!dec->decoder) {
    int error = 0;
    dec->decoder = zrq_open_feed(&error);
    if (!dec->decoder) {
      gst_buffer_unref(buffer);
      return stop_with_error(dec, error);
    }
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("cannot read an input buffer"), (NULL));
    return GST_FLOW_ERROR;
  }
  const int error = zrq_feed(dec->decoder, map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  /* A rejected header is said again by every feed: not ZRQ, stop. */
  if (error) return stop_with_error(dec, error);
  return decode_available(dec);
}

gboolean zrqdec_push_sink_event(GstZrqDec *dec, GstEvent *event) {
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
      /* The source pad has its own: the stream-start (in upstream's group),
       * raw audio caps and a segment in time from 0. */
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_EOS:
      gst_event_unref(event);
      if (dec->fed_end) return TRUE;
      if (!dec->decoder) {
        /* Nothing came: no ZRQ stream either. */
        stop_with_error(dec, ZRQ_EFORMAT);
        return TRUE;
      }
      dec->fed_end = TRUE;
      zrq_feed_end(dec->decoder);
      decode_available(dec);
      return TRUE;
    case GST_EVENT_FLUSH_STOP: {
      /* What follows a flush is taken as a new stream from its start; after
       * a seek of this element's, output starts at the seek's target. */
      GST_OBJECT_LOCK(dec);
      const gboolean seeking = dec->push_seek_pending && gst_event_get_seqnum(event) == dec->push_seek_seqnum;
      const GstSegment segment = dec->push_seek_segment;
      const guint64 target = dec->push_seek_target;
      if (seeking) dec->push_seek_pending = FALSE;
      GST_OBJECT_UNLOCK(dec);
      zrqdec_reset(dec);
      if (seeking) {
        zrqdec_apply_seek(dec, &segment, gst_event_get_seqnum(event), target);
        dec->push_target = target;
      }
      return gst_pad_push_event(dec->srcpad, event);
    }
    default:
      return gst_pad_event_default(dec->sinkpad, GST_OBJECT_CAST(dec), event);
  }
}

gboolean zrqdec_push_seek(GstZrqDec *dec, GstEvent *event) {
  ZrqSeek seek;
  if (!zrqdec_parse_seek(dec, event, &seek)) return FALSE;
  /* The stream starts again from its first byte: only after a flush, and
   * with no segment looping that would need it again and again. */
  if (!(seek.flags & GST_SEEK_FLAG_FLUSH) || (seek.flags & GST_SEEK_FLAG_SEGMENT)) {
    GST_DEBUG_OBJECT(dec, "in push mode only flushing seeks without the segment flag");
    return FALSE;
  }
  GST_OBJECT_LOCK(dec);
  const guint64 length = dec->length_exact ? dec->length : G_MAXUINT64;
  GST_OBJECT_UNLOCK(dec);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  guint64 target = 0;
  if (!zrqdec_seek_segment(&seek, length, &segment, &target)) return FALSE;

  GST_OBJECT_LOCK(dec);
  dec->push_seek_pending = TRUE;
  dec->push_seek_segment = segment;
  dec->push_seek_seqnum = seek.seqnum;
  dec->push_seek_target = target;
  GST_OBJECT_UNLOCK(dec);
  GstEvent *upstream = gst_event_new_seek(1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                                          GST_SEEK_TYPE_NONE, -1);
  gst_event_set_seqnum(upstream, seek.seqnum);
  GST_DEBUG_OBJECT(dec, "seek to sample frame %" G_GUINT64_FORMAT ": upstream from the first byte", target);
  const gboolean ok = gst_pad_push_event(dec->sinkpad, upstream);
  if (!ok) {
    GST_OBJECT_LOCK(dec);
    dec->push_seek_pending = FALSE;
    GST_OBJECT_UNLOCK(dec);
  }
  return ok;
}
