#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a temporary prefix and uses the installed library
# the ways its users do: the examples are built against it with
# "cc $(pkg-config --cflags --libs zorvex)", statically with
# "pkg-config --static", and by a small CMake project with
# find_package(zorvex); the programs must then decode as the command line
# does. The installed files are checked too: the shared library's SONAME and
# symlinks, and that it exports the zrq_ functions of zorvex.h and nothing
# else.
#
# ctest runs it (the Install.Package test) and gives it, in the environment:
# ZORVEX_BUILD_DIR, ZORVEX_SOURCE_DIR, ZORVEX_LIBDIR and ZORVEX_INCLUDEDIR
# (the GNUInstallDirs folders), ZORVEX_VERSION, CMAKE_COMMAND,
# ZORVEX_CMAKE_GENERATOR, ZORVEX_CC, ZORVEX_CXX, ZORVEX_BINARY and ZRQENC_BINARY, and
# ZORVEX_USER_FLAGS, which programs need for a sanitized or coverage build;
# ZORVEX_PYTHON, ZORVEX_PYTHON_INSTALL_DIR (empty when the Python package is
# not installed) and ZORVEX_PYTHON_PRELOAD (the sanitizer's runtime, for a
# sanitized build) for the Python package.
# A missing tool is a failure, not a reason to skip: the machine that runs
# the tests must have pkg-config and binutils.
set -eu
test_name="install test"
# shellcheck source-path=SCRIPTDIR source=script_support.sh
. "$(dirname "$0")/script_support.sh"

require_variables ZORVEX_BUILD_DIR ZORVEX_SOURCE_DIR ZORVEX_LIBDIR ZORVEX_INCLUDEDIR ZORVEX_VERSION CMAKE_COMMAND \
  ZORVEX_CMAKE_GENERATOR ZORVEX_CC ZORVEX_CXX ZORVEX_BINARY ZRQENC_BINARY
case $ZORVEX_LIBDIR$ZORVEX_INCLUDEDIR in
  /*) fail "CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to be installed into a test prefix" ;;
esac

need() {
  command -v "$1" >/dev/null 2>&1 || fail "$1 is not installed ($2)"
}
need "$CMAKE_COMMAND" "CMake"
need "$ZORVEX_CC" "the C compiler CMake was configured with"
need "$ZORVEX_CXX" "the C++ compiler CMake was configured with"
need pkg-config "Debian package pkg-config"
need readelf "Debian package binutils"
need nm "Debian package binutils"
need ldd "Debian package libc-bin"

major=${ZORVEX_VERSION%%.*}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
prefix=$tmp/prefix
libdir=$prefix/$ZORVEX_LIBDIR

# --- The install -------------------------------------------------------------
# DESTDIR would put the files elsewhere than the prefix the files are checked in.
unset DESTDIR
quietly "$CMAKE_COMMAND" --install "$ZORVEX_BUILD_DIR" --prefix "$prefix"

for file in "$libdir/libzorvex.a" "$libdir/libzorvex.so.$ZORVEX_VERSION" "$libdir/pkgconfig/zorvex.pc" \
    "$libdir/cmake/zorvex/zorvexConfig.cmake" "$libdir/cmake/zorvex/zorvexConfigVersion.cmake"; do
  if [ ! -f "$file" ] || [ -L "$file" ]; then fail "not installed as a file: $file"; fi
done
cmp -s "$prefix/$ZORVEX_INCLUDEDIR/zorvex.h" "$ZORVEX_SOURCE_DIR/include/zorvex.h" ||
  fail "the installed zorvex.h is not the source's include/zorvex.h"
# The links a shared library comes with: the SONAME's name for the loader,
# the plain name for the linker.
[ "$(readlink "$libdir/libzorvex.so.$major")" = "libzorvex.so.$ZORVEX_VERSION" ] ||
  fail "libzorvex.so.$major is not a link to libzorvex.so.$ZORVEX_VERSION"
[ "$(readlink "$libdir/libzorvex.so")" = "libzorvex.so.$major" ] ||
  fail "libzorvex.so is not a link to libzorvex.so.$major"

shared=$libdir/libzorvex.so.$ZORVEX_VERSION
soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = "libzorvex.so.$major" ] || fail "SONAME is '$soname', not libzorvex.so.$major"

# Every symbol the shared library defines for others is a function declared
# ZRQ_API in zorvex.h, and every such function is there.
nm -D --defined-only "$shared" | awk '{ print $2, $3 }' | sort >"$tmp/exported"
grep '^ZRQ_API' "$ZORVEX_SOURCE_DIR/include/zorvex.h" | sed 's/^[^(]*[ *]\(zrq_[a-z0-9_]*\)(.*/T \1/' |
  sort >"$tmp/declared"
