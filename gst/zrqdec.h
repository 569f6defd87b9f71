// SPDX-License-Identifier: BSD-3-Clause
/*
 * zrqdec: the element that turns a ZRQ stream into raw audio.
 *
 * ZRQ frames are not byte-aligned and carry no sync word, so no parser can
 * cut the byte stream into frames for a decoder behind it: this one element
 * owns the whole stream, as a demuxer does. Upstream that can be read at any
 * offset (filesrc) is decoded on the element's own task through read/seek
 * callbacks, which gives the exact duration and sample-accurate seeks; other
 * upstream (a pipe, the network) pushes its bytes into a feed decoder.
 */
#ifndef ZORVEX_GST_ZRQDEC_H
#define ZORVEX_GST_ZRQDEC_H

#include <gst/gst.h>
#include <zorvex.h>

G_BEGIN_DECLS

#define GST_TYPE_ZRQ_DEC (gst_zrq_dec_get_type())
G_DECLARE_FINAL_TYPE(GstZrqDec, gst_zrq_dec, GST, ZRQ_DEC, GstElement)

/* Sample frames per output buffer: 32 KiB of S32 or F32 stereo, 93 ms. */
#define ZRQDEC_BUFFER_FRAMES 4096
#define ZRQDEC_RATE 44100

/* The decoder options, the command line's switches. */
typedef struct {
  gint bits;
  gdouble dither; /* negative: chosen from the word length */
  gboolean shape;
  gdouble scale;
  gboolean clip;
} ZrqDecOptions;

/* A view of upstream's bytes for the library's read/seek callbacks: its own
 * offset, and the last pull's result, so that a read that failed because of
 * a flush is not taken for damage. */
typedef struct {
  struct _GstZrqDec *dec;
  guint64 offset;
  GstFlowReturn flow;
} ZrqPullSource;

/* Pull mode: how far the decoder's seek index has been taken ahead of the
 * output (see pull_mode.c), and the time the streaming thread waited for
 * downstream against the time it spent on that, in microseconds. */
typedef struct {
  guint64 ahead; /* the sample frame the passes ahead have reached */
  guint64 step;  /* sample frames the next pass goes beyond that, 0 before the first */
  gboolean done; /* it holds them all, or the stream ends before */
  gint64 waited_us, spent_us;
  gboolean slow_turn; /* the last turn took as long as a wait that counts */
} ZrqIndexAhead;

struct _GstZrqDec {
  GstElement parent;
  GstPad *sinkpad;
  GstPad *srcpad;

  /* Properties, under the object lock; a stream takes them when it opens. */
  ZrqDecOptions options;

  /* Everything below belongs to the streaming thread (the sink pad's stream
   * lock), except where a field says otherwise. */
  zrq_decoder *decoder;
  zrq_info info;
  gboolean pull_mode;
  gboolean stream_open;   /* the info is in and the options are set */
  gboolean use_float;     /* negotiated F32 instead of S32 */
  gboolean sent_header;   /* stream-start, caps and tags are out */
  gboolean need_segment;  /* the next buffer follows a new segment event */
  gboolean discont;       /* the next buffer starts after a jump */
  GstTagList *tags;       /* tags still to send, before the first buffer */
  /* What a tag demuxer before this element found, and whether that changed
   * since it went out; under the object lock, since in pull mode the tag
   * event comes from whichever thread reads first. */
  GstTagList *upstream_tags;
  gboolean upstream_tags_changed;
  GstSegment segment;     /* TIME; changed by seeks under the stream lock */
  guint32 segment_seqnum; /* of the seek that made the segment, 0 for none */
  guint64 next_sample;    /* sample frame of the next buffer */
  guint64 stop_sample;    /* end of the segment, G_MAXUINT64 for the stream's end */
  gboolean seek_pending;  /* pull mode: zrq_seek to next_sample before reading */

  /* Pull mode: the upstream bytes as the decoder reads them, and the
   * index's lead over the output (pull_mode.c). */
  ZrqPullSource source;
  gint64 upstream_size; /* -1 unknown */
  ZrqIndexAhead index;

  /* Whether the element's change to PAUSED is over (pull_loop waits for it
   * before the stream opens); with state_cond, under state_lock. */
  GMutex state_lock;
  GCond state_cond;
  gboolean state_settled;

  /* Push mode: the end of the input has been marked; the sample frame a
   * seek wants the decoder to go to once it has opened (0 for none). */
  gboolean fed_end;
  guint64 push_target;
  /* Push mode: a seek handed upstream as a seek to the stream's first byte,
   * to be applied once upstream's flush has reset the stream; under the
   * object lock. */
  gboolean push_seek_pending;
  GstSegment push_seek_segment;
  guint32 push_seek_seqnum;
  guint64 push_seek_target;

