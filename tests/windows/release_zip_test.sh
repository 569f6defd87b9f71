#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The release zip as a Windows user and a Windows developer get it: CPack
# makes it (with the winget and scoop manifests) from this build; its files
# and manifests are checked (release_zip_check.py); its programs are stripped
# and zorvex.def lists what zorvex.dll exports. Then, under Wine, the
# programs run from the unpacked zip, found through a PATH of the zip's bin
# folder and Windows' own alone, in a folder of their own, with the README's
# cmd lines as they are written, and write what this build's programs write.
# Last, C programs are built against the zip alone: with its header and
# libzorvex.dll.a by hand; through its CMake package with MinGW, where
# zorvex::zorvex_static must give a program that needs no DLL but Windows'
# own; and with an MSVC-compatible compiler and linker (clang-cl, lld-link),
# where the package must link through zorvex.lib.
#
# Environment: CPACK_COMMAND, CMAKE_COMMAND, ZORVEX_BUILD_DIR,
# ZORVEX_SOURCE_DIR, ZORVEX_VERSION, ZORVEX_CC (MinGW's gcc), ZORVEX_OBJDUMP,
# ZORVEX_NM, ZORVEX_WINE_RUN (the build's wine/run), ZORVEX_TOOLCHAIN (the
# MinGW toolchain file), ZORVEX_PYTHON.
set -eu
fail() {
  echo "release zip test: FAILED: $*" >&2
  exit 1
}
for tool in clang lld-link wrestool; do
  command -v $tool >/dev/null 2>&1 || fail "$tool is missing (Debian packages clang, lld and icoutils; tools/cross.sh windows installs them)"
done
build=$ZORVEX_BUILD_DIR source=$ZORVEX_SOURCE_DIR version=$ZORVEX_VERSION run=$ZORVEX_WINE_RUN
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_zip.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

"$CPACK_COMMAND" --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$tmp/cpack.log")"
zip=$tmp/package/zorvex-$version-win64.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"): $(cat "$tmp/cpack.log")"
"$ZORVEX_PYTHON" "$source/tests/windows/release_zip_check.py" "$zip" "$tmp/package/packaging" "$source" "$build" \
  "$version" "$tmp/unpacked" || fail "the zip's files or manifests (above)"
top=$tmp/unpacked/zorvex-$version-win64

# Stripped: no symbol table and no debugging sections left, smaller than the
# build's own files.
for file in zorvex.exe zrqenc.exe zorvex.dll; do
  "$ZORVEX_NM" "$top/bin/$file" 2>&1 | grep -q "no symbols" || fail "bin/$file keeps its symbols"
  if "$ZORVEX_OBJDUMP" -h "$top/bin/$file" | grep -q '\.debug'; then fail "bin/$file keeps debugging sections"; fi
  [ "$(wc -c <"$top/bin/$file")" -lt "$(wc -c <"$build/$file")" ] || fail "bin/$file is no smaller than the build's"
done
# Stripping keeps the resources.
"$ZORVEX_PYTHON" "$source/tests/windows/resources_check.py" wrestool "$version" "$source/LICENSE" \
  "$source/packaging/windows/zorvex.ico" "$top/bin/zorvex.exe" "$top/bin/zrqenc.exe" "$top/bin/zorvex.dll" ||
  fail "the resources of the zip's programs (above)"
# zorvex.def: the DLL's exports, all of them, none more.
"$ZORVEX_OBJDUMP" -p "$top/bin/zorvex.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort >"$tmp/exports"
[ -s "$tmp/exports" ] || fail "objdump finds no exports in zorvex.dll"
sed -n 's/^[[:space:]]*\(zrq_[a-z0-9_]*\).*/\1/p' "$top/lib/zorvex.def" | sort >"$tmp/def"
cmp -s "$tmp/exports" "$tmp/def" || fail "zorvex.def lists $(tr '\n' ' ' <"$tmp/def"), the DLL exports $(tr '\n' ' ' <"$tmp/exports")"
grep -q '^EXPORTS' "$top/lib/zorvex.def" || fail "zorvex.def has no EXPORTS"