[ -s "$tmp/declared" ] || fail "no ZRQ_API functions found in zorvex.h"
if ! cmp -s "$tmp/exported" "$tmp/declared"; then
  diff "$tmp/declared" "$tmp/exported" >&2 || true
  fail "the shared library's exported symbols (+) differ from the functions of zorvex.h (-)"
fi
echo "ok: installed files, SONAME $soname, $(wc -l <"$tmp/exported") exported zrq_ functions"

# --- Streams, and what the command line makes of them --------------------------
quietly "$ZRQENC_BINARY" --demo 1.5 "$tmp/in.zrq"
cp "$tmp/in.zrq" "$tmp/tagged.zrq"
# A trailing tag: title, artist, album (30 bytes each), year (4), comment
# (28), a zero byte, the track (5) and the genre (17, "Rock").
printf 'TAG%-30s%-30s%-30s%-4s%-28s\000\005\021' "Title" "Artist" "Album" "2020" "Comment" >>"$tmp/tagged.zrq"
quietly "$ZORVEX_BINARY" "$tmp/tagged.zrq" "$tmp/cli.wav"
# The stream line, "%7.1f kbps, %lu Frames, ...": the bitrate and frames.
kbps=$(sed -n 's/^ *\([0-9.]*\) kbps, \([0-9]*\) Frames,.*/\1/p' "$log" | tr -d '\r')
frames=$(sed -n 's/^ *\([0-9.]*\) kbps, \([0-9]*\) Frames,.*/\2/p' "$log" | tr -d '\r')
if [ -z "$kbps" ] || [ -z "$frames" ]; then fail "no stream line from zorvex: $(cat "$log")"; fi
wav_frames=$(( ($(wc -c <"$tmp/cli.wav") - 44) / 8 ))

# Runs an info and a decode program built against the installed library and
# checks what they do: $1 and $2 the programs, $3 what they were built with.
check_programs() {
  info=$1 decode=$2 how=$3
  "$info" "$tmp/tagged.zrq" >"$tmp/info.out" || fail "$how: stream_info failed"
  for line in "stream version  7" "frames          $frames" "bitrate         $kbps kbps" "tag             yes" \
      "  title         \"Title\"" "  track         5" "  genre         Rock"; do
    grep -qxF "$line" "$tmp/info.out" || fail "$how: stream_info does not show '$line': $(cat "$tmp/info.out")"
  done
  rm -f "$tmp/out.wav"
  "$decode" "$tmp/tagged.zrq" "$tmp/out.wav" >"$tmp/decode.out" || fail "$how: decode_to_wav failed"
  cmp -s "$tmp/out.wav" "$tmp/cli.wav" || fail "$how: decode_to_wav wrote another file than zorvex"
  [ "$(cat "$tmp/decode.out")" = "$wav_frames sample frames written to $tmp/out.wav" ] ||
    fail "$how: decode_to_wav says: $(cat "$tmp/decode.out")"
  if "$info" "$tmp/missing.zrq" >/dev/null 2>"$tmp/error.out"; then fail "$how: a missing file gave status 0"; fi
  grep -q "missing.zrq" "$tmp/error.out" || fail "$how: no message for a missing file"
  echo "ok: examples built with $how"
}

# Checks that program $1 loads libzorvex.so.N from the installed prefix, or
# has no libzorvex at all when $2 is "static".
check_loads() {
  found=$(ldd "$1" | sed -n "s/^[[:space:]]*libzorvex\.so\.$major => \([^ ]*\) .*/\1/p")
  if [ "${2:-}" = static ]; then
    [ -z "$found" ] || fail "$1 needs libzorvex.so.$major, yet was linked statically"
  else
    [ "$found" = "$libdir/libzorvex.so.$major" ] || fail "$1 loads libzorvex from '$found', not from $libdir"
  fi
}

