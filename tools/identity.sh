#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Compares two zorvex binaries on a fixed set of command lines: exit status,
# console text (with its clock-dependent parts made fixed) and every byte of
# every output. A refactoring of the decoder must leave all of them alone.
#
#   tools/identity.sh REFERENCE_ZORVEX NEW_ZORVEX [ZRQENC]
#   tools/identity.sh --rev GIT_REVISION [BUILD_DIR]
#
# The second form builds the given revision in a scratch worktree and compares
# it with BUILD_DIR/zorvex (default: build). The streams are made by zrqenc
# (from BUILD_DIR, or the third argument); nothing here is committed audio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --rev ]; then
  rev=${2:?revision}
  build=${3:-$root/build}
  scratch=$(mktemp -d)
  trap 'git -C "$root" worktree remove --force "$scratch/tree" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  git -C "$root" worktree add --detach "$scratch/tree" "$rev" >/dev/null 2>&1
  cmake -S "$scratch/tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DZORVEX_TESTS=OFF >/dev/null
  cmake --build "$scratch/build" -j"$(nproc)" --target zorvex >/dev/null
  "$0" "$scratch/build/zorvex" "$build/zorvex" "$build/zrqenc"
  exit $?
fi

ref=$(realpath "${1:?reference zorvex}")
new=$(realpath "${2:?new zorvex}")
zrqenc=$(realpath "${3:-$(dirname "$new")/zrqenc}")

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
streams=$work/streams
mkdir -p "$streams"
(
  cd "$streams"
  "$zrqenc" --demo 3 v7.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 40 --ms m7.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 40 --intensity i7.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 50 --sv 6 --bitrate 192 --ms v6.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 50 --sv 5 --bitrate 256 v5.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 50 --sv 4 --bitrate 320 --blocksize 3 v4.zrq >/dev/null
  "$zrqenc" --demo 2 --snr 30 --sv 6 --bitrate 64 --intensity i6.zrq >/dev/null
  "$zrqenc" --demo 1 --snr 20 --maxband 12 short.zrq >/dev/null
  cp v7.zrq tagged.zrq
  printf 'TAG%-30s%-30s%-30s%-4s%-28s\0\7\21' Title Artist Album 1999 Comment >>tagged.zrq
  head -c 9000 v7.zrq >cut7.zrq
  head -c 5000 v4.zrq >cut4.zrq
  head -c 20 v7.zrq >tiny.zrq
  : >empty.zrq
  # Damage in the middle of the stream: a frame that breaks.
  python3 - <<'EOF'
data = bytearray(open("m7.zrq", "rb").read())
mid = len(data) // 2
data[mid:mid + 8] = b"\xff" * 8
open("flip.zrq", "wb").write(data)
EOF
  printf 'ZRQ\6%s' "$(head -c 40 /dev/zero | tr '\0' 'x')" >bad.zrq
)