# The reference: this build's programs, for the same streams.
drive_tmp=$(windows_path "$tmp")
mkdir "$tmp/reference"
"$run" "$build/zrqenc.exe" --demo 1 "$drive_tmp\\reference\\song.zrq" >/dev/null 2>&1 </dev/null || fail "zrqenc failed"
"$run" "$build/zorvex.exe" --quiet "$drive_tmp\\reference\\song.zrq" "$drive_tmp\\reference\\song.wav" </dev/null ||
  fail "the build's zorvex failed"

# The user's folder: the streams and a batch of their commands; a PATH of
# the zip's bin and Windows' own folder. The README's lines run one by one,
# each must succeed.
work=$tmp/work
mkdir "$work"
readme_lines=$(awk '/^In cmd\.exe/ { found = 1; next } found && /^```/ { if (inside) exit; inside = 1; next } inside' \
  "$source/README.md")
[ -n "$readme_lines" ] || fail "the README has no cmd block after \"In cmd.exe\""
{
  printf '@echo off\r\n'
  printf 'set PATH=%s;C:\\windows\\system32\r\n' "$(windows_path "$top/bin")"
  printf 'zrqenc --demo 1 song.zrq\r\nif errorlevel 1 exit /b 101\r\n'
  printf 'zrqenc --demo 2 other.zrq\r\nif errorlevel 1 exit /b 102\r\n'
  line_number=0
  printf '%s\n' "$readme_lines" | while IFS= read -r line; do
    line_number=$((line_number + 1))
    printf '%s\r\nif errorlevel 1 exit /b %d\r\n' "$line" "$line_number"
  done
  printf 'stream_info song.zrq > info.txt\r\nif errorlevel 1 exit /b 103\r\n'
  printf 'decode_to_wav song.zrq example.wav\r\nif errorlevel 1 exit /b 104\r\n'
  printf 'feed_decode fed.wav < song.zrq\r\nif errorlevel 1 exit /b 105\r\n'
} >"$work/user.cmd"
(cd "$work" && "$run" cmd /c user.cmd </dev/null >"$tmp/user.log" 2>&1) || {
  status=$?
  fail "user.cmd stopped with status $status (100 and above: the programs; else the README's cmd line of that number:
$readme_lines)
$(cat "$tmp/user.log")"
}
cmp -s "$work/song.zrq" "$tmp/reference/song.zrq" || fail "the zip's zrqenc wrote another stream than the build's"
cmp -s "$work/song.wav" "$tmp/reference/song.wav" || fail "the README's first line wrote another song.wav than the build's zorvex"
for example in example.wav fed.wav; do
  cmp -s "$work/$example" "$tmp/reference/song.wav" || fail "$example is another file than zorvex.exe's (the examples)"
done
for file in out/song.zrq.wav out/other.zrq.wav report.txt cd.wav; do
  [ -s "$work/$file" ] || fail "the README's lines made no $file"
done
grep -q "^song.zrq: ok$" "$work/report.txt" || fail "report.txt: $(cat "$work/report.txt")"
grep -q "44100" "$work/info.txt" || fail "stream_info.exe: $(cat "$work/info.txt")"

# A C program built by hand against the zip's header and libzorvex.dll.a,
# beside the zip's zorvex.dll.
imports() { "$ZORVEX_OBJDUMP" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' '; }
mkdir "$tmp/app"
"$ZORVEX_CC" -std=c99 -Wall -Wextra -Werror -I"$top/include" -o "$tmp/app/app.exe" "$source/examples/decode_to_wav.c" \
  "$top/lib/libzorvex.dll.a" >"$tmp/cc.log" 2>&1 || fail "the program against libzorvex.dll.a: $(cat "$tmp/cc.log")"
[ "$(imports "$tmp/app/app.exe")" = "kernel32.dll msvcrt.dll zorvex.dll " ] ||
  fail "the program against libzorvex.dll.a imports $(imports "$tmp/app/app.exe")"
