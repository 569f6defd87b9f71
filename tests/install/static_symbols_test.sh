#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The static library defines no name outside its own: nm shows nothing but
# the zrq_ functions of zorvex.h and names inside namespace zorvex, so that a
# C program with globals of its own (the names the decoder uses inside, like
# GenreNames or ShapingCoefs) links with libzorvex.a and runs.
#
# ctest runs it (Install.StaticSymbols) with the archive, the header folder
# and the C compiler: ZORVEX_STATIC_LIBRARY, ZORVEX_INCLUDE_DIR, ZORVEX_CC and
# ZORVEX_USER_FLAGS (what an instrumented build's programs need).
set -eu
fail() {
  echo "static symbols test: FAILED: $*" >&2
  exit 1
}
for var in ZORVEX_STATIC_LIBRARY ZORVEX_INCLUDE_DIR ZORVEX_CC; do
  eval "value=\${$var:-}"
  [ -n "$value" ] || fail "$var is not set (this test is run by ctest)"
done
command -v nm >/dev/null 2>&1 || fail "nm is missing (Debian package binutils)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Defined, global: the zrq_ functions, or mangled names in namespace zorvex
# (functions, members, local statics and their guards, tables and type data).
# An instrumented build adds names of its own to every object: AddressSanitizer
# a marker per global (__odr_asan.NAME), the exception machinery a reference
# to the personality routine, coverage its counters; those are the
# compiler's, not the project's.
nm -g --defined-only "$ZORVEX_STATIC_LIBRARY" | awk 'NF == 3 { print $3 }' |
  grep -v -E '^__odr_asan[._]|^DW\.ref\.__gxx_personality_v0$|^__gcov|^__llvm_' | sort -u >"$tmp/defined"
[ -s "$tmp/defined" ] || fail "nm lists nothing in $ZORVEX_STATIC_LIBRARY"
grep -q '^zrq_open_memory$' "$tmp/defined" || fail "zrq_open_memory is not among the defined names"
if grep -v -E '^zrq_[a-z0-9_]+$|^_Z(GV|TV|TI|TS|TH|TW)?Z?N?K?6zorvex' "$tmp/defined" >"$tmp/foreign"; then
  echo "names outside zrq_ and namespace zorvex:" >&2
  sed 's/^/  /' "$tmp/foreign" >&2
  fail "libzorvex.a defines names a program of its own could clash with"
fi

# A program with globals named like the decoder's internals.
cat >"$tmp/own_names.c" <<'PROGRAM'
#include <stdio.h>
#include <string.h>
#include <zorvex.h>
const char *GenreNames[148] = {"mine"};
int kHuffTables = 7;
float ShapingCoefs[48];
unsigned ClassLevel[18];
int DecodeStream(void) { return 1; }
int main(void) {
  int error = 0;
  static const unsigned char junk[64] = {1, 2, 3};
  zrq_decoder *d = zrq_open_memory(junk, sizeof junk, &error);
  printf("%s %s %d %d\n", zrq_version(), GenreNames[0], kHuffTables + DecodeStream(), d == NULL && error == ZRQ_EFORMAT);
  return 0;
}
PROGRAM
# shellcheck disable=SC2086
"$ZORVEX_CC" ${ZORVEX_USER_FLAGS:-} -I "$ZORVEX_INCLUDE_DIR" -o "$tmp/own_names" "$tmp/own_names.c" \
  "$ZORVEX_STATIC_LIBRARY" -lstdc++ -lm >"$tmp/link.log" 2>&1 || { cat "$tmp/link.log" >&2; fail "the program does not link"; }
out=$("$tmp/own_names") || fail "the program does not run"
case $out in
  *" mine 8 1") echo "libzorvex.a keeps to its own names; $out" ;;
  *) fail "the program printed '$out'" ;;
esac
