// SPDX-License-Identifier: BSD-3-Clause
/*
 * Pull mode: the element's own task reads upstream at any offset through the
 * library's read/seek callbacks. A decoder with a seek callback finds the
 * trailing tag and counts the exact length when it opens, and zrq_seek starts
 * a read at any sample frame; one without decodes straight through. The
 * task plays with the second kind while a thread opens the first (see
 * count_stream), which takes over at the first seek.
 */
#include "zrqdec.h"

#include <stdio.h>

GST_DEBUG_CATEGORY_EXTERN(zrqdec_debug);
#define GST_CAT_DEFAULT zrqdec_debug

/* The callbacks run in the task, in a seek handler holding the stream lock,
 * or in the counting thread, each on a source of its own. */

static long pull_read(void *user, void *buffer, size_t n) {
  ZrqPullSource *source = user;
  GstZrqDec *dec = source->dec;
  if (n == 0) return 0;
  if (source->offset >= source->hole_from && source->offset < source->hole_to) return 0;
  if (source->offset < source->hole_from && n > source->hole_from - source->offset)
    n = (size_t)(source->hole_from - source->offset);
  if (n > G_MAXINT) n = G_MAXINT;
  GstBuffer *data = NULL;
  source->flow = gst_pad_pull_range(dec->sinkpad, source->offset, (guint)n, &data);
  if (source->flow == GST_FLOW_EOS) return 0;
  if (source->flow != GST_FLOW_OK) {
    GST_DEBUG_OBJECT(dec, "pull at %" G_GUINT64_FORMAT ": %s", source->offset, gst_flow_get_name(source->flow));
    return -1;
  }
  const gsize got = gst_buffer_extract(data, 0, buffer, n);
  gst_buffer_unref(data);
  source->offset += got;
  return (long)got;
}

