#!/bin/bash
# SPDX-License-Identifier: BSD-3-Clause
# Decoding speed of zorvex against mpg123, single-threaded, on the same
# music-like signal at the same two bitrates (about 256 and 384 kbit/s).
# A ZRQ frame costs the same synthesis as an MPEG-1 Layer II frame (32 subbands
# x 36 samples, the same window), so mpg123 decoding MP2 made by twolame from
# the same samples is the fair peer.
#
#   bench/run.sh [REPETITIONS]     (default 7)
#   ZORVEX_BASELINE=path/to/an/older/zorvex bench/run.sh
#                                  also times that binary beside this one
#
# Builds a Release zorvex and zrqenc in build-bench/, and a zorvex with
# the plain kernels alone (-DZORVEX_SIMD=OFF, what processors without vector
# kernels run) in build-bench-nosimd/; installs mpg123, twolame, GNU time and
# valgrind from the distribution when they are missing, and keeps its
# signals and streams in build-bench/bench-data/. Prints the median times,
# the speed as a multiple of real time, the speed ratio zorvex / mpg123 (and
# of the plain build against mpg123's portable decoder, mpg123 --cpu
# generic), the time of the CD path (--bits 16 --shape) as a multiple of the
# default decode, the start-up time on a stream of one frame against mpg123 on
# an MP2 file of the same length, the time of the GStreamer plugin (filesrc !
# zrqdec ! fakesink, GStreamer's own start-up taken off) as a multiple of the
# command line's, how the time grows with the input length, the peak resident
# memory and callgrind's instruction count per second of audio. Then the
# WebAssembly package in Node.js (js/, built here with emscripten) on the same
# streams, against the native builds and, in one Node.js process, against
# mpg123-decoder (WebAssembly, a dependency of bench/node/ only) on the MP2;
# and the aarch64 builds' instruction counts under qemu, NEON kernels against
# plain ones. It ends with the targets, each as a ratio from this run.
# Then the library's open and seek (bench/open_seek.cpp) on a 120 s stream at
# 256 kbit/s, a 30-minute one at about 1 Mbit/s and an hour at 256 kbit/s,
# each line with its target: open + exact length against a whole decode,
# the bound-only open, seek + first read at 20 positions as a ratio to a
# whole decode, the seek index's memory per hour, the command line's --start
# near the end of the hour, and callgrind's instructions of a whole decode
# through the API and through Python against the command line's. And what a
# player waits for in GStreamer on the hour (bench/gst_seek.cpp): the open to
# the preroll and the duration query after it, the first far seek while
# paused, a seek that interrupts it, 20 seeks over the stream, and a far seek
# after a few seconds of playing in real time; the same on ten minutes of SV5
# in blocks of four frames, whose open parses every frame.
set -euo pipefail

reps=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
data=$build/bench-data
seconds=120
# zrqenc's target signal-to-noise ratios that put this signal near 256 and
# 384 kbit/s; the stream line shows the bitrate actually reached.
declare -A snr=([256]=35.5 [384]=44.2)

need=()
command -v mpg123 >/dev/null || need+=(mpg123)
command -v twolame >/dev/null || need+=(twolame)
[ -x /usr/bin/time ] || need+=(time)
# The GStreamer plugin: its build files and gst-launch-1.0.
pkg-config --exists gstreamer-1.0 gstreamer-base-1.0 gstreamer-audio-1.0 gstreamer-tag-1.0 2>/dev/null ||
  need+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
command -v gst-launch-1.0 >/dev/null || need+=(gstreamer1.0-tools)
command -v valgrind >/dev/null || need+=(valgrind)
command -v emcc >/dev/null || need+=(emscripten)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "building zorvex and zrqenc (Release) in $build, and zorvex with the plain kernels alone"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zorvex zrqenc zrqenc_core zorvex_shared >/dev/null
cmake -S "$root" -B "$root/build-bench-nosimd" -DCMAKE_BUILD_TYPE=Release -DZORVEX_TESTS=OFF -DZORVEX_EXAMPLES=OFF \
  -DZORVEX_SIMD=OFF >/dev/null
