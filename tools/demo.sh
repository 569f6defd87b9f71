#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Makes a few seconds of music-like test signal into a ZRQ stream with the
# project's encoder and decodes it with zorvex, both from BUILD_DIR.
# The stream and the decoded WAVE file go to ./demo/ in the current directory.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
for tool in zrqenc zorvex; do
  if [ ! -x "$build/$tool" ]; then
    echo "$0: $build/$tool not found; build the project first" >&2
    exit 1
  fi
done

mkdir -p demo
"$build/zrqenc" --demo 5 demo/demo.zrq
"$build/zorvex" demo/demo.zrq demo/demo.wav
echo
echo "stream:  $(pwd)/demo/demo.zrq"
echo "decoded: $(pwd)/demo/demo.wav"
