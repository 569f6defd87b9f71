#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Makes zorvex.ico from zorvex.svg, at the sizes Windows shows (16 to 48
# pixels in lists and the taskbar, 256 in large views), with Debian's
# librsvg2-bin and icoutils. The icon is kept in the tree beside its
# drawing, so that a build needs neither; run this after changing the
# drawing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngs=
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" -o "$tmp/$size.png" "$here/zorvex.svg"
  pngs="$pngs $tmp/$size.png"
done
# The large image stays PNG inside the icon, as Windows allows since Vista;
# the small ones are plain bitmaps, which every program reads.
# shellcheck disable=SC2086 # the file names are words
icotool -c -o "$here/zorvex.ico" -r "$tmp/256.png" $(printf '%s\n' $pngs | grep -v '/256.png$')