strict="-std=c99 -Wall -Wextra -Wpedantic -Werror ${ZORVEX_USER_FLAGS:-}"

# --- pkg-config ---------------------------------------------------------------
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion zorvex)" = "$ZORVEX_VERSION" ] || fail "pkg-config gives another version"
shared_libs=$(pkg-config --libs zorvex)
static_libs=$(pkg-config --static --libs zorvex)
case " $shared_libs " in *" -lzorvex "*) ;; *) fail "pkg-config --libs lacks -lzorvex: $shared_libs" ;; esac
case " $shared_libs " in *" -lstdc++ "*) fail "pkg-config --libs names the C++ runtime: $shared_libs" ;; esac
for flag in -lzorvex -lstdc++ -lm; do
  case " $static_libs " in *" $flag "*) ;; *) fail "pkg-config --static --libs lacks $flag: $static_libs" ;; esac
done

for name in stream_info decode_to_wav; do
  # shellcheck disable=SC2046,SC2086 # the flags are words
  quietly "$ZORVEX_CC" $strict -o "$tmp/pc_$name" "$ZORVEX_SOURCE_DIR/examples/$name.c" \
    $(pkg-config --cflags --libs zorvex)
  # The same, statically: -l:libzorvex.a takes the archive although the
  # shared library lies beside it.
  # shellcheck disable=SC2046,SC2086
  quietly "$ZORVEX_CC" $strict -o "$tmp/pcstatic_$name" "$ZORVEX_SOURCE_DIR/examples/$name.c" \
    $(pkg-config --cflags zorvex) $(echo " $static_libs " | sed 's/ -lzorvex / -l:libzorvex.a /')
  check_loads "$tmp/pcstatic_$name" static
done
(
  LD_LIBRARY_PATH=$libdir
  export LD_LIBRARY_PATH
  check_loads "$tmp/pc_stream_info"
  check_programs "$tmp/pc_stream_info" "$tmp/pc_decode_to_wav" "pkg-config"
)
check_programs "$tmp/pcstatic_stream_info" "$tmp/pcstatic_decode_to_wav" "pkg-config --static"
# A wholly static program (cc -static) takes the archive by itself: what
# "pkg-config --static" gives is all it needs. (The sanitizers' runtimes
# have no static form.)
case " ${ZORVEX_USER_FLAGS:-} " in
  *-fsanitize=*) echo "skipped: a wholly static link in an instrumented build" ;;
  *)
    # shellcheck disable=SC2046,SC2086
    quietly "$ZORVEX_CC" $strict -static -o "$tmp/allstatic_decode_to_wav" \
      "$ZORVEX_SOURCE_DIR/examples/decode_to_wav.c" $(pkg-config --static --cflags --libs zorvex)
    if readelf -d "$tmp/allstatic_decode_to_wav" | grep -q NEEDED; then
      fail "cc -static with pkg-config --static gave a program that needs shared libraries"
    fi
    rm -f "$tmp/out.wav"
    quietly "$tmp/allstatic_decode_to_wav" "$tmp/tagged.zrq" "$tmp/out.wav"
    cmp -s "$tmp/out.wav" "$tmp/cli.wav" || fail "the wholly static decode_to_wav wrote another file than zorvex"
    echo "ok: a wholly static program with pkg-config --static"
    ;;
esac

# --- The header's version ---------------------------------------------------------
# Its macros equal the installed library's zrq_version(), in C99 and in C++11,
# the oldest languages the header is for.
cat >"$tmp/version.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <zorvex.h>
#define TEXT(x) #x
#define NUMBER(x) TEXT(x)
int main(void) {
  const char *parts = NUMBER(ZORVEX_VERSION_MAJOR) "." NUMBER(ZORVEX_VERSION_MINOR) "." NUMBER(ZORVEX_VERSION_PATCH);
  printf("%s %s %s\n", ZORVEX_VERSION_STRING, parts, zrq_version());
  return strcmp(ZORVEX_VERSION_STRING, zrq_version()) != 0 || strcmp(parts, zrq_version()) != 0;
}
EOF
cp "$tmp/version.c" "$tmp/version.cpp"
# shellcheck disable=SC2046,SC2086
quietly "$ZORVEX_CC" $strict -o "$tmp/version_c" "$tmp/version.c" $(pkg-config --cflags --libs zorvex)
# shellcheck disable=SC2046,SC2086
quietly "$ZORVEX_CXX" -std=c++11 -Wall -Wextra -Wpedantic -Werror ${ZORVEX_USER_FLAGS:-} -o "$tmp/version_cxx" \
  "$tmp/version.cpp" $(pkg-config --cflags --libs zorvex)
