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

/* A new tag list (never NULL) with title, artist, album, the year as a date,
 * comment, track number and genre where the tag has them, and always the
 * codec ("ZRQ stream version 7") and, when known, the bitrate. */
GstTagList *zrqdec_stream_tags(const zrq_info *info);

/* A tag field (Latin-1 bytes, padded with spaces or zero bytes) as UTF-8
 * without the padding; NULL when nothing is left. Free with g_free. */
gchar *zrqdec_tag_text(const char *latin1, gsize size);

G_END_DECLS

#endif