cp "$top/bin/zorvex.dll" "$tmp/app/"
"$run" "$tmp/app/app.exe" "$drive_tmp\\reference\\song.zrq" "$drive_tmp\\app\\out.wav" </dev/null >/dev/null 2>&1 ||
  fail "the program against libzorvex.dll.a failed"
cmp -s "$tmp/app/out.wav" "$tmp/reference/song.wav" || fail "the program against libzorvex.dll.a wrote another file"

# The CMake package with MinGW: the DLL and the static library. (The cross
# toolchain looks for packages in MinGW's own root alone: the package's
# folder is named.)
"$CMAKE_COMMAND" -S "$source/tests/windows/zip_consumer" -B "$tmp/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ZORVEX_TOOLCHAIN" -Dzorvex_DIR="$top/lib/cmake/zorvex" \
  -DEXAMPLE_SOURCE="$source/examples/decode_to_wav.c" >"$tmp/consumer.log" 2>&1 &&
  "$CMAKE_COMMAND" --build "$tmp/consumer" >>"$tmp/consumer.log" 2>&1 ||
  fail "the MinGW project on the zip's CMake package: $(cat "$tmp/consumer.log")"
[ "$(imports "$tmp/consumer/static_decoder.exe")" = "kernel32.dll msvcrt.dll " ] ||
  fail "a C program linking zorvex::zorvex_static imports $(imports "$tmp/consumer/static_decoder.exe")"
[ "$(imports "$tmp/consumer/shared_decoder.exe")" = "kernel32.dll msvcrt.dll zorvex.dll " ] ||
  fail "a C program linking zorvex::zorvex imports $(imports "$tmp/consumer/shared_decoder.exe")"
"$run" "$tmp/consumer/static_decoder.exe" "$drive_tmp\\reference\\song.zrq" "$drive_tmp\\consumer\\out.wav" \
  </dev/null >/dev/null 2>&1 || fail "the program linking zorvex::zorvex_static failed"
cmp -s "$tmp/consumer/out.wav" "$tmp/reference/song.wav" || fail "the program linking zorvex::zorvex_static wrote another file"

# The CMake package with an MSVC-compatible compiler and linker.
mkdir "$tmp/msvc-tools"
ln -s "$(command -v clang)" "$tmp/msvc-tools/clang-cl"
ZORVEX_CLANG_CL=$tmp/msvc-tools/clang-cl ZORVEX_LLD_LINK=$(command -v lld-link) \
  ZORVEX_KERNEL32=$(dirname "$("$ZORVEX_CC" -print-file-name=libkernel32.a)")/libkernel32.a
export ZORVEX_CLANG_CL ZORVEX_LLD_LINK ZORVEX_KERNEL32
"$CMAKE_COMMAND" -S "$source/tests/windows/zip_consumer/msvc" -B "$tmp/msvc" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source/tests/windows/zip_consumer/msvc/msvc_toolchain.cmake" -DCMAKE_PREFIX_PATH="$top" \
  -DCMAKE_C_STANDARD_LIBRARIES= >"$tmp/msvc.log" 2>&1 &&
  "$CMAKE_COMMAND" --build "$tmp/msvc" >>"$tmp/msvc.log" 2>&1 ||
  fail "the MSVC-compatible project on the zip's CMake package: $(cat "$tmp/msvc.log")"
cp "$top/bin/zorvex.dll" "$tmp/msvc/"
reported=$("$run" "$tmp/msvc/version_of_dll.exe" </dev/null 2>/dev/null) || fail "the MSVC-linked program failed"
[ "$reported" = "$version" ] || fail "the MSVC-linked program reports version '$reported', not $version"

echo "ok: $(basename "$zip") holds what it should; its programs run from it under Wine as the README says;" \
  "C programs build against it with MinGW (DLL, static: Windows' DLLs alone) and MSVC's tools (zorvex.lib)"