cmake --build "$root/build-bench-nosimd" -j"$(nproc)" --target zorvex >/dev/null
nosimd=$root/build-bench-nosimd/zorvex
plugin=""
targets=$(cmake --build "$build" --target help)
if [[ $targets == *gstzorvex* ]]; then
  cmake --build "$build" -j"$(nproc)" --target gstzorvex >/dev/null
  plugin=$build/gst
fi
mkdir -p "$data"
c++ -std=c++20 -O2 -I"$root/tools" "$root/bench/make_signal.cpp" \
  "$build/libzrqenc_core.a" -o "$build/make_signal"

zorvex=$build/zorvex
zrqenc=$build/zrqenc
baseline=${ZORVEX_BASELINE:-}

# Signal of the given length as WAVE, encoded at both bitrates (made once).
prepare() {
  local len=$1
  [ -s "$data/music$len.wav" ] || "$build/make_signal" "$len" "$data/music$len.wav"
  for rate in 256 384; do
    [ -s "$data/music$len-$rate.zrq" ] || "$zrqenc" --snr "${snr[$rate]}" "$data/music$len.wav" "$data/music$len-$rate.zrq"
  done
}

# Wall time of one run in microseconds, output and console text discarded;
# bash's own clock, so that no helper process is timed with the run.
microseconds() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  t1=$EPOCHREALTIME
  echo $((${t1/./} - ${t0/./}))
}

# The same in seconds.
elapsed() { echo "scale=6; $(microseconds "$@") / 1000000" | bc; }

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The fastest run: on a machine shared with others, the run least disturbed.
fastest() { sort -g | head -n 1; }
# a / b to two places.
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
# The targets, collected on the way and printed at the end.
declare -A target

echo "preparing ${seconds} s of signal, ZRQ and MP2 streams"
prepare $seconds
for rate in 256 384; do
  [ -s "$data/music$seconds-$rate.mp2" ] ||
    twolame --quiet -b "$rate" "$data/music$seconds.wav" "$data/music$seconds-$rate.mp2"
done

echo
echo "streams:"
for rate in 256 384; do
  line=$("$zorvex" --raw "$data/music$seconds-$rate.zrq" /dev/null 2>&1 | tr '\r' '\n' | grep kbps | sed 's/^ *//')
  mp2=$(stat -c %s "$data/music$seconds-$rate.mp2")
  printf '  ZRQ --snr %-5s %s\n' "${snr[$rate]}" "$line"
  printf '  MP2 -b %-9s %.1f kbps (file size)\n' "$rate" "$(echo "$mp2 * 8 / $seconds / 1000" | bc -l)"
done

echo
echo "timing: $reps runs each, alternating, single-threaded"
declare -A times
for ((i = 0; i < reps; i++)); do
  for rate in 256 384; do
    times[z$rate]+="$(elapsed "$zorvex" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
    times[m$rate]+="$(elapsed mpg123 -q -s -e s32 "$data/music$seconds-$rate.mp2") "
    times[p$rate]+="$(elapsed "$nosimd" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
    times[g$rate]+="$(elapsed mpg123 --cpu generic -q -s -e s32 "$data/music$seconds-$rate.mp2") "
    times[s$rate]+="$(elapsed "$zorvex" --bits 16 --shape --raw "$data/music$seconds-$rate.zrq" /dev/null) "
    [ -z "$baseline" ] || times[b$rate]+="$(elapsed "$baseline" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
  done
