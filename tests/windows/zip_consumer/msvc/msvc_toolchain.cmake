# SPDX-License-Identifier: BSD-3-Clause
# An MSVC-compatible build on Linux: clang in cl.exe's mode and lld-link,
# with no C runtime (MSVC's is not here), for tests/windows/zip_consumer/msvc.
# ZORVEX_CLANG_CL names clang as clang-cl (a link of that name), ZORVEX_LLD_LINK
# the linker.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $ENV{ZORVEX_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER $ENV{ZORVEX_LLD_LINK})
# Nothing to link a test program with while CMake checks the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No system headers (/X), no stack checks, which need the C runtime (/GS-),
# no default libraries, and the program's own entry point.
set(CMAKE_C_FLAGS_INIT "/X /GS- -ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:mainCRTStartup /manifest:no")
