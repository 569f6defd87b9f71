// SPDX-License-Identifier: BSD-3-Clause
/*
 * The zorvex GStreamer plugin: the zrqdec element and the audio/x-zrq type
 * finder, over libzorvex's public API.
 */
#include <gst/gst.h>
#include <zorvex.h>

#include "type_finder.h"
#include "zrqdec.h"

/* GST_PLUGIN_DEFINE names the package through this macro. */
#define PACKAGE "zorvex"

static gboolean plugin_init(GstPlugin *plugin) {
  return gst_element_register(plugin, "zrqdec", GST_RANK_PRIMARY, GST_TYPE_ZRQ_DEC) &&
         zrq_type_finder_register(plugin);
}

/* The version is the library's, from its header. */
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zorvex, "ZRQ compressed audio: decoder and type finder",
                  plugin_init, ZORVEX_VERSION_STRING, "BSD", "zorvex", "zorvex")