done
# Rows of the medians of a zorvex build's runs (times key zkey) and its
# peer's (mkey), their speed ratio and that of the fastest runs, which is the
# target named tkey.
speed_rows() {
  local zkey=$1 mkey=$2 tkey=$3 rate z m zf mf
  for rate in 256 384; do
    z=$(echo ${times[$zkey$rate]} | tr ' ' '\n' | median)
    m=$(echo ${times[$mkey$rate]} | tr ' ' '\n' | median)
    zf=$(echo ${times[$zkey$rate]} | tr ' ' '\n' | fastest)
    mf=$(echo ${times[$mkey$rate]} | tr ' ' '\n' | fastest)
    printf '  %-8s %6.3f s (%6.0fx real) %6.3f s (%6.0fx real) %.2f (%.2f)\n' "$rate" "$z" \
      "$(echo "$seconds / $z" | bc -l)" "$m" "$(echo "$seconds / $m" | bc -l)" "$(echo "$m / $z" | bc -l)" \
      "$(echo "$mf / $zf" | bc -l)"
    target[$tkey-$rate]=$(ratio "$mf" "$zf")
  done
}
printf '  %-8s %-22s %-22s %s\n' bitrate "zorvex median" "mpg123 median" "speed ratio zorvex/mpg123 (of the fastest runs)"
speed_rows z m vector-wall
printf '  %-8s %-22s %-22s %s\n' bitrate "plain kernels median" "mpg123 generic median" \
  "speed ratio plain build/mpg123 --cpu generic (of the fastest runs)"
speed_rows p g plain-wall
printf '  %-8s %-22s %s\n' bitrate "--bits 16 --shape" "time ratio to the default decode (of the fastest runs)"
for rate in 256 384; do
  z=$(echo ${times[z$rate]} | tr ' ' '\n' | median)
  sh=$(echo ${times[s$rate]} | tr ' ' '\n' | median)
  zf=$(echo ${times[z$rate]} | tr ' ' '\n' | fastest)
  shf=$(echo ${times[s$rate]} | tr ' ' '\n' | fastest)
  printf '  %-8s %6.3f s                 %.2f (%.2f)\n' "$rate" "$sh" "$(echo "$sh / $z" | bc -l)" "$(echo "$shf / $zf" | bc -l)"
done
if [ -n "$baseline" ]; then
  printf '  %-8s %-22s %s\n' bitrate "baseline median" "time ratio zorvex/baseline"
  for rate in 256 384; do
    z=$(echo ${times[z$rate]} | tr ' ' '\n' | median)
    b=$(echo ${times[b$rate]} | tr ' ' '\n' | median)
    printf '  %-8s %6.3f s                 %.3f\n' "$rate" "$b" "$(echo "$z / $b" | bc -l)"
  done
fi

# The WebAssembly package in Node.js, process start to exit like the
# command line: the module compiled, the words made and written as --raw-le
# writes them.
echo
echo "WebAssembly in Node.js $(node --version) against the native command line (${reps} runs each, alternating):"
node "$root/js/scripts/build.mjs" >"$build/wasm-build.log" 2>&1 || { cat "$build/wasm-build.log"; exit 1; }
grep -E '^wasm |together' "$build/wasm-build.log" | sed 's/^/  /'
wasm=(node "$root/js/scripts/decode_raw.mjs")
for rate in 256 384; do
  cmp -s <("${wasm[@]}" "$data/music$seconds-$rate.zrq") <("$zorvex" --raw-le "$data/music$seconds-$rate.zrq" - 2>/dev/null) ||
    { echo "the WebAssembly words differ from the native ones ($rate)" >&2; exit 1; }
done
for ((i = 0; i < reps; i++)); do
  for rate in 256 384; do
    times[w$rate]+="$(elapsed "${wasm[@]}" "$data/music$seconds-$rate.zrq") "
    times[n$rate]+="$(elapsed "$nosimd" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
    times[d$rate]+="$(elapsed "$zorvex" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
  done
done
printf '  %-8s %-14s %-20s %-14s %s\n' bitrate "Node.js" "native SIMD off" "native" "time ratios Node.js/SIMD off, Node.js/native (of the fastest runs)"
for rate in 256 384; do
  w=$(echo ${times[w$rate]} | tr ' ' '\n' | median)
  n=$(echo ${times[n$rate]} | tr ' ' '\n' | median)
  d=$(echo ${times[d$rate]} | tr ' ' '\n' | median)
  wf=$(echo ${times[w$rate]} | tr ' ' '\n' | fastest)
  nf=$(echo ${times[n$rate]} | tr ' ' '\n' | fastest)
  df=$(echo ${times[d$rate]} | tr ' ' '\n' | fastest)
  printf '  %-8s %6.3f s       %6.3f s             %6.3f s       %.2f, %.2f (%.2f, %.2f)\n' "$rate" "$w" "$n" "$d" \
    "$(echo "$w / $n" | bc -l)" "$(echo "$w / $d" | bc -l)" "$(echo "$wf / $nf" | bc -l)" "$(echo "$wf / $df" | bc -l)"
