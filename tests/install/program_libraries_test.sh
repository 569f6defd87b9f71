#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The program carries its C++ runtime: at run time it needs the C library and
# its maths library alone (readelf's NEEDED entries), so that a decode of a
# short stream does not spend its time binding a shared C++ library's
# symbols, and zorvex runs where no C++ runtime is installed.
#
# ctest runs it (Install.ProgramLibraries) with the program in ZORVEX_PROGRAM.
set -eu
fail() {
  echo "program libraries test: FAILED: $*" >&2
  exit 1
}
[ -n "${ZORVEX_PROGRAM:-}" ] || fail "ZORVEX_PROGRAM is not set (this test is run by ctest)"
command -v readelf >/dev/null 2>&1 || fail "readelf is missing (Debian package binutils)"
needed=$(readelf -d "$ZORVEX_PROGRAM" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf shows no NEEDED entry in $ZORVEX_PROGRAM"
for library in $needed; do
  case $library in
    libc.so.* | libm.so.* | ld-linux*.so.* | ld64.so.*) ;;
    *) fail "$ZORVEX_PROGRAM needs $library (all it needs: $(echo $needed))" ;;
  esac
done
echo "zorvex needs: $(echo $needed)"
