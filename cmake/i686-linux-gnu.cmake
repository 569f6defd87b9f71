# SPDX-License-Identifier: BSD-3-Clause
# Cross build for 32-bit x86 Linux with Debian's cross compilers
# (g++-i686-linux-gnu); the programs and tests run under qemu user emulation
# (qemu-user) with the target's C and C++ libraries from /usr/i686-linux-gnu.
# tools/cross.sh uses this file. The SSE2 arithmetic this target needs comes
# from CMakeLists.txt, which sets it for every 32-bit x86 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Headers and libraries of the target only; programs (cmake, the host's
# tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through this, and the test support runs the
# built zorvex and zrqenc through it too: the target's own loader, from
# /usr/i686-linux-gnu, which an x86-64 Linux kernel runs as it runs any
# 32-bit x86 program (unless it was built or booted without that), at full
# speed and without binfmt_misc. qemu-i386 is no way out: qemu 7.2 hangs in
# the child of a threaded i386 program's fork, and every test that starts a
# program forks from a threaded one. tools/cross.sh checks the loader first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
