#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The layers of src/ (see src/core/decoder.h). Every #include "..." of a file
# must name a header of its own layer or of one it may include, and every
# header it reaches through the headers it includes, however deep, must be
# of a layer it may see: a layer cannot use another through a third's
# header. Prints each include that breaks this (and the header through which
# one it may not see is reached) and fails; also fails on an include that names no
# file of the tree, and on a folder of src/ that no rule covers.
#
#   tests/layering/check_layers.sh [SOURCE_DIR]
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root/src" || exit 2

# The layers a file of each layer may include. "state" is decoder_state.h,
# "public" the library's own header, include/zorvex.h, and "internal" the
# library's one header for the command line alone, api/run_decoder.h. The
# platform layer (files, descriptors, the console, signals, the clock: what
# differs between POSIX and Windows) is at the bottom beside util/ and
# includes nothing of the decoder; the layers that read and write files use
# it, the decoding layers between them never do. The command line sees the
# library through its headers alone, and the containers.
allowed() {
  case $1 in
    platform) echo "platform" ;;
    util) echo "util" ;;
    format) echo "util format" ;;
    state) echo "util format" ;;
    stream | frame | recon) echo "util format state $1" ;;
    output) echo "util platform output" ;;
    core) echo "util format state platform stream frame recon core" ;;
    frontend) echo "output platform frontend public internal" ;;
    internal) echo "public" ;;
    api) echo "core stream platform api public internal" ;;
    program) echo "frontend platform" ;;
    *) echo "" ;;
  esac
}

# The layers a file of each layer may reach through the headers it
# includes: those it may include, and for the library's C API, which is
# built on the core, what the core's headers are made of.
visible() {
  case $1 in
    api) echo "$(allowed api) util format state frame recon" ;;
    *) allowed "$1" ;;
  esac
}

# The layer of a path relative to src/ (or of an included name).
layer_of() {
  case $1 in
    zorvex.h) echo public ;;
    api/run_decoder.h) echo internal ;;
    decoder_state.h) echo state ;;
    main.cpp) echo program ;;
    */*) echo "${1%%/*}" ;;
    *) echo unknown ;;
  esac
}

# The quoted includes of a file of src/ (zorvex.h stands for include/zorvex.h).
includes_of() {
  case $1 in
    zorvex.h) set -- "$root/include/zorvex.h" ;;
  esac
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

# Whether a name is a file of the tree.
exists() {
  if [ "$(layer_of "$1")" = public ]; then [ -f "$root/include/$1" ]; else [ -f "$1" ]; fi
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
  seen=$(visible "$layer")
  for name in $(includes_of "$file"); do
    target=$(layer_of "$name")
    if ! exists "$name"; then
      echo "$file: includes \"$name\", which is no file of the tree"
      status=1
      continue
    fi
    case " $rules " in
      *" $target "*) ;;
      *)
        echo "$file: the $layer layer includes \"$name\" of the $target layer"
        status=1
        continue
        ;;
    esac
    # Everything the included header brings, breadth first; each header once.
    queue="$name"
    done_list=" $name "
    while [ -n "$queue" ]; do
      set -- $queue
      header=$1
      shift
      queue="$*"
      for inner in $(includes_of "$header"); do
        case "$done_list" in *" $inner "*) continue ;; esac
        done_list="$done_list$inner "
        exists "$inner" || continue  # reported where it is included
        inner_layer=$(layer_of "$inner")
        case " $seen " in
          *" $inner_layer "*) queue="$queue $inner" ;;
          *)
            echo "$file: the $layer layer reaches \"$inner\" of the $inner_layer layer through \"$header\""
            status=1
            ;;
        esac
      done
    done
  done
done
[ $status -eq 0 ] && echo "every include of src/, and everything it brings, keeps to the layers"
exit $status