done

# The package against mpg123-decoder in one Node.js process: whole files in
# memory to planar float samples, after both modules are compiled.
echo
echo "WebAssembly in Node.js against mpg123-decoder (WebAssembly) on the MP2, in one process (fastest of $reps):"
(cd "$root/bench/node" && npm ci --no-audit --no-fund >"$build/bench-node.log" 2>&1) ||
  { cat "$build/bench-node.log"; exit 1; }
for rate in 256 384; do
  line=$(node "$root/bench/node/peer_speed.mjs" "$data/music$seconds-$rate.zrq" "$data/music$seconds-$rate.mp2" "$reps")
  printf '  %-8s %s\n' "$rate" "$line"
  target[wasm-$rate]=$(echo "$line" | awk '{print $NF}')
done

# Start-up: 20 ms of signal, one frame in either format, process start to
# exit.
echo
echo "start-up: one frame of audio, process start to exit (median of 101 runs each, alternating):"
[ -s "$data/oneframe.wav" ] || "$build/make_signal" 0.02 "$data/oneframe.wav"
[ -s "$data/oneframe.zrq" ] || "$zrqenc" --snr "${snr[256]}" "$data/oneframe.wav" "$data/oneframe.zrq"
[ -s "$data/oneframe.mp2" ] || twolame --quiet -b 256 "$data/oneframe.wav" "$data/oneframe.mp2"
zs="" ms=""
for ((i = 0; i < 101; i++)); do
  zs+="$(microseconds "$zorvex" --raw "$data/oneframe.zrq" /dev/null) "
  ms+="$(microseconds mpg123 -q -s -e s32 "$data/oneframe.mp2") "
done
z=$(echo $zs | tr ' ' '\n' | median)
m=$(echo $ms | tr ' ' '\n' | median)
frames=$("$zorvex" --raw "$data/oneframe.zrq" /dev/null 2>&1 | tr '\r' '\n' | grep -o '[0-9]* Frames' | head -1)
printf '  zorvex (%s): %.2f ms   mpg123: %.2f ms   ratio zorvex/mpg123 %.2f\n' "$frames" \
  "$(echo "$z / 1000" | bc -l)" "$(echo "$m / 1000" | bc -l)" "$(echo "$z / $m" | bc -l)"

echo
if [ -n "$plugin" ]; then
  echo "GStreamer: filesrc ! zrqdec ! fakesink against zorvex --raw to /dev/null, less an empty pipeline's time"
  echo "(fakesrc num-buffers=0 ! fakesink: GStreamer's start-up), median of $reps runs each, alternating:"
  export GST_PLUGIN_PATH=$plugin GST_REGISTRY=$build/gst-registry.bin
  gst-launch-1.0 -q fakesrc num-buffers=0 ! fakesink >/dev/null 2>&1  # the registry, once
  declare -A gst
  for ((i = 0; i < reps; i++)); do
    gst[empty]+="$(elapsed gst-launch-1.0 -q fakesrc num-buffers=0 ! fakesink) "
    for rate in 256 384; do
      gst[g$rate]+="$(elapsed gst-launch-1.0 -q filesrc location="$data/music$seconds-$rate.zrq" ! zrqdec ! fakesink) "
      gst[z$rate]+="$(elapsed "$zorvex" --raw "$data/music$seconds-$rate.zrq" /dev/null) "
    done
  done
  e=$(echo ${gst[empty]} | tr ' ' '\n' | median)
  ef=$(echo ${gst[empty]} | tr ' ' '\n' | fastest)
  printf '  empty pipeline %.3f s\n' "$e"
  printf '  %-8s %-22s %-22s %s\n' bitrate "pipeline median" "zorvex median" "ratio (pipeline - empty) / zorvex (of the fastest runs)"
  for rate in 256 384; do
    g=$(echo ${gst[g$rate]} | tr ' ' '\n' | median)
    z=$(echo ${gst[z$rate]} | tr ' ' '\n' | median)
    gf=$(echo ${gst[g$rate]} | tr ' ' '\n' | fastest)
    zf=$(echo ${gst[z$rate]} | tr ' ' '\n' | fastest)
    printf '  %-8s %6.3f s               %6.3f s               %.2f (%.2f)\n' "$rate" "$g" "$z" \
      "$(echo "($g - $e) / $z" | bc -l)" "$(echo "($gf - $ef) / $zf" | bc -l)"
  done
