#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Line coverage of the decoder (src/) by the whole test suite.
#
#   tools/coverage.sh [BUILD_DIR]      (default: build-coverage in the tree)
#
# Builds with gcc --coverage (option ZORVEX_COVERAGE), runs every test, then
# asks gcov for the line counts of each object file and merges them per source
# line, so that an inline header counts a line once when any object ran it.
# Prints one row per file of src/ and the total; the annotated sources are
# left in BUILD_DIR/coverage/ for a closer look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-coverage}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZORVEX_COVERAGE=ON
cmake --build "$build" -j"$(nproc)"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure || echo "tools/coverage.sh: some tests failed; coverage follows anyway" >&2

out=$build/coverage
rm -rf "$out"
mkdir -p "$out"
# The decoder's objects: the core library.
objdirs=("$build/CMakeFiles/zorvex_objects.dir")
find "${objdirs[@]}" -name '*.gcda' | sort >"$out/gcda.list"
: >"$out/all.gcov"
while read -r gcda; do
  (cd "$out" && gcov -t -o "$(dirname "$gcda")" "$gcda" 2>/dev/null) >>"$out/all.gcov"
done <"$out/gcda.list"

awk -v src="$root/src/" '
  # gcov -t: "count:line:text"; the count is "-" for lines without code,
  # "#####" or "=====" for code never run. Each source starts with a line
  # "-:0:Source:PATH".
  {
    split($0, f, ":")
    count = f[1]; gsub(/ /, "", count)
    line = f[2] + 0
    if (line == 0) {
      if (f[3] == "Source") {
        file = substr($0, index($0, ":Source:") + 8)
        keep = index(file, src) == 1
      }
      next
    }
    if (!keep || count == "-") next
    key = file SUBSEP line
    if (!(key in seen)) { seen[key] = 1; total[file]++ }
    if (count !~ /^(#####|=====)$/ && !(key in hit)) {
      sub(/\*$/, "", count)
      if (count + 0 > 0) { hit[key] = 1; covered[file]++ }
    }
  }
  END {
    for (file in total) {
      name = substr(file, length(src) + 1)
      printf "%-40s %6d %6d %6.1f%%\n", name, covered[file], total[file],
             100.0 * covered[file] / total[file] | "sort"
      t += total[file]; c += covered[file]
    }
    close("sort")
    printf "%-40s %6d %6d %6.1f%%\n", "TOTAL src/ (lines run / lines)", c, t, t ? 100.0 * c / t : 0
  }' "$out/all.gcov" | tee "$out/summary.txt"
