#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the C API's test program with ThreadSanitizer and runs its threading
# tests (ApiThreads.*: several decoders at once, each in its own thread).
# Fails when a test fails, when no test matched, or when ThreadSanitizer
# reported anything.
#
#   tools/tsan.sh [BUILD_DIR]      (default: build-tsan in the tree)
#   CXX=clang++ tools/tsan.sh      (g++ is the default)
#
# The build folder is its own: ThreadSanitizer cannot be combined with the
# AddressSanitizer build of tools/sanitize.sh, and every object, the library's
# included, must be instrumented for its reports to be complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
tests='ApiThreads.*'

# The compiler is fixed when the build folder is first configured; use a new
# folder for another one.
flags="-fsanitize=thread -fno-omit-frame-pointer"
CXX=${CXX:-g++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
if ! grep -q '^CMAKE_CXX_FLAGS:STRING=.*-fsanitize=thread' "$build/CMakeCache.txt"; then
  echo "tools/tsan.sh: $build is not configured with -fsanitize=thread" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target test_api

if ! "$build/test_api" --gtest_filter="$tests" --gtest_list_tests | grep -q '^  '; then
  echo "tools/tsan.sh: no test matches $tests" >&2
  exit 1
fi

reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# Every report also goes to a file named after the process, so that none is
# lost among the test output.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:log_path=$reports/tsan"

status=0
"$build/test_api" --gtest_filter="$tests" || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "tools/tsan.sh: ThreadSanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  exit 1
fi
exit "$status"
