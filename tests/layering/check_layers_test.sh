#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The layering check finds what breaks the layers: each case below changes a
# small tree laid out as src/ is (the command line on the public header, the
# command line's internal header, the containers and the platform beneath
# it, the C API on the core) and holds the check's report and status to what
# it must say. A check that passed everything would fail here.
#
#   tests/layering/check_layers_test.sh [SOURCE_DIR]
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
check=$root/tests/layering/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A file of the tree with the quoted includes given.
file() {
  path=$1
  shift
  mkdir -p "$(dirname "$path")"
  : >"$path"
  for included in "$@"; do printf '#include "%s"\n' "$included" >>"$path"; done
}

# The tree every case starts from, which keeps to the layers.
base_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cd "$work/tree" || exit 2
  file include/zorvex.h
  file src/util/bits.h
  file src/format/tables.h util/bits.h
  file src/decoder_state.h util/bits.h format/tables.h
  file src/stream/header.h format/tables.h decoder_state.h
  file src/frame/samples.h util/bits.h
  file src/core/setup.h stream/header.h frame/samples.h
  file src/api/api.cpp core/setup.h zorvex.h api/run_decoder.h
  file src/api/run_decoder.h zorvex.h
  file src/platform/files.h
  file src/output/containers.h platform/files.h
  file src/frontend/cli.h
  file src/frontend/cli.cpp frontend/cli.h zorvex.h api/run_decoder.h output/containers.h
  file src/main.cpp frontend/cli.h platform/files.h
}

clean="every include of src/, and everything it brings, keeps to the layers"
failed=0

# case NAME STATUS EXPECTED CHANGES: the changes (shell commands run in the
# tree) must make the check print EXPECTED and end with STATUS.
case_of() {
  name=$1 status=$2 expected=$3 changes=$4
  base_tree
  eval "$changes"
  got=$(sh "$check" "$work/tree" 2>&1)
  got_status=$?
  if [ "$got" != "$expected" ] || [ "$got_status" -ne "$status" ]; then
    echo "FAILED: $name"
    echo "  expected (status $status):"
    printf '%s\n' "$expected" | sed 's/^/    /'
    echo "  got (status $got_status):"
    printf '%s\n' "$got" | sed 's/^/    /'
    failed=1
  fi
}

case_of "the tree as it is" 0 "$clean" ":"

case_of "the command line includes the core" 1 \
  'frontend/cli.cpp: the frontend layer includes "core/setup.h" of the core layer' \
  'file src/frontend/cli.cpp zorvex.h core/setup.h'

# The containers may use util/, the command line may not: a header of theirs
# that brings it in is caught at the command line's include.
case_of "the command line reaches util through the containers' header" 1 \
  'frontend/cli.cpp: the frontend layer reaches "util/bits.h" of the util layer through "output/containers.h"' \
  'file src/output/containers.h platform/files.h util/bits.h'

case_of "two headers deep" 1 \
  'frontend/cli.cpp: the frontend layer reaches "util/bits.h" of the util layer through "output/wave.h"' \
  'file src/output/containers.h platform/files.h output/wave.h; file src/output/wave.h util/bits.h'

# The internal header may bring nothing but the public one; what it brings
# from the core is caught in it and in the command line that includes it.
case_of "the internal header brings the core" 1 \
  'api/run_decoder.h: the internal layer includes "core/setup.h" of the core layer
frontend/cli.cpp: the frontend layer reaches "core/setup.h" of the core layer through "api/run_decoder.h"' \
  'file src/api/run_decoder.h zorvex.h core/setup.h'

# The C API is built on the core and sees what the core's headers are made
# of; the command line through an api/ header other than the internal one
# may not.
case_of "the command line includes another header of the API" 1 \
  'frontend/cli.cpp: the frontend layer includes "api/record.h" of the api layer' \
  'file src/api/record.h core/setup.h; file src/frontend/cli.cpp zorvex.h api/record.h'

case_of "the core reaches the command line through a stream header" 1 \
  'api/api.cpp: the api layer reaches "frontend/cli.h" of the frontend layer through "stream/header.h"
core/setup.h: the core layer reaches "frontend/cli.h" of the frontend layer through "stream/header.h"
stream/header.h: the stream layer includes "frontend/cli.h" of the frontend layer' \
  'file src/stream/header.h format/tables.h frontend/cli.h'

case_of "headers that include each other" 0 "$clean" \
  'file src/output/containers.h platform/files.h output/wave.h; file src/output/wave.h output/containers.h'

case_of "an include of no file" 1 \
  'frontend/cli.cpp: includes "frontend/gone.h", which is no file of the tree' \
  'file src/frontend/cli.cpp zorvex.h frontend/gone.h'

case_of "a folder no rule covers" 1 \
  "extra/more.h: no rule says what the layer 'extra' may include" \
  'file src/extra/more.h'

[ $failed -eq 0 ] && echo "the layering check reports every case as it must"
exit $failed
