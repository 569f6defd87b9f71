// SPDX-License-Identifier: BSD-3-Clause
#include "stream_tags.h"

#include <gst/tag/tag.h>

GstTagList *zrqdec_stream_tags(const zrq_info *info, const guint8 *tag_bytes) {
  /* The texts as GStreamer reads every ID3v1 tag (as the tag demuxer would,
   * had it taken the tag first): trailing spaces dropped, text that is not
   * UTF-8 taken as Latin-1 (or what GST_ID3V1_TAG_ENCODING names), the year
   * as a date, the ID3v1.1 track number, the genre by GStreamer's names. As
   * for the command line, a genre alone makes no tag. */
  GstTagList *tags = info->has_tag && tag_bytes ? gst_tag_list_new_from_id3v1(tag_bytes) : NULL;
  if (!tags) tags = gst_tag_list_new_empty();

  /* What the stream is: a stream format of its own, without a container. */
  gchar *codec = g_strdup_printf("ZRQ stream version %d", info->stream_version);
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec, GST_TAG_CONTAINER_FORMAT, "ZRQ", NULL);
  g_free(codec);
  /* The figure of the command line's stream line: the header's bitrate where
   * an SV4 to SV6 header gives one, otherwise the average over the file's
   * audio data, which a source without a known size does not give (0). */
  if (info->bitrate_kbps > 0.0 && info->bitrate_kbps < 4e6) {
    const guint bitrate = (guint)(info->bitrate_kbps * 1000.0 + 0.5);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, bitrate, GST_TAG_NOMINAL_BITRATE, bitrate, NULL);
  }
  return tags;
}
