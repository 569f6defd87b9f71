#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the test suite. Fails when a test fails or when any sanitizer report
# was written, also by a zorvex child process whose test did not look at its
# exit status.
#
#   tools/sanitize.sh [BUILD_DIR]      (default: build-sanitize in the tree)
#   CXX=clang++ tools/sanitize.sh      (g++ is the default)
#
# Float-to-integer conversions out of range are checked too (gcc leaves them
# out of its undefined group). With clang every report also lands in a file;
# gcc's aborting UndefinedBehaviorSanitizer writes to standard error only,
# where it fails the test through the child's exit status or console text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-sanitize}

# The compiler is fixed when the build folder is first configured (CMake reads
# CXX then); naming another one later would make CMake drop the whole cache,
# the sanitizer switch with it. Use a new folder for another compiler.
CXX=${CXX:-g++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVEX_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow"
if ! grep -q '^ZORVEX_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "tools/sanitize.sh: $build is not configured with ZORVEX_SANITIZE=ON" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)"

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# Every report also goes to a file named after the process, so that none is
# lost in a captured standard error.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"

status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "tools/sanitize.sh: sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  exit 1
fi
exit "$status"
