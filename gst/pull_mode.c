// SPDX-License-Identifier: BSD-3-Clause
/*
 * Pull mode: the element's own task reads upstream at any offset through the
 * library's read/seek callbacks, with one decoder. Its open reads the
 * trailing tag and finds the exact length from the frames' length fields
 * (reading the stream once), so the duration is known before the first
 * buffer goes out; zrq_seek starts a read at any sample frame.
 *
 * Seeks go through the decoder's index: a checkpoint every 64 frames,
 * recorded as reads and seeks pass them once the decoder has an index. A
 * seek within the recorded checkpoints costs a few frames of decoding; one
 * beyond them parses every frame on its way first (a third of a second for
 * an hour). So the decode begins with a seek to its first sample frame,
 * which gives the decoder its index, and the output records the checkpoints
 * it passes: a seek back costs a few frames. And the index goes ahead of the
 * output while downstream holds the streaming thread up, as a sink does
 * that plays in real time: after such a wait the thread parses the next
 * stretch of the stream (see take_index_ahead), and once the whole stream
 * is covered, a player's far seek is as quick as any other. Where
 * downstream never makes it wait (a conversion), nothing is parsed twice.
 */
/* clock_gettime and the thread's CPU clock. */
#define _POSIX_C_SOURCE 200809L

#include "zrqdec.h"

#include <stdio.h>
#include <time.h>

GST_DEBUG_CATEGORY_EXTERN(zrqdec_debug);
#define GST_CAT_DEFAULT zrqdec_debug

/* The callbacks run in the task, or in a seek handler holding the stream
 * lock. */

static long pull_read(void *user, void *buffer, size_t n) {
  ZrqPullSource *source = user;
  GstZrqDec *dec = source->dec;
  if (n == 0) return 0;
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

static const zrq_io pull_io = {pull_read, pull_seek};

static void init_source(ZrqPullSource *source, GstZrqDec *dec) {
  source->dec = dec;
  source->offset = 0;
  source->flow = GST_FLOW_OK;
}

static gboolean flushing(GstZrqDec *dec) { return dec->source.flow == GST_FLOW_FLUSHING; }

void zrqdec_pull_reset(GstZrqDec *dec) {
  init_source(&dec->source, dec);
  dec->index.ahead = 0;
  dec->index.step = 0;
  dec->index.done = FALSE;
  dec->index.waited_us = dec->index.spent_us = 0;
  dec->index.slow_turn = TRUE;
}

/* Makes the decoder's length the element's: after the decode or a pass of
 * the index has met the stream's end or its damage, the length it really
 * has (announced with duration-changed where it differs). */
static void update_length(GstZrqDec *dec) {
  zrq_info info;
  if (zrq_get_info(dec->decoder, &info) == ZRQ_OK && info.length_exact)
    zrqdec_set_length(dec, info.length, TRUE);
}

/* Posts the error of a failed open, unless a flush interrupted its reads;
 * FALSE either way. */
static gboolean open_failed(GstZrqDec *dec, int error) {
  if (flushing(dec)) return FALSE;
  if (error == ZRQ_EREAD && dec->source.flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, dec->source.flow);
  else zrqdec_post_library_error(dec, error, 0);
  return FALSE;
}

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
  init_source(&dec->source, dec);
  int error = 0;
  dec->decoder = zrq_open_callbacks(&pull_io, &dec->source, &error);
  if (!dec->decoder) return open_failed(dec, error);
  if (flushing(dec)) {
    /* The length was being found when the flush came: the next start of
     * the task opens the stream again. */
    zrq_close(dec->decoder);
    dec->decoder = NULL;
    return FALSE;
  }
  zrq_info info;
  zrq_get_info(dec->decoder, &info);
  guint8 tag[128];
  if (!zrqdec_start_stream(dec, &info, read_tag_bytes(dec, tag) ? tag : NULL)) return FALSE;
  /* The first read or seek gives the decoder its index (a seek's target,
   * where one came before the open, stays). */
  dec->seek_pending = TRUE;
  return TRUE;
}

/* Taking the index ahead of the output.
 *
 * The time the streaming thread waits for downstream is what a push takes
 * beyond the thread's own processor time. A sink that plays in real time
 * holds each buffer of 93 ms for most of that; a wait shorter than
 * WAIT_COUNTS_US is not counted, since it may be no more than the thread
 * being scheduled out on a busy machine. Each turn after a wait, while the
 * time spent on the index stays below the time waited, takes the index one
 * step further: zrq_seek a stretch beyond what it covers and a read of one
 * sample frame parse the frames on the way and record their checkpoints;
 * the next turn seeks back to the output's next sample frame, which lies
 * within them (a few frames of decoding), and goes on with the same words.
 * A step is sized from the one before to take about STEP_US: parsing costs
 * from 2.5 us a frame (SV7) to some 20 us (SV4 to SV6 frames in blocks,
 * which are parsed as a decode parses them), and with noise shaping such a
 * pass decodes the frames (the shaping filter's state is known only to a
 * decode). An hour of SV7 is covered after some 40 turns, 4 s of playing.
 * A step stays well inside what a sink holds (an audio sink 200 ms). */
#define WAIT_COUNTS_US 20000
#define STEP_US 10000
#define FRAME_SAMPLES 1152
#define FIRST_STEP_FRAMES 512
#define MIN_STEP_FRAMES 64
#define MAX_STEP_FRAMES 8192