for program in version_c version_cxx; do
  said=$(LD_LIBRARY_PATH=$libdir "$tmp/$program") || fail "$program: the header's version is not the library's: $said"
  [ "$said" = "$ZORVEX_VERSION $ZORVEX_VERSION $ZORVEX_VERSION" ] || fail "$program says '$said', not $ZORVEX_VERSION"
done
echo "ok: the header's version macros are the library's, in C99 and C++11"

# --- find_package ---------------------------------------------------------------
project=$tmp/project
mkdir "$project"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(zorvex_user LANGUAGES C)

find_package(zorvex ${ZORVEX_VERSION} REQUIRED)
if(NOT zorvex_VERSION VERSION_EQUAL ZORVEX_VERSION)
  message(FATAL_ERROR "found zorvex ${zorvex_VERSION}, not ${ZORVEX_VERSION}")
endif()
string(FIND "${zorvex_DIR}" "${ZORVEX_PREFIX}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "found zorvex in ${zorvex_DIR}, not in ${ZORVEX_PREFIX}")
endif()
include(${ZORVEX_SOURCE_DIR}/tests/install/expect_targets.cmake)
zorvex_expect_targets(SHARED_LIBRARY)

foreach(name stream_info decode_to_wav)
  add_executable(${name} ${EXAMPLES}/${name}.c)
  target_link_libraries(${name} zorvex::zorvex)
  add_executable(${name}_static ${EXAMPLES}/${name}.c)
  target_link_libraries(${name}_static zorvex::zorvex_static)
endforeach()

# The version file takes requests of the same major version, older minor
# versions included, and no others; while the major version is 0, only
# requests of the same minor version (0.2 and 0.4 are refused by 0.3.x).
function(expect_request version accepted)
  find_package(zorvex ${version} QUIET)
  if(accepted AND NOT zorvex_FOUND)
    message(FATAL_ERROR "zorvex ${ZORVEX_VERSION} was refused for a request of version ${version}")
  elseif(NOT accepted AND zorvex_FOUND)
    message(FATAL_ERROR "zorvex ${ZORVEX_VERSION} was accepted for a request of version ${version}")
  endif()
endfunction()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" major_minor "${ZORVEX_VERSION}")
set(minor ${CMAKE_MATCH_2})
math(EXPR next_major "${ZORVEX_VERSION_MAJOR} + 1")
math(EXPR next_minor "${minor} + 1")
expect_request(${major_minor} TRUE)
expect_request(${ZORVEX_VERSION_MAJOR}.${next_minor} FALSE)
expect_request(${next_major} FALSE)
if(ZORVEX_VERSION_MAJOR EQUAL 0)
  if(minor GREATER 0)
    math(EXPR previous_minor "${minor} - 1")
    expect_request(0.${previous_minor} FALSE)
  endif()
else()
  expect_request(${ZORVEX_VERSION_MAJOR}.0 TRUE)
endif()
EOF
quietly "$CMAKE_COMMAND" -S "$project" -B "$project/build" -G "$ZORVEX_CMAKE_GENERATOR" \
  -DCMAKE_C_COMPILER="$ZORVEX_CC" -DCMAKE_C_FLAGS="$strict" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DZORVEX_PREFIX="$prefix" -DEXAMPLES="$ZORVEX_SOURCE_DIR/examples" \
  -DZORVEX_SOURCE_DIR="$ZORVEX_SOURCE_DIR" \
  -DZORVEX_VERSION="$ZORVEX_VERSION" -DZORVEX_VERSION_MAJOR="$major"
quietly "$CMAKE_COMMAND" --build "$project/build"
# CMake gives its programs a run path to the installed library: no
# LD_LIBRARY_PATH.
check_loads "$project/build/stream_info"
check_loads "$project/build/decode_to_wav_static" static
check_programs "$project/build/stream_info" "$project/build/decode_to_wav" "find_package, zorvex::zorvex"
check_programs "$project/build/stream_info_static" "$project/build/decode_to_wav_static" \
  "find_package, zorvex::zorvex_static"

# --- The Python package ---------------------------------------------------------
# "cmake --install" puts it into the folder the interpreter searches for the
# prefix's packages, with a note of where the library lies, and "pip install
# --no-build-isolation" builds it offline from python/. Each is imported by a
# program in a clean environment (env -i: no ZORVEX_LIBRARY, no PYTHONPATH),
# which decodes what the command line decodes with the library it must load.
python_check() {  # site folder, library to be loaded, "metadata" or "", then NAME=VALUE for the environment
  site=$1 library=$2 metadata=$3
  shift 3
  # A sanitized library needs its runtime loaded first; the interpreter's own
  # allocations are no leaks of the library.
  if [ -n "${ZORVEX_PYTHON_PRELOAD:-}" ]; then
    set -- "$@" "LD_PRELOAD=$ZORVEX_PYTHON_PRELOAD" "ASAN_OPTIONS=detect_leaks=0"
  fi
  env -i "$@" "$ZORVEX_PYTHON" "$ZORVEX_SOURCE_DIR/tests/install/python_package_check.py" \
    "$site" "$tmp/cli.wav" "$tmp/tagged.zrq" "$ZORVEX_VERSION" "$library" $metadata ||
    fail "the Python package in $site does not work"
}
if [ -n "${ZORVEX_PYTHON_INSTALL_DIR:-}" ]; then
  case $ZORVEX_PYTHON_INSTALL_DIR in
    /*) python_site=$ZORVEX_PYTHON_INSTALL_DIR ;;
    *)
      python_site=$prefix/$ZORVEX_PYTHON_INSTALL_DIR
      # The same folder under the interpreter's own prefix is one it searches.
      "$ZORVEX_PYTHON" -c 'import os, sys; sys.exit(os.path.join(sys.prefix, sys.argv[1]) not in sys.path)' \
        "$ZORVEX_PYTHON_INSTALL_DIR" || fail "$ZORVEX_PYTHON does not search <its prefix>/$ZORVEX_PYTHON_INSTALL_DIR"
      ;;
  esac
  for file in __init__.py _decoder.py _library.py _installed.py; do
    [ -f "$python_site/zorvex/$file" ] || fail "the Python package lacks $python_site/zorvex/$file"
  done
  python_check "$python_site" "$libdir/libzorvex.so.$major" ""

  "$ZORVEX_PYTHON" -m pip --version >/dev/null 2>&1 || fail "pip is not installed for $ZORVEX_PYTHON (python3-pip)"
  # pip builds in the source folder: a copy keeps the tree clean.
  # ZORVEX_WHEEL_LIBRARY=system: the package without a library of its own,
  # as a system's own package of the binding is made (the wheel that carries
  # one is tools/python_wheel.sh's).
  cp -R "$ZORVEX_SOURCE_DIR/python" "$tmp/python-source"
  quietly env -i HOME="$tmp" PATH="$PATH" ZORVEX_WHEEL_LIBRARY=system "$ZORVEX_PYTHON" -m pip install \
    --no-build-isolation --no-index --no-deps --no-cache-dir --target "$tmp/pip-site" "$tmp/python-source"
  [ ! -e "$tmp/pip-site/zorvex/_installed.py" ] || fail "pip installed a note of a library's place"
  for file in "$tmp/pip-site/zorvex/"*zorvex.*; do
    [ ! -e "$file" ] || fail "pip installed a library with the package: $file"
  done
  # Such a package finds the library through the system's loader; its search
  # path here is LD_LIBRARY_PATH, as a test cannot write to /usr/lib.
  python_check "$tmp/pip-site" "$libdir/libzorvex.so.$major" metadata "LD_LIBRARY_PATH=$libdir"
else
  echo "skipped: the Python package is not installed (ZORVEX_PYTHON_PACKAGE is OFF or no Python was found)"
fi

# --- A moved tree -----------------------------------------------------------------
# The pkg-config file finds its prefix from its own place, and the Python
# package the library from its own.
mv "$prefix" "$tmp/moved"
prefix=$tmp/moved
libdir=$prefix/$ZORVEX_LIBDIR
case ${ZORVEX_PYTHON_INSTALL_DIR:-/} in
  /*) ;;
  *) python_check "$prefix/$ZORVEX_PYTHON_INSTALL_DIR" "$libdir/libzorvex.so.$major" "" ;;
esac
PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
quietly "$ZORVEX_CC" $strict -o "$tmp/moved_decode_to_wav" "$ZORVEX_SOURCE_DIR/examples/decode_to_wav.c" \
  $(pkg-config --cflags --libs zorvex)
rm -f "$tmp/out.wav"
LD_LIBRARY_PATH=$libdir "$tmp/moved_decode_to_wav" "$tmp/tagged.zrq" "$tmp/out.wav" >/dev/null ||
  fail "decode_to_wav built against the moved tree failed"
cmp -s "$tmp/out.wav" "$tmp/cli.wav" || fail "decode_to_wav built against the moved tree wrote another file"
echo "ok: pkg-config finds a moved tree"

# --- The GStreamer plugin -------------------------------------------------------
# When the build has it (ZORVEX_GST_PLUGIN_DIR, relative to the prefix): it
# lies in the prefix's GStreamer plugin folder, finds the installed libzorvex
# through its run path (here in the moved tree, so the path is relative to
# the plugin), loads from GST_PLUGIN_PATH and decodes as the command line
# does. ZORVEX_GST_PRELOAD is the sanitizer runtime GStreamer's
# uninstrumented tools need for an instrumented plugin.
if [ -n "${ZORVEX_GST_PLUGIN_DIR:-}" ]; then
  case $ZORVEX_GST_PLUGIN_DIR in
    /*) fail "ZORVEX_GST_PLUGIN_DIR must be relative to be installed into a test prefix" ;;
  esac
  need gst-inspect-1.0 "Debian package gstreamer1.0-tools"
  need gst-launch-1.0 "Debian package gstreamer1.0-tools"
  plugins=$prefix/$ZORVEX_GST_PLUGIN_DIR
  plugin=$plugins/libgstzorvex.so
  [ -f "$plugin" ] || fail "the GStreamer plugin is not installed as $plugin"
  # A build for a system's own package (CMAKE_SKIP_INSTALL_RPATH, as Debian
  # wants) installs a plugin with no run path, which finds libzorvex where
  # the system's loader looks: here, LD_LIBRARY_PATH.
  case $(echo "${ZORVEX_SKIP_INSTALL_RPATH:-}" | tr '[:lower:]' '[:upper:]') in
    1 | ON | TRUE | YES | Y)
      if readelf -d "$plugin" | grep -q "(RPATH)\|(RUNPATH)"; then
        fail "the plugin has a run path, yet CMAKE_SKIP_INSTALL_RPATH is set: $(readelf -d "$plugin" | grep PATH)"
      fi
      LD_LIBRARY_PATH=$libdir
      export LD_LIBRARY_PATH
      ;;
  esac
  found=$(ldd "$plugin" | sed -n "s/^[[:space:]]*libzorvex\.so\.$major => \([^ ]*\) .*/\1/p")
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/libzorvex.so.$major")" ] ||
    fail "the plugin loads libzorvex from '$found', not from $libdir"
  (
    GST_PLUGIN_PATH=$plugins GST_REGISTRY=$tmp/gst-registry.bin
    export GST_PLUGIN_PATH GST_REGISTRY
    if [ -n "${ZORVEX_GST_PRELOAD:-}" ]; then
      LD_PRELOAD=$ZORVEX_GST_PRELOAD ASAN_OPTIONS=detect_leaks=0
      export LD_PRELOAD ASAN_OPTIONS
    fi
    gst-inspect-1.0 zrqdec >"$tmp/inspect.out" 2>&1 || fail "gst-inspect-1.0 zrqdec: $(cat "$tmp/inspect.out")"
    grep -q "Filename  *$plugin\$" "$tmp/inspect.out" ||
      fail "gst-inspect-1.0 does not name the installed plugin: $(cat "$tmp/inspect.out")"
    quietly gst-launch-1.0 -q filesrc location="$tmp/tagged.zrq" ! zrqdec ! filesink location="$tmp/gst.raw"
    tail -c +45 "$tmp/cli.wav" >"$tmp/cli.raw"
    cmp -s "$tmp/gst.raw" "$tmp/cli.raw" || fail "the installed plugin decodes other words than zorvex"
  )
  echo "ok: the GStreamer plugin in $ZORVEX_GST_PLUGIN_DIR"
fi
