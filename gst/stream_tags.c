// SPDX-License-Identifier: BSD-3-Clause
#include "stream_tags.h"

#include <string.h>

gchar *zrqdec_tag_text(const char *latin1, gsize size) {
  gsize length = 0;
  while (length < size && latin1[length] != '\0') length++;
  while (length > 0 && latin1[length - 1] == ' ') length--;
  if (length == 0) return NULL;

  /* Every Latin-1 byte is the code point of the same number, so one byte
   * becomes at most two in UTF-8. */
  gchar *text = g_malloc(2 * length + 1);
  gsize out = 0;
  for (gsize i = 0; i < length; i++) {
    const guint8 c = (guint8)latin1[i];
    if (c < 0x80) {
      text[out++] = (gchar)c;
    } else {
      text[out++] = (gchar)(0xC0 | (c >> 6));
      text[out++] = (gchar)(0x80 | (c & 0x3F));
    }
  }
  text[out] = '\0';
  return text;
}

static void add_text(GstTagList *tags, const gchar *tag, const char *field, gsize size) {
  gchar *text = zrqdec_tag_text(field, size);
  if (text) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, text, NULL);
  g_free(text);
}

/* The tag's year is four bytes of text; anything but four digits (or four
 * digits that make year 0) gives no date. */
static void add_year(GstTagList *tags, const char *year) {
  gint value = 0;
  for (int i = 0; i < 4; i++) {
    if (year[i] < '0' || year[i] > '9') return;
    value = 10 * value + (year[i] - '0');
  }
  if (value == 0) return;
  GstDateTime *date = gst_date_time_new_y(value);
  if (!date) return;
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, NULL);
  gst_date_time_unref(date);
}

GstTagList *zrqdec_stream_tags(const zrq_info *info) {
  GstTagList *tags = gst_tag_list_new_empty();
  if (info->has_tag) {
    add_text(tags, GST_TAG_TITLE, info->title, sizeof info->title);
    add_text(tags, GST_TAG_ARTIST, info->artist, sizeof info->artist);
    add_text(tags, GST_TAG_ALBUM, info->album, sizeof info->album);
    add_text(tags, GST_TAG_COMMENT, info->comment, sizeof info->comment);
    add_year(tags, info->year);
    if (info->track > 0) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, (guint)info->track, NULL);
    /* "???" stands for a genre number without a name. */
    if (info->genre && strcmp(info->genre, "???") != 0)
      add_text(tags, GST_TAG_GENRE, info->genre, strlen(info->genre));
  }

  gchar *codec = g_strdup_printf("ZRQ stream version %d", info->stream_version);
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec, NULL);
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
