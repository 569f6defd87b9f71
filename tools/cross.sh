#!/usr/bin/env bash
# Builds zorvex, zrqenc, the examples and every test program for another
# processor with Debian's cross compilers, and runs the test suite there
# under qemu user emulation: aarch64 (little-endian, no x86 kernels), s390x
# (big-endian) and i686 (32-bit x86: 32-bit long and pointers, the x86
# kernels; run by the target's own loader where the kernel runs 32-bit
# programs, under qemu elsewhere or with ZORVEX_I686_QEMU=1). Installs the
# cross compiler, qemu and GoogleTest's sources first when the machine lacks
# them.
#
#   tools/cross.sh ARCH [BUILD_DIR]    ARCH: aarch64, s390x or i686
#                                      (default BUILD_DIR: build-ARCH in the tree)
#
# ctest starts every test program under the emulator, and the tests start
# the built programs through scripts that do the same (see CMakeLists.txt),
# so the kernel's binfmt_misc is not needed. What cannot run under emulation skips,
# saying why: the Python binding's tests (the host's Python cannot load the
# target's library), the valgrind allocation count and the install test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: tools/cross.sh aarch64|s390x|i686 [BUILD_DIR]}
case $arch in
  aarch64) debian_arch=arm64 qemu=aarch64 ;;
  s390x) debian_arch=s390x qemu=s390x ;;
  i686) debian_arch=i386 qemu=i386 ;;
  *)
    echo "tools/cross.sh: unknown processor '$arch' (aarch64, s390x or i686)" >&2
    exit 2
    ;;
esac
build=${2:-$root/build-$arch}
gtest_source=/usr/src/googletest

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v "$arch-linux-gnu-g++" >/dev/null 2>&1 || need+=("g++-$arch-linux-gnu")
# The C++ library of the target comes with the compiler; qemu finds the
# target's loader and libraries in /usr/$arch-linux-gnu.
[ -f "/usr/$arch-linux-gnu/lib/libstdc++.so.6" ] || need+=("libstdc++6-$debian_arch-cross")
command -v "qemu-$qemu-static" >/dev/null 2>&1 || need+=(qemu-user-static)
[ -f "$gtest_source/CMakeLists.txt" ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$arch-linux-gnu.cmake" -DZORVEX_GTEST_SOURCE="$gtest_source"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
