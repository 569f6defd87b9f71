# SPDX-License-Identifier: BSD-3-Clause
# Cross build for s390x Linux with Debian's cross compilers
# (g++-s390x-linux-gnu); the programs and tests run under qemu user emulation
# (qemu-user-static) with the target's C and C++ libraries from
# /usr/s390x-linux-gnu. tools/cross.sh uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Headers and libraries of the target only; programs (cmake, the host's
# tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through this, and the test support runs the
# built zorvex and zrqenc through it too.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