  /* What the queries of other threads read, under the object lock: the
   * stream's length in sample frames (G_MAXUINT64 unknown), whether it is
   * exact or what is known so far (a bound from the header, or an estimate
   * in push mode), the stream's bytes per second (0 unknown), the sample
   * frame after the last one pushed, and the segment as it went out. */
  guint64 length;
  gboolean length_exact;
  gdouble byte_rate;
  guint64 position;
  GstSegment out_segment;
};

/* Makes the length known so far the element's (under the object lock),
 * unless it knows the exact one already; an exact one that differs from
 * what was said is announced with duration-changed. Any thread. */
void zrqdec_set_length(GstZrqDec *dec, guint64 length, gboolean exact);

/* Sample frame <-> running stream time. */
GstClockTime zrqdec_sample_time(guint64 sample);
guint64 zrqdec_time_sample(GstClockTime time);

/* Opens the stream's decoding state after `decoder` was opened: takes the
 * info (the stream's facts and tag, and its length or a bound for it), makes
 * the tags (with the file's last 128 bytes where they are at hand, else
 * NULL) and sets the options. FALSE (with an error posted) when an option is
 * refused. */
gboolean zrqdec_start_stream(GstZrqDec *dec, const zrq_info *info, const guint8 *tag_bytes);
/* Sets the element's options on a decoder; FALSE with an error posted when
 * it refuses one. */
gboolean zrqdec_set_options(GstZrqDec *dec, zrq_decoder *decoder);

/* Posts the error message for a library error code: the stream is not ZRQ,
 * is damaged or cut short, or could not be read. `good` is the number of
 * sample frames that went out before it. */
void zrqdec_post_library_error(GstZrqDec *dec, int error, guint64 good);

/* Decodes up to one buffer of the current segment and pushes it (with the
 * caps, segment and tag events it needs first). Sets *error to the library
 * code when the decoder gave no samples (0 at the end of the stream,
 * ZRQ_EAGAIN when a feed decoder wants more input, otherwise the code that
 * ended the stream); *error is 1 when samples went out, or when the segment's
 * end is reached before the stream's (the flow is then GST_FLOW_EOS). */
GstFlowReturn zrqdec_push_samples(GstZrqDec *dec, int *error);

/* A seek event's request in time (one in sample frames converted). */
typedef struct {
  gdouble rate;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  guint32 seqnum;
} ZrqSeek;

/* FALSE for a seek the element refuses in either mode: in another format
 * than time or sample frames, or backwards (a stream can only be decoded
 * forwards, so a negative rate is refused everywhere). */
gboolean zrqdec_parse_seek(GstZrqDec *dec, GstEvent *event, ZrqSeek *seek);
/* Applies the seek to the segment (the stream's length in sample frames,
 * G_MAXUINT64 unknown): the segment from the first sample frame at or after
 * the seek's time, and that frame. FALSE when the seek makes no segment. */
gboolean zrqdec_seek_segment(const ZrqSeek *seek, guint64 length, GstSegment *segment, guint64 *target);
/* Makes the segment the element's: output goes on from `target` with a new
 * segment event (with the seek's seqnum) and a discontinuity. */
void zrqdec_apply_seek(GstZrqDec *dec, const GstSegment *segment, guint32 seqnum, guint64 target);

/* Sends EOS, or for a segment seek the segment-done message and event. */
void zrqdec_finish_segment(GstZrqDec *dec);

/* Pull mode (pull_mode.c). */
gboolean zrqdec_pull_activate(GstZrqDec *dec, gboolean active);
/* Resets the source and the index's lead. */
void zrqdec_pull_reset(GstZrqDec *dec);
gboolean zrqdec_pull_seek(GstZrqDec *dec, GstEvent *event);

/* Push mode (push_mode.c). */
GstFlowReturn zrqdec_push_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer);
gboolean zrqdec_push_sink_event(GstZrqDec *dec, GstEvent *event);
gboolean zrqdec_push_seek(GstZrqDec *dec, GstEvent *event);

/* Marks the element's change to PAUSED as over, or its beginning; any
 * thread. */
void zrqdec_set_state_settled(GstZrqDec *dec, gboolean settled);

/* Forgets the stream: closes the decoder, drops tags, resets positions. */
void zrqdec_reset(GstZrqDec *dec);

G_END_DECLS

#endif