else
  echo "GStreamer: the plugin is not built (no GStreamer development files)"
fi

echo
echo "growth with input length (384 kbit/s setting, median of 3):"
for len in 30 120 480; do
  prepare $len
  list=""
  for ((i = 0; i < 3; i++)); do list+="$(elapsed "$zorvex" --raw "$data/music$len-384.zrq" /dev/null) "; done
  t=$(echo $list | tr ' ' '\n' | median)
  printf '  %4s s of audio: %6.3f s, %.3f ms per second of audio\n' "$len" "$t" "$(echo "$t * 1000 / $len" | bc -l)"
done

echo
echo "peak resident memory (GNU time):"
for len in 30 480; do
  kb=$(/usr/bin/time -f %M "$zorvex" --raw "$data/music$len-384.zrq" /dev/null 2>&1 >/dev/null | tail -1)
  printf '  zorvex, %4s s: %s KiB\n' "$len" "$kb"
done
kb=$(/usr/bin/time -f %M mpg123 -q -s -e s32 "$data/music$seconds-384.mp2" 2>&1 >/dev/null | tail -1)
printf '  mpg123, %4s s: %s KiB\n' "$seconds" "$kb"

echo
echo "instructions per second of audio (callgrind, 10 s), and as ratios mpg123 / zorvex:"
prepare 10
for rate in 256 384; do
  [ -s "$data/music10-$rate.mp2" ] || twolame --quiet -b "$rate" "$data/music10.wav" "$data/music10-$rate.mp2"
done
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    tr '\r' '\n' | grep -E 'Collected' | awk '{print $NF}' | tr -d ,
}
millions() { printf '%.1f' "$(echo "$1 / 10 / 1000000" | bc -l)"; }
for rate in 256 384; do
  out=$(instructions "$zorvex" --raw "$data/music10-$rate.zrq" /dev/null)
  plain=$(instructions "$nosimd" --raw "$data/music10-$rate.zrq" /dev/null)
  peer=$(instructions mpg123 -q -s -e s32 "$data/music10-$rate.mp2")
  generic=$(instructions mpg123 --cpu generic -q -s -e s32 "$data/music10-$rate.mp2")
  printf '  %s kbit/s setting: zorvex %s million, mpg123 %s million (%.2f); plain kernels %s million, mpg123 --cpu generic %s million (%.2f)' \
    "$rate" "$(millions "$out")" "$(millions "$peer")" "$(echo "$peer / $out" | bc -l)" "$(millions "$plain")" \
    "$(millions "$generic")" "$(echo "$generic / $plain" | bc -l)"
  target[vector-instructions-$rate]=$(ratio "$peer" "$out")
  target[plain-instructions-$rate]=$(ratio "$generic" "$plain")
  if [ -n "$baseline" ]; then
    base=$(instructions "$baseline" --raw "$data/music10-$rate.zrq" /dev/null)
    printf ' (baseline %s million, ratio %.3f)' "$(millions "$base")" "$(echo "$out / $base" | bc -l)"
  fi
  printf '\n'
done

