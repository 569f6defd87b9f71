#!/bin/bash
# SPDX-License-Identifier: BSD-3-Clause
# The Python binding at scale: converting an archive to WAVE files with the
# example examples/convert_archive.py on a local Dask cluster (start-up
# included, and on a cluster already running) and in a process pool, against
# the README's xargs recipe with zorvex on as many processes, and the fixed
# cost of each engine on an archive of no stream; then the speed-up of
# decoding in threads by block size (bench/python_threads.py).
#
#   bench/python_scale.sh [STREAMS] [MINUTES] [PROCESSES] [REPETITIONS]
#                                   (default 32 streams of 5 minutes, 4, 5)
#
# Builds a Release zorvex, zrqenc and libzorvex in build-bench/ and makes the
# archive (copies of one music-like stream at about 256 kbit/s, as
# bench/run.sh encodes it) in build-bench/bench-data/archive/; the WAVE files
# (16-bit, about 1.7 GB for the default archive) are removed before each run.
# Every command writes the same words, one WAVE file per stream.
# Needs hyperfine and Debian's python3-numpy and python3-distributed.
set -euo pipefail

streams=${1:-32}
minutes=${2:-5}
processes=${3:-4}
reps=${4:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
data=$build/bench-data
archive=$data/archive
python=/usr/bin/python3

for tool in hyperfine; do
  command -v $tool >/dev/null || { echo "python_scale.sh: $tool is not installed" >&2; exit 1; }
done
"$python" -c 'import numpy, distributed' || { echo "python_scale.sh: $python lacks numpy or distributed" >&2; exit 1; }

echo "building zorvex, zrqenc and libzorvex (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zorvex zrqenc zorvex_shared >/dev/null
export ZORVEX_LIBRARY=$build/libzorvex.so PYTHONPATH=$root/python PATH=$build:$PATH

one=$data/archive-$minutes.zrq
mkdir -p "$data"
[ -s "$one" ] || zrqenc --snr 35.5 --demo $((minutes * 60)) "$one"
rm -rf "$archive" "$data/empty"
mkdir -p "$data/empty"
for i in $(seq 1 "$streams"); do
  mkdir -p "$archive/$((i % 4))"
  cp "$one" "$archive/$((i % 4))/s$i.zrq"
done
clean="find $archive -name '*.wav' -delete"
echo "$streams streams of $minutes minutes in $archive, $processes processes, $(nproc) processors"

# A cluster already running, as on a cluster's machines: its address.
cluster_log=$(mktemp)
exec 3> >("$python" "$root/python/tests/cluster_host.py" "$processes" >"$cluster_log" 2>/dev/null)
while [ ! -s "$cluster_log" ]; do sleep 0.2; done
address=$(head -n1 "$cluster_log")

hyperfine --warmup 1 --runs "$reps" --prepare "$clean" --export-markdown "$data/python_scale.md" \
  -n "xargs -P$processes zorvex" \
  "find $archive -name '*.zrq' -print0 | xargs -0 -r -P$processes -I{} zorvex --quiet --bits 16 --pack {} {}.wav" \
  -n "Dask, local cluster of $processes (start-up included)" \
  "$python $root/examples/convert_archive.py --workers $processes --bits 16 $archive >/dev/null 2>&1" \
  -n "process pool of $processes" \
  "$python $root/examples/convert_archive.py --processes $processes --bits 16 $archive >/dev/null" \
  -n "Dask, cluster of $processes running" \
  "$python $root/examples/convert_archive.py --scheduler $address --bits 16 $archive >/dev/null 2>&1" \
  -n "fixed cost: process pool, no stream" \
  "$python $root/examples/convert_archive.py --processes $processes $data/empty >/dev/null" \
  -n "fixed cost: Dask client of a running cluster, no stream" \
  "$python $root/examples/convert_archive.py --scheduler $address $data/empty >/dev/null 2>&1" \
  -n "fixed cost: local Dask cluster, no stream" \
  "$python $root/examples/convert_archive.py --workers $processes $data/empty >/dev/null 2>&1"
exec 3>&-
rm -f "$cluster_log"
eval "$clean"

echo
echo "decoding in threads (int32, results dropped):"
"$python" "$root/bench/python_threads.py" "$reps" $(find "$archive" -name '*.zrq' | sort -V | head -n 8)
