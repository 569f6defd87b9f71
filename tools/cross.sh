#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds zorvex, zrqenc, the examples and every test program for another
# processor with Debian's cross compilers, and runs the test suite there
# under qemu user emulation: aarch64 (little-endian, no x86 kernels), s390x
# (big-endian) and i686 (32-bit x86: 32-bit long and pointers, the x86
# kernels; run by the target's own loader, which needs a kernel that runs
# 32-bit x86 programs). Installs the cross compiler, qemu and GoogleTest's
# sources first when the machine lacks them.
#
# "windows" builds the same for 64-bit Windows with Debian's MinGW-w64
# compilers and runs the suite under Wine, in a prefix of the build's own
# (the release zip's test and the resources' among it); then it makes the
# release zip, BUILD_DIR/zorvex-VERSION-win64.zip, with its winget and scoop
# manifests in BUILD_DIR/packaging/ (cmake --build BUILD_DIR --target
# package), and the Python wheel for Windows with the build's zorvex.dll
# (BUILD_DIR/python-dist/zorvex-VERSION-py3-none-win_amd64.whl) and checks
# its contents as a zip, since no Windows Python is here to install it.
#
#   tools/cross.sh TARGET [BUILD_DIR]  TARGET: aarch64, s390x, i686 or windows
#                                      (default BUILD_DIR: build-TARGET in the tree)
#
# ctest starts every test program under the emulator, and the tests start
# the built programs through scripts that do the same (see CMakeLists.txt),
# so the kernel's binfmt_misc is not needed; under Wine the test programs
# start the others as Windows does. What cannot run under emulation skips,
# saying why: the Python binding's tests (the host's Python cannot load the
# target's library), the valgrind allocation count and the install test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: tools/cross.sh aarch64|s390x|i686|windows [BUILD_DIR]}
case $target in
  aarch64) debian_arch=arm64 qemu=aarch64 ;;
  s390x) debian_arch=s390x qemu=s390x ;;
  i686) debian_arch=i386 ;;
  windows) ;;
  *)
    echo "tools/cross.sh: unknown target '$target' (aarch64, s390x, i686 or windows)" >&2
    exit 2
    ;;
esac
build=${2:-$root/build-$target}
# Wine takes its prefix (in the build folder) as an absolute path only.
case $build in /*) ;; *) build=$PWD/$build ;; esac
gtest_source=/usr/src/googletest

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f "$gtest_source/CMakeLists.txt" ] || need+=(googletest)
if [ "$target" = windows ]; then
  toolchain=$root/cmake/x86_64-w64-mingw32.cmake
  # The C++ runtime with threads (the -posix variant), and 64-bit Wine.
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null 2>&1 || need+=(wine wine64)
  # The wheel, built with Debian's Python and its build tools.
  /usr/bin/python3 -c 'import build' >/dev/null 2>&1 || need+=(python3-build)
  /usr/bin/python3 -c 'import setuptools, wheel' >/dev/null 2>&1 || need+=(python3-setuptools python3-wheel)
  # The release zip's test: the manifests' YAML, the resources read back
  # (icoutils' wrestool), and a program built with clang in MSVC's mode and
  # lld-link against zorvex.lib.
  /usr/bin/python3 -c 'import yaml' >/dev/null 2>&1 || need+=(python3-yaml)
  command -v wrestool >/dev/null 2>&1 || need+=(icoutils)
  command -v clang >/dev/null 2>&1 || need+=(clang)
  command -v lld-link >/dev/null 2>&1 || need+=(lld)
else
  toolchain=$root/cmake/$target-linux-gnu.cmake
  command -v "$target-linux-gnu-g++" >/dev/null 2>&1 || need+=("g++-$target-linux-gnu")
  # The C++ library of the target comes with the compiler; qemu (for i686
  # the target's loader itself) finds it in /usr/$target-linux-gnu.
  [ -f "/usr/$target-linux-gnu/lib/libstdc++.so.6" ] || need+=("libstdc++6-$debian_arch-cross")
  [ "$target" = i686 ] || command -v "qemu-$qemu-static" >/dev/null 2>&1 || need+=(qemu-user-static)
fi
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

if [ "$target" = i686 ] && ! /usr/i686-linux-gnu/lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "tools/cross.sh: this kernel runs no 32-bit x86 program, which the i686 suite needs" \
    "(cmake/i686-linux-gnu.cmake says why qemu-i386 will not do)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZORVEX_GTEST_SOURCE="$gtest_source"
cmake --build "$build" -j"$(nproc)"

if [ "$target" = windows ]; then
  # One Wine server for the whole run, with Wine's own services started
  # beforehand, their output nowhere: a test program would otherwise start
  # them, and they would hold its output open until the server ends. The
  # first start makes the prefix (wine/run, a few seconds).
  export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
  "$build/wine/run" cmd /c exit </dev/null >/dev/null 2>&1
  wineserver -w
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  "$build/wine/run" cmd /c exit </dev/null >/dev/null 2>&1
fi
repeat=()
if [ "$target" = windows ]; then
  # Wine, with many programs starting at once, now and then ends a test
  # program within a few milliseconds before its first line of output (about
  # once in several thousand starts): a test that fails runs once more, and a
  # real fault fails both times.
  repeat=(--repeat until-pass:2)
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${repeat[@]}"

if [ "$target" = windows ]; then
  # The release zip and its manifests, which the suite has checked as CPack
  # makes them.
  cmake --build "$build" --target package >"$build/package.log" 2>&1 || { cat "$build/package.log" >&2; exit 1; }
  grep -E '^(CPack: - package:|-- package manifests:)' "$build/package.log"

  # The binding and this build's zorvex.dll (python/setup.py), built from a
  # copy of python/ and the licence, so that the tree stays clean.
  version=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$root/python/zorvex/__init__.py")
  rm -rf "$build/python-wheel" "$build/python-dist"
  mkdir -p "$build/python-wheel"
  cp "$root/LICENSE" "$build/python-wheel/"
  (cd "$root" && tar -cf - --exclude=build --exclude=dist --exclude='*.egg-info' --exclude=__pycache__ python) |
    (cd "$build/python-wheel" && tar -xf -)
  if ! ZORVEX_WHEEL_LIBRARY=$build/zorvex.dll ZORVEX_WHEEL_PLATFORM=win_amd64 /usr/bin/python3 -m build --wheel \
      --no-isolation --outdir "$build/python-dist" "$build/python-wheel/python" >"$build/python-wheel/build.log" 2>&1; then
    cat "$build/python-wheel/build.log" >&2
    exit 1
  fi
  /usr/bin/python3 "$root/tests/install/wheel_check.py" "$build/python-dist/zorvex-$version-py3-none-win_amd64.whl" \
    "$root" "$version" win_amd64 "$build/zorvex.dll"
fi
