// SPDX-License-Identifier: BSD-3-Clause
/*
 * Push mode: upstream pushes the bytes as they arrive (a pipe, the network)
 * and they go into a feed decoder; whatever it can decode goes out at once.
 * The end of a stream is seen only at upstream's EOS, so there is no trailing
 * tag, the length is a bound, and the element does not seek.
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
    if (!zrqdec_start_stream(dec, &info)) {
      dec->fed_end = TRUE;
      return GST_FLOW_ERROR;
    }
  }
  for (;;) {
    int error = 0;
    const GstFlowReturn ret = zrqdec_push_samples(dec, &error);
    if (error == 1) {
      if (ret != GST_FLOW_OK) return ret;
      continue;
    }
    if (error == ZRQ_EAGAIN) return GST_FLOW_OK;
    if (error == 0) {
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
    case GST_EVENT_FLUSH_STOP:
      /* What follows a flush is taken as a new stream from its start. */
      zrqdec_reset(dec);
      if (!dec->srcpad) {
        gst_event_unref(event);
        return TRUE;
      }
      return gst_pad_push_event(dec->srcpad, event);
    default:
      return gst_pad_event_default(dec->sinkpad, GST_OBJECT_CAST(dec), event);
  }
}
