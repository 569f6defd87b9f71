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
# built zorvex and zrqenc through it too. An x86-64 Linux kernel runs 32-bit
# x86 programs itself (unless it was built or booted without that): then the
# target's own loader starts them, from /usr/i686-linux-gnu, at full speed
# and without binfmt_misc. Otherwise qemu emulates the processor, with
# glibc's restartable sequences turned off for qemu and the program alike:
# with them, a child that qemu 7.2 forks from a dynamically linked i386
# program can spin before it reaches exec, and a test that starts a program
# would hang.
set(ZORVEX_I686_LOADER /usr/i686-linux-gnu/lib/ld-linux.so.2)
execute_process(COMMAND ${ZORVEX_I686_LOADER} --version
  RESULT_VARIABLE ZORVEX_I686_NATIVE OUTPUT_QUIET ERROR_QUIET)
if(ZORVEX_I686_NATIVE EQUAL 0 AND NOT "$ENV{ZORVEX_I686_QEMU}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVEX_I686_LOADER} --library-path /usr/i686-linux-gnu/lib)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR env GLIBC_TUNABLES=glibc.pthread.rseq=0 qemu-i386-static -L /usr/i686-linux-gnu)
endif()
