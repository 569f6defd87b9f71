#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs the Windows build into a temporary prefix and builds an example
# against it with the installed pkg-config file, as a MinGW-w64 user does:
# "cc -static ... $(pkg-config --static --cflags --libs zorvex)" must give a
# program that has the library in it (compiled with ZORVEX_STATIC, so
# without dllimport), and "$(pkg-config --cflags --libs zorvex)" one that
# imports zorvex.dll. Both must write what zorvex.exe writes.
#
#   tests/windows/pkg_config_link.sh CMAKE BUILD_DIR CC OBJDUMP SOURCE_DIR ZORVEX_EXE ZRQENC_EXE [EMULATOR]
set -eu
cmake=$1 build=$2 cc=$3 objdump=$4 source=$5 zorvex=$6 zrqenc=$7 run=${8:-}

fail() {
  echo "pkg-config link test: FAILED: $*" >&2
  exit 1
}
command -v pkg-config >/dev/null 2>&1 || fail "pkg-config is not installed (Debian package pkgconf)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_pc_windows.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
unset DESTDIR
"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || fail "install: $(cat "$tmp/install.log")"

# The host's pkgconf reads the prefix's files only, as a cross build's
# pkg-config does.
PKG_CONFIG_LIBDIR=$tmp/prefix/lib/pkgconfig
export PKG_CONFIG_LIBDIR
unset PKG_CONFIG_PATH
static_flags=$(pkg-config --static --cflags --libs zorvex)
shared_flags=$(pkg-config --cflags --libs zorvex)
case " $static_flags " in *" -DZORVEX_STATIC "*) ;; *) fail "pkg-config --static lacks -DZORVEX_STATIC: $static_flags" ;; esac
case " $shared_flags " in *" -DZORVEX_STATIC "*) fail "pkg-config without --static gives -DZORVEX_STATIC: $shared_flags" ;; esac

imports() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'
}
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -static -o "$tmp/static.exe" "$source/examples/decode_to_wav.c" $static_flags \
  >"$tmp/cc.log" 2>&1 || fail "the static link failed: $(cat "$tmp/cc.log")"
if imports "$tmp/static.exe" | grep -qx zorvex.dll; then fail "the static program imports zorvex.dll"; fi
mkdir "$tmp/shared"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/shared/shared.exe" "$source/examples/decode_to_wav.c" $shared_flags \
  >"$tmp/cc.log" 2>&1 || fail "the link with zorvex.dll failed: $(cat "$tmp/cc.log")"
imports "$tmp/shared/shared.exe" | grep -qx zorvex.dll || fail "the program linked without --static does not import zorvex.dll"
cp "$tmp/prefix/bin/zorvex.dll" "$tmp/shared/"

# Under Wine the programs see the host's files on drive Z:.
drive=
[ -z "$run" ] || drive=Z:
# shellcheck disable=SC2086 # the emulator's words
$run "$zrqenc" --demo 1 "$drive$tmp/in.zrq" >/dev/null 2>&1 || fail "zrqenc failed"
# shellcheck disable=SC2086
$run "$zorvex" "$drive$tmp/in.zrq" "$drive$tmp/cli.wav" >/dev/null 2>&1 || fail "zorvex failed"
for program in static.exe shared/shared.exe; do
  rm -f "$tmp/out.wav"
  # shellcheck disable=SC2086
  $run "$tmp/$program" "$drive$tmp/in.zrq" "$drive$tmp/out.wav" >"$tmp/run.log" 2>&1 ||
    fail "$program failed: $(cat "$tmp/run.log")"
  cmp -s "$tmp/out.wav" "$tmp/cli.wav" || fail "$program wrote another file than zorvex.exe"
done
echo "ok: pkg-config --static links the static library, pkg-config alone zorvex.dll"