# aarch64: the NEON kernels against the plain ones, counted under qemu, which
# run one instruction per translation block without chaining (-singlestep,
# -d nochain,exec) and logs each: the count of log lines is the count of
# instructions the program executed.
echo
echo "aarch64 (cross-built, under qemu): instructions of the NEON kernel set and of the plain one, 2 s of audio:"
aarch64_ratio=""
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64-static >/dev/null; then
  for simd in ON OFF; do
    cmake -S "$root" -B "$root/build-bench-aarch64-$simd" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DZORVEX_SIMD=$simd -DZORVEX_TESTS=OFF \
      -DZORVEX_EXAMPLES=OFF >/dev/null
    cmake --build "$root/build-bench-aarch64-$simd" -j"$(nproc)" --target zorvex >/dev/null
  done
  prepare 2
  qemu_instructions() {
    qemu-aarch64-static -L /usr/aarch64-linux-gnu -singlestep -d nochain,exec -D /dev/stdout "$@" 2>/dev/null |
      grep -c '^Trace'
  }
  for rate in 256 384; do
    neon=$(qemu_instructions "$root/build-bench-aarch64-ON/zorvex" --raw "$data/music2-$rate.zrq" /dev/null)
    plain=$(qemu_instructions "$root/build-bench-aarch64-OFF/zorvex" --raw "$data/music2-$rate.zrq" /dev/null)
    printf '  %s kbit/s setting: NEON %.1f million, plain %.1f million, ratio NEON/plain %.2f\n' "$rate" \
      "$(echo "$neon / 2 / 1000000" | bc -l)" "$(echo "$plain / 2 / 1000000" | bc -l)" "$(echo "$neon / $plain" | bc -l)"
    target[aarch64-$rate]=$(ratio "$neon" "$plain")
  done
else
  echo "  cannot be measured here: needs g++-aarch64-linux-gnu and qemu-user-static (tools/cross.sh aarch64 installs them)"
fi

echo
echo "open and seek through the library (bench/open_seek.cpp, fastest of 5 runs):"
c++ -std=c++20 -O2 -I"$root/include" "$root/bench/open_seek.cpp" -L"$build" -l:libzorvex.so.0 \
  -Wl,-rpath,"$build" -o "$build/open_seek"
# The demo signal straight from the encoder: no WAVE file of an hour.
[ -s "$data/demo1800-1m.zrq" ] || "$zrqenc" --snr 85 --demo 1800 "$data/demo1800-1m.zrq"
[ -s "$data/demo3600-256.zrq" ] || "$zrqenc" --snr "${snr[256]}" --demo 3600 "$data/demo3600-256.zrq"
for stream in "$data/music$seconds-256.zrq" "$data/demo1800-1m.zrq"; do
  line=$("$zorvex" --raw "$stream" /dev/null 2>&1 | tr '\r' '\n' | grep kbps | sed 's/^ *//')
  echo "  $(basename "$stream"): $line"
  "$build/open_seek" open "$stream" 5 | sed 's/^/    /'
done
echo "    targets: open + info with the exact length <= 5 % of a whole decode; bound-only <= 1 ms"
echo "  $(basename "$data/demo3600-256.zrq"), an hour:"
"$build/open_seek" seek "$data/demo3600-256.zrq" 3 | sed 's/^/    /'
echo "    target: seek + first read <= 10 ms at every position"
"$build/open_seek" index "$data/demo3600-256.zrq" | sed 's/^/    /'
echo "    target: <= 1 MiB per hour, nothing for a decode that never seeks"
start=""
whole=""
for ((i = 0; i < 3; i++)); do
  start+="$(elapsed "$zorvex" --start 3500 --raw "$data/demo3600-256.zrq" /dev/null) "
  whole+="$(elapsed "$zorvex" --raw "$data/demo3600-256.zrq" /dev/null) "
done
st=$(echo $start | tr ' ' '\n' | fastest)
wh=$(echo $whole | tr ' ' '\n' | fastest)
printf '    zorvex --start 3500 (the last 100 s): %.3f s, a whole decode %.3f s (ratio %.3f)\n' "$st" "$wh" \
  "$(echo "$st / $wh" | bc -l)"