static long long pull_seek(void *user, long long offset, int whence) {
  ZrqPullSource *source = user;
  long long base = 0;
  if (whence == SEEK_CUR) {
    base = (long long)source->offset;
  } else if (whence == SEEK_END) {
    if (source->dec->upstream_size < 0) return -1;
    base = source->dec->upstream_size;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if (offset < -base) return -1;
  source->offset = (guint64)(base + offset);
  return base + offset;
}

/* With a seek callback the library reads the trailing tag, counts the exact
 * length and seeks; without it, it decodes straight through from where the
 * source is. */
static const zrq_io seekable_io = {pull_read, pull_seek};
static const zrq_io sequential_io = {pull_read, NULL};

static void init_source(ZrqPullSource *source, GstZrqDec *dec) {
  source->dec = dec;
  source->offset = 0;
  source->flow = GST_FLOW_OK;
  source->hole_from = source->hole_to = 0;
}

static gboolean flushing(GstZrqDec *dec) { return dec->source && dec->source->flow == GST_FLOW_FLUSHING; }

/* Opens a seekable decoder on the counting source, which counts the exact
 * length as it opens, and makes that length the element's. */
static zrq_decoder *open_counted(GstZrqDec *dec, int *error) {
  zrq_decoder *decoder = zrq_open_callbacks(&seekable_io, &dec->count_source, error);
  if (decoder) {
    zrq_info info;
    zrq_get_info(decoder, &info);
    zrqdec_set_length(dec, info.length, TRUE);
  }
  return decoder;
}

/* Opening a seekable decoder reads the whole stream once to count its exact
 * length, which takes about half as long as decoding it. So the decoder
 * that plays reads straight through, and this thread opens a seekable one
 * meanwhile: it gives the length, and takes over at the first seek. */
static gpointer count_stream(gpointer data) {
  GstZrqDec *dec = data;
  int error = 0;
  zrq_decoder *decoder = open_counted(dec, &error);
  if (!decoder)
    GST_DEBUG_OBJECT(dec, "no count: %s (%s)", zrq_strerror(error), gst_flow_get_name(dec->count_source.flow));
  g_mutex_lock(&dec->count_lock);
  dec->counted = decoder;
  dec->count_done = TRUE;
  g_cond_broadcast(&dec->count_cond);
  g_mutex_unlock(&dec->count_lock);
  return NULL;
}

/* Waits for the counting thread; the decoder it opened, or NULL. */
static zrq_decoder *join_counter(GstZrqDec *dec) {
  g_mutex_lock(&dec->count_lock);
  GThread *thread = dec->counter;
  g_mutex_unlock(&dec->count_lock);
  if (!thread) return NULL;
  g_thread_join(thread);
  g_mutex_lock(&dec->count_lock);
  dec->counter = NULL;
  zrq_decoder *decoder = dec->counted;
  dec->counted = NULL;
  g_mutex_unlock(&dec->count_lock);
  return decoder;
}

void zrqdec_pull_reset(GstZrqDec *dec) {
  zrq_decoder *counted = join_counter(dec);
  if (counted) zrq_close(counted);
  init_source(&dec->play_source, dec);
  init_source(&dec->count_source, dec);
  dec->source = &dec->play_source;
  dec->decoder_seekable = FALSE;
  dec->count_done = FALSE;
}

guint64 zrqdec_pull_wait_length(GstZrqDec *dec) {
  g_mutex_lock(&dec->count_lock);
  while (dec->counter && !dec->count_done) g_cond_wait(&dec->count_cond, &dec->count_lock);
  g_mutex_unlock(&dec->count_lock);
  GST_OBJECT_LOCK(dec);
  const guint64 length = dec->length;
  GST_OBJECT_UNLOCK(dec);
  return length;
}

/* Posts the error of a failed open, unless a flush interrupted its reads;
 * FALSE either way. */
static gboolean open_failed(GstZrqDec *dec, const ZrqPullSource *source, int error) {
  if (source->flow == GST_FLOW_FLUSHING) return FALSE;
  if (error == ZRQ_EREAD && source->flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, source->flow);
  else zrqdec_post_library_error(dec, error, 0);
  return FALSE;
}

/* The first bytes of the stream (its header) and the file's last 128 (the
 * tag): a decoder opened on them alone gives the stream's facts and tag at
 * once, since the frames between them, which it does not see, only make the
 * length it counts. */
#define HEAD_BYTES 4096

/* The file's last 128 bytes, where a tag may be; FALSE where they cannot be
 * read. */
static gboolean read_tag_bytes(GstZrqDec *dec, guint8 tag[128]) {
  if (dec->upstream_size < 128) return FALSE;
  GstBuffer *buffer = NULL;
  if (gst_pad_pull_range(dec->sinkpad, (guint64)dec->upstream_size - 128, 128, &buffer) != GST_FLOW_OK) return FALSE;
  const gsize got = gst_buffer_extract(buffer, 0, tag, 128);
  gst_buffer_unref(buffer);
  return got == 128;
}

/* Opens the decoder on upstream. FALSE when that failed; the error is
 * posted then, unless a flush interrupted the reads. */
static gboolean open_stream(GstZrqDec *dec) {
  gint64 size = -1;
  dec->upstream_size = gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &size) ? size : -1;
  init_source(&dec->play_source, dec);
  dec->source = &dec->play_source;
  int error = 0;
  zrq_info info;

  if (dec->upstream_size < HEAD_BYTES + 128) {
    /* Small, or of unknown size: one seekable decoder, counted at once. */
    dec->decoder = zrq_open_callbacks(&seekable_io, &dec->play_source, &error);
    if (!dec->decoder) return open_failed(dec, &dec->play_source, error);
    dec->decoder_seekable = TRUE;
    zrq_get_info(dec->decoder, &info);
  } else {
    ZrqPullSource ends;
    init_source(&ends, dec);
    ends.hole_from = HEAD_BYTES;
    ends.hole_to = (guint64)dec->upstream_size - 128;
    zrq_decoder *facts = zrq_open_callbacks(&seekable_io, &ends, &error);
    if (!facts) return open_failed(dec, &ends, error);
    zrq_get_info(facts, &info);
    zrq_close(facts);

    dec->decoder = zrq_open_callbacks(&sequential_io, &dec->play_source, &error);
    if (!dec->decoder) return open_failed(dec, &dec->play_source, error);
    dec->decoder_seekable = FALSE;
    zrq_info bound;
    zrq_get_info(dec->decoder, &bound);
    info.length = bound.length;
    info.length_exact = 0;

    init_source(&dec->count_source, dec);
    g_mutex_lock(&dec->count_lock);
    dec->count_done = FALSE;
    dec->counted = NULL;
    dec->counter = g_thread_new("zrqdec-count", count_stream, dec);
    g_mutex_unlock(&dec->count_lock);
  }
  guint8 tag[128];
  return zrqdec_start_stream(dec, &info, read_tag_bytes(dec, tag) ? tag : NULL);
}

/* Before a seek: the decoder that plays becomes a seekable one, the counted
 * decoder where the count went through, else one opened here. FALSE when
 * that failed (with an error posted, unless a flush interrupted it). */
static gboolean make_seekable(GstZrqDec *dec) {
  if (dec->decoder_seekable) return TRUE;
  zrq_decoder *decoder = join_counter(dec);
  ZrqPullSource *source = &dec->count_source;
  if (!decoder) {
    init_source(&dec->count_source, dec);
    int error = 0;
    decoder = open_counted(dec, &error);
    if (!decoder) return open_failed(dec, source, error);
  }
  if (!zrqdec_set_options(dec, decoder)) {
    zrq_close(decoder);
    return FALSE;
  }
  zrq_close(dec->decoder);
  dec->decoder = decoder;
  dec->source = source;
  dec->decoder_seekable = TRUE;
  return TRUE;
}

static void pause_task(GstZrqDec *dec, const char *reason) {
  GST_DEBUG_OBJECT(dec, "pausing: %s", reason);
  gst_pad_pause_task(dec->sinkpad);
}

/* Waits until no other thread holds the lock: it is free now. */
static void wait_for_rec_mutex(GRecMutex *lock) {
  g_rec_mutex_lock(lock);
  g_rec_mutex_unlock(lock);
}