# name | how standard output is taken (file, pipe) | arguments
cases=(
  "plain|file|v7.zrq out.wav"
  "aiff|file|--aiff v7.zrq out.aiff"
  "raw-be|file|--raw-be m7.zrq -"
  "raw-le-pipe|pipe|--raw-le i7.zrq -"
  "raw|file|--raw v6.zrq -"
  "wav-stdout-file|file|v5.zrq -"
  "wav-stdout-pipe|pipe|v4.zrq -"
  "bits16|file|--bits 16 v7.zrq out.wav"
  "bits16-shape|file|--bits 16 --shape m7.zrq out.wav"
  "shape-dither|file|--shape --dither 0.7 --bits 12 i7.zrq out.wav"
  "bits20-auto|file|--bits 20 v6.zrq out.wav"
  "dither-after-bits|file|--dither 1.5 --bits 14 v5.zrq out.wav"
  "bits32|file|--bits 32 v4.zrq out.wav"
  "scale|file|--scale 3.5 v7.zrq out.wav"
  "scale-small|file|--scale 0.01 --bits 16 i6.zrq out.wav"
  "clip|file|--clip v7.zrq m7.zrq v6.zrq out.wav"
  "clip-scale|file|--clip --scale 2 tagged.zrq out.wav"
  "start|file|--start 0.7 --dur 0.5 v7.zrq out.wav"
  "start-edges|file|--start 0.0109 m7.zrq --start 0.0218 m7.zrq --start 0.0326 m7.zrq out.wav"
  "percent|file|--start -50 --duration -10% v6.zrq out.wav"
  "mid|file|--start mid v5.zrq out.wav"
  "beyond|file|--start 100 v7.zrq out.wav"
  "tail|file|--start 2.99 v7.zrq --start 1.99 v6.zrq out.wav"
  "batch-file|file|v7.zrq m7.zrq i7.zrq v6.zrq v5.zrq v4.zrq i6.zrq out.wav"
  "batch-stdout|pipe|v4.zrq v7.zrq short.zrq -"
  "batch-dir|file|v7.zrq --aiff m7.zrq --raw-be v6.zrq --raw v4.zrq outdir"
  "stream-name-output|pipe|v7.zrq short.zrq"
  "switches-between|file|v7.zrq --bits 16 --shape m7.zrq --noclip --clip v6.zrq out.wav"
  "tagged|file|tagged.zrq out.wav"
  "cut7|file|cut7.zrq v7.zrq out.wav"
  "cut4|file|cut4.zrq out.wav"
  "tiny|file|tiny.zrq empty.zrq short.zrq out.wav"
  "flip|file|flip.zrq short.zrq out.wav"
  "bad-version|file|bad.zrq short.zrq out.wav"
  "stdin-file|file|- out.wav <v7.zrq"
  "stdin-pipe|file|- out.wav <<pipe:m7.zrq"
  "missing-input|file|short.zrq missing.zrq out.wav"
  "no-value|file|short.zrq --bits"
  "help|file|--help"
  "usage|file|"
  "not-creatable|file|short.zrq nodir/out.wav"
  "empty-output|file|out.wav"
  "dash-only|file|-"
)

run_case() {  # binary dir entry
  local zorvex=$1 dir=$2 entry=$3
  local how=${entry#*|}
  how=${how%%|*}
  local args=${entry##*|}
  mkdir -p "$dir"
  cp "$streams"/*.zrq "$dir"
  mkdir -p "$dir/outdir"
  (
    cd "$dir"
    local stdin=/dev/null pipein=
    if [[ $args == *"<<pipe:"* ]]; then
      pipein=${args##*<<pipe:}
      args=${args%% <<pipe:*}
    elif [[ $args == *"<"* ]]; then
      stdin=${args##*<}
      args=${args%% <*}
    fi
    # shellcheck disable=SC2086
    set -- $args
    status=0
    if [ -n "$pipein" ]; then
      if [ "$how" = pipe ]; then
        cat "$pipein" | "$zorvex" "$@" 2>stderr.txt | cat >stdout.bin || status=$?
      else
        cat "$pipein" | "$zorvex" "$@" 2>stderr.txt >stdout.bin || status=$?
      fi
    elif [ "$how" = pipe ]; then
      "$zorvex" "$@" <"$stdin" 2>stderr.txt | cat >stdout.bin
      status=${PIPESTATUS[0]}
    else
      "$zorvex" "$@" <"$stdin" 2>stderr.txt >stdout.bin || status=$?
    fi
    echo "$status" >status.txt
    perl -0pi -e 's/ \(runtime: [0-9]+\.[0-9]{2} s  speed: [0-9]+\.[0-9]{2}x\)/ (runtime)/g;
                  s/(\rFrame [0-9]+ +[ 0-9:-]{6}:[0-9]{2}\.[0-9]{2} (jumping|decoded) \([ 0-9.]{4,5}%\))+/<progress>/g' stderr.txt
    rm -f "${streams##*/}"
    for f in "$streams"/*.zrq; do cmp -s "$f" "$(basename "$f")" && rm "$(basename "$f")"; done
  )
}

failed=0
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  run_case "$ref" "$work/ref/$name" "$entry"
  run_case "$new" "$work/new/$name" "$entry"
  if ! diff -r "$work/ref/$name" "$work/new/$name" >"$work/diff.txt" 2>&1; then
    echo "DIFFERENT: $name ($entry)"
    head -20 "$work/diff.txt"
    failed=1
  fi
done
if [ $failed = 0 ]; then
  echo "identical: ${#cases[@]} command lines"
fi
exit $failed
