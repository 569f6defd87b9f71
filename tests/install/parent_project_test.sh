#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Builds zorvex inside another project, the two ways CMake projects take in
# a library's sources: add_subdirectory() of a copy and FetchContent from a
# release archive (parent_project/CMakeLists.txt), each time with its
# warnings as errors and once with the other compiler of the two zorvex is
# built with (Clang beside GCC, GCC beside Clang) where it is installed. The
# parent's programs link zorvex::zorvex, which BUILD_SHARED_LIBS makes the
# shared or the static library, and zorvex::zorvex_static, and must decode
# as the command line does. A top-level configuration with BUILD_TESTING=OFF
# must have no tests.
#
# ctest runs it (Install.ParentProject) and gives it, in the environment:
# ZORVEX_SOURCE_DIR, CMAKE_COMMAND, ZORVEX_CMAKE_GENERATOR, ZORVEX_CC,
# ZORVEX_CXX, ZORVEX_CC_ID (GNU or Clang), ZORVEX_BINARY and ZRQENC_BINARY.
set -eu
test_name="parent project test"
# shellcheck source-path=SCRIPTDIR source=script_support.sh
. "$(dirname "$0")/script_support.sh"

require_variables ZORVEX_SOURCE_DIR CMAKE_COMMAND ZORVEX_CMAKE_GENERATOR ZORVEX_CC ZORVEX_CXX ZORVEX_CC_ID \
  ZORVEX_BINARY ZRQENC_BINARY
command -v ldd >/dev/null 2>&1 || fail "ldd is not installed (Debian package libc-bin)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_parent.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM

# The sources a build of the library and the programs reads, as a release
# archive holds them, and a copy of the same for add_subdirectory.
mkdir "$tmp/zorvex"
(cd "$ZORVEX_SOURCE_DIR" && tar -cf - CMakeLists.txt LICENSE CHANGELOG.md cmake include src tools gst doc) |
  (cd "$tmp/zorvex" && tar -xf -)
(cd "$tmp" && tar -czf zorvex.tar.gz zorvex)
sha256=$(sha256sum "$tmp/zorvex.tar.gz" | cut -d' ' -f1)

quietly "$ZRQENC_BINARY" --demo 1.5 "$tmp/in.zrq"
quietly "$ZORVEX_BINARY" "$tmp/in.zrq" "$tmp/cli.wav"

case $ZORVEX_CC_ID in
  GNU) other_cc=clang other_cxx=clang++ ;;
  Clang) other_cc=gcc other_cxx=g++ ;;
  *) fail "ZORVEX_CC_ID is '$ZORVEX_CC_ID', not GNU or Clang" ;;
esac
if command -v "$other_cc" >/dev/null 2>&1 && command -v "$other_cxx" >/dev/null 2>&1; then
  other="$other_cc $other_cxx"
else
  echo "note: $other_cc is not installed; the FetchContent build uses $ZORVEX_CC as well"
  other="$ZORVEX_CC $ZORVEX_CXX"
fi

# how, C and C++ compiler, BUILD_SHARED_LIBS ("-": not set), build type, what
# zorvex::zorvex is. The first leaves the build type empty, which zorvex
# must not fill in for its parent.
cases="subdirectory $ZORVEX_CC $ZORVEX_CXX - - SHARED_LIBRARY
fetchcontent $other OFF Release STATIC_LIBRARY"

while read -r how cc cxx shared build_type expected; do
  build=$tmp/build-$how
  set -- -DHOW="$how" -DZORVEX_SOURCE="$tmp/zorvex" -DZORVEX_ARCHIVE="$tmp/zorvex.tar.gz" \
    -DZORVEX_ARCHIVE_SHA256="$sha256" -DAPP_SOURCES="$ZORVEX_SOURCE_DIR/examples" \
    -DEXPECTED_TYPE="$expected" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  [ "$shared" = - ] || set -- "$@" -DBUILD_SHARED_LIBS="$shared"
  [ "$build_type" = - ] || set -- "$@" -DCMAKE_BUILD_TYPE="$build_type"
  how_said="$how with $cc, BUILD_SHARED_LIBS $shared, build type $build_type"
  quietly "$CMAKE_COMMAND" -S "$ZORVEX_SOURCE_DIR/tests/install/parent_project" -B "$build" \
    -G "$ZORVEX_CMAKE_GENERATOR" "$@"
  # Everything zorvex builds for its parent, with warnings as errors.
  quietly "$CMAKE_COMMAND" --build "$build" -j2

  found=$(ldd "$build/app" | sed -n 's/^[[:space:]]*libzorvex\.so\.[0-9]* => \([^ ]*\) .*/\1/p')
  case $expected in
    SHARED_LIBRARY)
      case $found in
        "$build"/*) ;;
        *) fail "$how_said: app loads libzorvex from '$found', not from the parent's build" ;;
      esac
      ;;
    *) [ -z "$found" ] || fail "$how_said: app loads $found, yet zorvex::zorvex is static" ;;
  esac
  [ -z "$(ldd "$build/app_info" | grep libzorvex || true)" ] ||
    fail "$how_said: app_info loads libzorvex, yet it links zorvex::zorvex_static"

  quietly "$build/app" "$tmp/in.zrq" "$tmp/app.wav"
  cmp -s "$tmp/app.wav" "$tmp/cli.wav" || fail "$how_said: app wrote another file than zorvex"
  quietly "$build/app_info" "$tmp/in.zrq"
  grep -qx "stream version  7" "$log" || fail "$how_said: app_info says: $(cat "$log")"
  rm -f "$tmp/app.wav"
  echo "ok: $how_said"
done <<EOF
$cases
EOF

# At the top level BUILD_TESTING=OFF leaves the suite out, though the
# suite is on by default there.
quietly "$CMAKE_COMMAND" -S "$ZORVEX_SOURCE_DIR" -B "$tmp/build-no-tests" -G "$ZORVEX_CMAKE_GENERATOR" \
  -DBUILD_TESTING=OFF -DCMAKE_C_COMPILER="$ZORVEX_CC" -DCMAKE_CXX_COMPILER="$ZORVEX_CXX"
(cd "$tmp/build-no-tests" && "$(dirname "$CMAKE_COMMAND")/ctest" -N) >"$tmp/tests.out" 2>&1 || fail "ctest -N: $(cat "$tmp/tests.out")"
grep -qx "Total Tests: 0" "$tmp/tests.out" || fail "BUILD_TESTING=OFF still has tests: $(cat "$tmp/tests.out")"
grep -q "^ZORVEX_TESTS:BOOL=ON$" "$tmp/build-no-tests/CMakeCache.txt" ||
  fail "at the top level ZORVEX_TESTS is not on by default"
echo "ok: BUILD_TESTING=OFF leaves the suite out"