echo
if [ -n "$plugin" ]; then
  echo "GStreamer: filesrc ! zrqdec ! fakesink (bench/gst_seek.cpp, fastest of 3 runs; times in ms):"
  # shellcheck disable=SC2046 # pkg-config gives separate words
  c++ -std=c++20 -O2 "$root/bench/gst_seek.cpp" $(pkg-config --cflags --libs gstreamer-1.0) -o "$build/gst_seek"
  [ -s "$data/demo600-sv5-block4.zrq" ] ||
    "$zrqenc" --snr "${snr[256]}" --sv 5 --blocksize 4 --demo 600 "$data/demo600-sv5-block4.zrq"
  for stream in "$data/demo3600-256.zrq" "$data/demo600-sv5-block4.zrq"; do
    echo "  $(basename "$stream"):"
    GST_PLUGIN_PATH=$plugin GST_REGISTRY=$build/gst-registry.bin "$build/gst_seek" "$stream" 3 | sed 's/^/    /'
  done
  echo "    targets: the duration query <= 5 ms after the preroll (an hour); a flushing seek prerolls in <= 20 ms"
fi

echo
echo "a whole decode of 10 s (256 kbit/s setting) in callgrind's instructions:"
cli=$(instructions "$zorvex" --raw "$data/music10-256.zrq" /dev/null)
api=$(instructions "$build/open_seek" decode "$data/music10-256.zrq")
# The library's calls alone, without the loading of libzorvex and libstdc++.
calls=$(instructions --toggle-collect='zrq_*' "$build/open_seek" decode "$data/music10-256.zrq")
printf '  command line %.1f million; through the API %.1f million, ratio %.3f (a program of its own, loading\n' \
  "$(echo "$cli / 1000000" | bc -l)" "$(echo "$api / 1000000" | bc -l)" "$(echo "$api / $cli" | bc -l)"
printf '  libzorvex and libstdc++ included; the library calls alone %.1f million, ratio %.3f)\n' \
  "$(echo "$calls / 1000000" | bc -l)" "$(echo "$calls / $cli" | bc -l)"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
if [ -n "$python" ] && "$python" -c 'import numpy' 2>/dev/null; then
  # What the binding has the library do: the calls through ctypes (libffi's
  # ffi_call), not the interpreter's start and imports.
  py=$(ZORVEX_LIBRARY="$build/libzorvex.so.0" PYTHONPATH="$root/python" valgrind --tool=callgrind \
    --callgrind-out-file=/dev/null --toggle-collect=ffi_call "$python" -c \
    "import sys, zorvex; zorvex.read(sys.argv[1], 'int32')" "$data/music10-256.zrq" 2>&1 |
    tr '\r' '\n' | grep -E 'Collected' | awk '{print $NF}' | tr -d ,)
  printf '  zorvex.read in Python (the library calls) %.1f million, ratio %.3f\n' "$(echo "$py / 1000000" | bc -l)" \
    "$(echo "$py / $cli" | bc -l)"
else
  echo "  Python: no python3 with numpy"
fi
echo "  target: the API and Python within 5 % of the command line"

echo
echo "targets, as ratios from this run (above 1: zorvex is faster; wall times of the fastest runs):"
printf '  %-62s %-18s %-18s %s\n' "" "256 kbit/s" "384 kbit/s" "target"
row() { printf '  %-62s %-18s %-18s %s\n' "$1" "${target[$2-256]:-n.a.}" "${target[$2-384]:-n.a.}" "$3"; }
row "plain kernels vs mpg123 --cpu generic, wall time" plain-wall ">= 1.5"
row "plain kernels vs mpg123 --cpu generic, instructions" plain-instructions ">= 1.5"
row "WebAssembly in Node.js vs mpg123-decoder, time" wasm ">= 1.0"
row "vector kernels vs mpg123, instructions" vector-instructions ">= 2.0"
row "vector kernels vs mpg123, wall time" vector-wall "no lower than before"
row "aarch64 NEON set / plain set, instructions under qemu" aarch64 "below 1"