/* The task starts while the element's state change to PAUSED is still going
 * on. An autoplugger (decodebin, parsebin) drops the error messages of an
 * element whose state it is changing, as failures of its trial, until it has
 * taken the element off its list of trials, which it does only after the
 * element's state change has returned. So the stream opens (and can fail)
 * only once both are over. change_state says when its own part is (a
 * deactivation ends that wait too). The trial runs in the thread of the
 * element before this one, which found the stream's type: the type finder's
 * streaming task (under the stream lock of its sink pad) or a tag demuxer's
 * activation (under its state lock); once this task can take those locks,
 * the trial is over. Upstream never waits for this task under them: the
 * elements after it stop first when the state goes down. */
static void wait_for_state_change(GstZrqDec *dec) {
  g_mutex_lock(&dec->state_lock);
  while (!dec->state_settled) g_cond_wait(&dec->state_cond, &dec->state_lock);
  g_mutex_unlock(&dec->state_lock);

  GstPad *peer = gst_pad_get_peer(dec->sinkpad);
  GstElement *upstream = peer ? gst_pad_get_parent_element(peer) : NULL;
  if (peer) gst_object_unref(peer);
  if (!upstream) return;
  wait_for_rec_mutex(GST_STATE_GET_LOCK(upstream));
  GstIterator *pads = gst_element_iterate_sink_pads(upstream);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    wait_for_rec_mutex(GST_PAD_GET_STREAM_LOCK(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  gst_object_unref(upstream);
}

static void pull_loop(gpointer user) {
  GstPad *pad = user;
  GstZrqDec *dec = GST_ZRQ_DEC(GST_PAD_PARENT(pad));
  if (!dec->decoder) wait_for_state_change(dec);

  if (dec->source) dec->source->flow = GST_FLOW_OK;
  if (!dec->decoder && !open_stream(dec)) {
    pause_task(dec, "the stream did not open");
    return;
  }
  if (dec->seek_pending) {
    if (!make_seekable(dec)) {
      pause_task(dec, flushing(dec) || dec->count_source.flow == GST_FLOW_FLUSHING ? "flushing" : "no seekable decoder");
      return;
    }
    const int error = zrq_seek(dec->decoder, dec->next_sample);
    if (error) {
      if (flushing(dec)) {
        pause_task(dec, "flushing during a seek");
        return;
      }
      zrqdec_post_library_error(dec, error, 0);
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
  if (error == ZRQ_EREAD && dec->source->flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, dec->source->flow);
  else zrqdec_post_library_error(dec, error, before);
  pause_task(dec, zrq_strerror(error));
}

gboolean zrqdec_pull_activate(GstZrqDec *dec, gboolean active) {
  if (active) return gst_pad_start_task(dec->sinkpad, pull_loop, dec->sinkpad, NULL);
  /* A task that waits for the state change would keep the stop waiting. */
  zrqdec_set_state_settled(dec, TRUE);
  const gboolean stopped = gst_pad_stop_task(dec->sinkpad);
  /* The pad is flushing now: the counting thread's reads end at once. */
  zrqdec_pull_reset(dec);
  return stopped;
}

gboolean zrqdec_pull_seek(GstZrqDec *dec, GstEvent *event) {
  ZrqSeek seek;
  if (!zrqdec_parse_seek(dec, event, &seek)) return FALSE;
  const gboolean flush = (seek.flags & GST_SEEK_FLAG_FLUSH) != 0;
  /* A seek needs the length (for its end and for seeks from the end), and
   * waiting for the count here lets it finish before the flush. */
  const guint64 length = zrqdec_pull_wait_length(dec);

  if (flush) {
    /* Upstream's flush makes a pull in the task return at once. */
    GstEvent *down = gst_event_new_flush_start(), *up = gst_event_new_flush_start();
    gst_event_set_seqnum(down, seek.seqnum);
    gst_event_set_seqnum(up, seek.seqnum);
    gst_pad_push_event(dec->srcpad, down);
    gst_pad_push_event(dec->sinkpad, up);
  } else {
    gst_pad_pause_task(dec->sinkpad);
  }
  GST_PAD_STREAM_LOCK(dec->sinkpad);

  GstSegment segment = dec->segment;
  guint64 target = 0;
  const gboolean ok = zrqdec_seek_segment(&seek, length, &segment, &target);
  if (flush) {
    GstEvent *down = gst_event_new_flush_stop(TRUE), *up = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(down, seek.seqnum);
    gst_event_set_seqnum(up, seek.seqnum);
    gst_pad_push_event(dec->srcpad, down);
    gst_pad_push_event(dec->sinkpad, up);
  }
  if (ok) {
    zrqdec_apply_seek(dec, &segment, seek.seqnum, target);
    dec->seek_pending = TRUE;
    if (seek.flags & GST_SEEK_FLAG_SEGMENT) {
      GstMessage *message =
          gst_message_new_segment_start(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, (gint64)segment.start);
      gst_message_set_seqnum(message, seek.seqnum);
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
