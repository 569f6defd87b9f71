#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The layers of src/ (see src/core/decoder.h): every #include "..." of a file
# must name a header of its own layer or of one it may use. Prints each
# include that breaks this and fails; also fails on an include that names no
# file of the tree, and on a folder of src/ that no rule covers.
#
#   tests/layering/check_layers.sh [SOURCE_DIR]
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root/src" || exit 2

# The layers a file of each layer may include. "state" is decoder_state.h,
# "public" the library's own header, include/zorvex.h. The platform layer
# (files, descriptors, the console, signals: what differs between POSIX and
# Windows) is at the bottom beside util/ and includes nothing of the
# decoder; the layers that read and write files use it, the decoding layers
# between them never do.
allowed() {
  case $1 in
    platform) echo "platform" ;;
    util) echo "util" ;;
    format) echo "util format" ;;
    state) echo "util format" ;;
    stream | frame | recon) echo "util format state $1" ;;
    output) echo "util format state platform output" ;;
    core) echo "util format state platform stream frame recon core" ;;
    frontend) echo "core output platform frontend public" ;;
    api) echo "core platform api public" ;;
    program) echo "frontend platform" ;;
    *) echo "" ;;
  esac
}

# The layer of a path relative to src/ (or of an included name).
layer_of() {
  case $1 in
    zorvex.h) echo public ;;
    decoder_state.h) echo state ;;
    main.cpp) echo program ;;
    */*) echo "${1%%/*}" ;;
    *) echo unknown ;;
  esac
}

status=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort); do
  layer=$(layer_of "$file")
  rules=$(allowed "$layer")
  if [ -z "$rules" ]; then
    echo "$file: no rule says what the layer '$layer' may include"
    status=1
    continue
  fi
  for name in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    target=$(layer_of "$name")
    if [ "$target" = public ]; then
      [ -f "$root/include/$name" ] || { echo "$file: includes $name, which is no header of include/"; status=1; }
    elif [ ! -f "$name" ]; then
      echo "$file: includes \"$name\", which is no file of src/"
      status=1
    fi
    case " $rules " in
      *" $target "*) ;;
      *)
        echo "$file: the $layer layer includes \"$name\" of the $target layer"
        status=1
        ;;
    esac
  done
done
[ $status -eq 0 ] && echo "every include of src/ keeps to the layers"
exit $status
