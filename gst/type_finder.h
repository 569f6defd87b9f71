// SPDX-License-Identifier: BSD-3-Clause
/*
 * The type finder for audio/x-zrq (extension zrq).
 */
#ifndef ZORVEX_GST_TYPE_FINDER_H
#define ZORVEX_GST_TYPE_FINDER_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define ZRQ_TYPE_FINDER_NAME "audio/x-zrq"

gboolean zrq_type_finder_register(GstPlugin *plugin);

G_END_DECLS

#endif
