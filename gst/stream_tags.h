// SPDX-License-Identifier: BSD-3-Clause
/*
 * The tag list of a ZRQ stream: the texts of the tag at the end of the file,
 * what the stream is, and its bitrate.
 */
#ifndef ZORVEX_GST_STREAM_TAGS_H
#define ZORVEX_GST_STREAM_TAGS_H

#include <gst/gst.h>
#include <zorvex.h>

G_BEGIN_DECLS

/* A new tag list (never NULL): from the file's last 128 bytes (NULL where
 * they are not at hand, as in push mode) title, artist, album, date,
 * comment, track number and genre, where the library found a tag with text
 * there; always the codec ("ZRQ stream version 7") and the container format
 * ("ZRQ"); when known, the bitrate. */
GstTagList *zrqdec_stream_tags(const zrq_info *info, const guint8 *tag_bytes);

G_END_DECLS

#endif