/* The thread's processor time in microseconds, -1 where the system has no
 * such clock (the index then only follows the output). */
static gint64 thread_time_us(void) {
#ifdef CLOCK_THREAD_CPUTIME_ID
  struct timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) return (gint64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
#endif
  return -1;
}

typedef struct {
  gint64 wall, thread;
} TurnStart;

/* The processor clock is a system call, the wall clock not: it is read only
 * around turns that may wait, those after a turn that took longer than a
 * counted wait (and the first), so that a decode that runs flat out does
 * not pay for it every buffer. */
static TurnStart turn_start(GstZrqDec *dec) {
  const TurnStart t = {g_get_monotonic_time(), dec->index.slow_turn ? thread_time_us() : -1};
  return t;
}

static void note_wait(GstZrqDec *dec, TurnStart start) {
  const gint64 took = g_get_monotonic_time() - start.wall;
  dec->index.slow_turn = took >= WAIT_COUNTS_US;
  if (start.thread < 0 || !dec->index.slow_turn) return;
  const gint64 waited = took - (thread_time_us() - start.thread);
  if (waited >= WAIT_COUNTS_US) dec->index.waited_us += waited;
}

static void take_index_ahead(GstZrqDec *dec) {
  ZrqIndexAhead *index = &dec->index;
  if (index->done || index->spent_us >= index->waited_us) return;
  GST_OBJECT_LOCK(dec);
  const guint64 length = dec->length;
  GST_OBJECT_UNLOCK(dec);
  const guint64 from = MAX(index->ahead, dec->next_sample);
  if (length == G_MAXUINT64 || from >= length) {
    index->done = TRUE;
    return;
  }
  if (index->step == 0) index->step = (guint64)FIRST_STEP_FRAMES * FRAME_SAMPLES;
  const guint64 to = length - from > index->step ? from + index->step : length;
  const gint64 began = g_get_monotonic_time();
  int32_t words[2];
  const int sought = zrq_seek(dec->decoder, to);
  const long read = sought ? sought : zrq_read_s32(dec->decoder, words, 1);
  /* Back to the output's next sample frame on the next turn. */
  dec->seek_pending = TRUE;
  const gint64 took = MAX(g_get_monotonic_time() - began, 1);
  index->spent_us += took;
  if (read < 0 && flushing(dec)) return; /* a seek or a stop interrupted the pass */
  GST_LOG_OBJECT(dec, "index ahead to sample frame %" G_GUINT64_FORMAT " in %" G_GINT64_FORMAT " us", to, took);
  index->ahead = to;
  const guint64 next = (guint64)((gdouble)(to - from) * STEP_US / (gdouble)took);
  index->step = CLAMP(next, (guint64)MIN_STEP_FRAMES * FRAME_SAMPLES, (guint64)MAX_STEP_FRAMES * FRAME_SAMPLES);
  /* At the end, at damage (whose length the decoder now has) or a failed
   * read (which the decode will meet in its turn), the index is done. */
  if (read <= 0) {
    index->done = TRUE;
    update_length(dec);
  }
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

  dec->source.flow = GST_FLOW_OK;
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
      pause_task(dec, "seek failed");
      return;
    }
    dec->seek_pending = FALSE;
  }

  const guint64 before = dec->next_sample;
  const TurnStart start = turn_start(dec);
  int error = 0;
  const GstFlowReturn ret = zrqdec_push_samples(dec, &error);
  if (error == 1) {
    if (ret == GST_FLOW_OK) {
      note_wait(dec, start);
      take_index_ahead(dec);
      return;
    }
    if (ret == GST_FLOW_EOS) {
      /* The segment's end, or downstream wants no more. */
      zrqdec_finish_segment(dec);
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
      GST_ELEMENT_FLOW_ERROR(dec, ret);
    }
    pause_task(dec, gst_flow_get_name(ret));
    return;
  }
  if (error == ZRQ_EREAD && flushing(dec)) {
    /* A seek starts the task again; its zrq_seek clears the read error. */
    dec->seek_pending = TRUE;
    pause_task(dec, "flushing");
    return;
  }
  update_length(dec);
  if (error == 0) {
    zrqdec_finish_segment(dec);
    pause_task(dec, "end of stream");
    return;
  }
  if (error == ZRQ_EREAD && dec->source.flow < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(dec, dec->source.flow);
  else zrqdec_post_library_error(dec, error, before);
  pause_task(dec, zrq_strerror(error));
}

gboolean zrqdec_pull_activate(GstZrqDec *dec, gboolean active) {
  if (active) return gst_pad_start_task(dec->sinkpad, pull_loop, dec->sinkpad, NULL);
  /* A task that waits for the state change would keep the stop waiting. */
  zrqdec_set_state_settled(dec, TRUE);
  const gboolean stopped = gst_pad_stop_task(dec->sinkpad);
  zrqdec_pull_reset(dec);
  return stopped;
}

gboolean zrqdec_pull_seek(GstZrqDec *dec, GstEvent *event) {
  ZrqSeek seek;
  if (!zrqdec_parse_seek(dec, event, &seek)) return FALSE;
  const gboolean flush = (seek.flags & GST_SEEK_FLAG_FLUSH) != 0;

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

  /* The length (for the segment's end and seeks from the end), as the open
   * found it or the decode since. */
  GST_OBJECT_LOCK(dec);
  const guint64 length = dec->length;
  GST_OBJECT_UNLOCK(dec);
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
