#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the fuzz targets and runs one of them for a given time.
#
#   fuzz/run.sh stream|cli|api SECONDS [more libFuzzer arguments...]
#
# The seeds are made afresh by make_seeds (the project's encoder); the regression
# inputs of tests/data/invalid/ join them. The api target's inputs have the
# stream target's layout (option bytes, then the stream), so it takes the same
# seeds and dictionary. The corpus grows in
# $FUZZ_BUILD_DIR/corpus-TARGET across runs; findings land in
# $FUZZ_BUILD_DIR/artifacts-TARGET/ and make the script fail.
# Environment: FUZZ_BUILD_DIR (default build-fuzz in the tree), FUZZ_FORK (run
# that many worker processes that keep going after a finding), FUZZ_TIMEOUT
# (seconds for one input before it counts as a hang, default 5),
# FUZZ_EXTRA_FLAGS (more compile flags, e.g. -fno-sanitize=float-cast-overflow
# to fuzz on past a known finding).
set -euo pipefail

if [ $# -lt 2 ] || { [ "$1" != stream ] && [ "$1" != cli ] && [ "$1" != api ]; }; then
  echo "usage: fuzz/run.sh stream|cli|api SECONDS [libFuzzer arguments...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZORVEX_FUZZ_EXTRA_FLAGS="${FUZZ_EXTRA_FLAGS:-}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "fuzz_$target" make_seeds

# Each target's seeds have their own folder, so that runs of all targets can
# share the build.
seeds=$build/seeds-$target
rm -rf "$seeds" "$seeds.other"
mkdir -p "$seeds" "$seeds.other"
if [ "$target" = cli ]; then
  "$build/make_seeds" "$seeds.other" "$seeds"
else
  "$build/make_seeds" "$seeds" "$seeds.other"
fi
rm -rf "$seeds.other"
# Regression inputs: with the default options, and as the input of a plain
# single-file command line.
for f in "$root"/tests/data/invalid/*.zrq; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  if [ "$target" = cli ]; then
    { printf 'a.zrq\0out.wav\0\0'; cat "$f"; } >"$seeds/invalid-$name"
  else
    { printf '\030\0\0\0\0\0\0\0'; cat "$f"; } >"$seeds/invalid-$name"
  fi
done

corpus=$build/corpus-$target
artifacts=$build/artifacts-$target
mkdir -p "$corpus" "$artifacts"
if [ "$target" = cli ]; then max_len=16384; else max_len=65536; fi
if [ "$target" = cli ]; then dict=cli; else dict=stream; fi

args=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-5}" -rss_limit_mb=1024
      -max_len="$max_len" -dict="$root/fuzz/$dict.dict" -artifact_prefix="$artifacts/"
      -print_final_stats=1)
if [ -n "${FUZZ_FORK:-}" ]; then
  args+=(-fork="$FUZZ_FORK" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi

status=0
"$build/fuzz_$target" "${args[@]}" "$@" "$corpus" "$seeds" || status=$?

if compgen -G "$artifacts/*" >/dev/null; then
  echo "fuzz/run.sh: findings of fuzz_$target:" >&2
  ls -l "$artifacts" >&2
  exit 1
fi
exit "$status"
