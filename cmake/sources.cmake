# SPDX-License-Identifier: BSD-3-Clause
# The decoder's sources, for the product build, the fuzz build and the
# WebAssembly package alike: the library's folders, the command line's, and
# the kernels built for x86 instruction sets with the flags each gets.

# The system the platform layer (src/platform/) is built for: each of its
# concerns has a header and a file per system, <concern>_posix.cpp and
# <concern>_windows.cpp (Windows-only helpers have the second alone). POSIX
# covers Linux, the other Unix systems and emscripten.
if(WIN32)
  set(ZORVEX_PLATFORM_SYSTEM windows)
else()
  set(ZORVEX_PLATFORM_SYSTEM posix)
endif()

# zorvex_sources(<var> <root> <folders...>): the .cpp files of those folders
# of src/; of platform/, those of the system built for.
function(zorvex_sources var root)
  set(found "")
  foreach(folder ${ARGN})
    if(folder STREQUAL "platform")
      file(GLOB files CONFIGURE_DEPENDS ${root}/src/platform/*_${ZORVEX_PLATFORM_SYSTEM}.cpp)
    else()
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/src/${folder}/*.cpp)
    endif()
    list(APPEND found ${files})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# The library: the layers from the bottom up (see the README's source layout),
# and the C API over them. The command line adds its front end and the
# containers.
set(ZORVEX_LIBRARY_FOLDERS platform stream frame recon core api)
set(ZORVEX_PROGRAM_FOLDERS frontend output)

# The kernels built for vector instruction sets.
#
# Each variant file names its instruction set (_sse2, _avx2, _avx2fma for
# x86, _neon for aarch64) and is the only file compiled for it; the kernel
# table hands its functions out only on processors that have the set. Every
# other file, the plain twins included, is built for the target's baseline.
# The flags come from here alone: no source selects an instruction set
# itself.
set(ZORVEX_KERNEL_VARIANTS
  src/frame/read_samples_sse2.cpp sse2
  src/frame/read_samples_avx2.cpp avx2
  src/frame/read_samples_neon.cpp neon
  src/recon/requantize_avx2.cpp avx2
  src/recon/synthesis_sse2.cpp sse2
  src/recon/synthesis_avx2.cpp avx2
  src/recon/synthesis_avx2fma.cpp avx2fma
  src/recon/synthesis_neon.cpp neon)

# The files that hold the filterbank's window sums (src/recon/window_sums.h).
# GCC's predictive commoning carries the history values that one slot's
# sums load over to the next slot's, which costs a register move for each
# load it saves and spills the sums: these files go without it.
set(ZORVEX_WINDOW_SOURCES
  src/recon/synthesis.cpp
  src/recon/synthesis_sse2.cpp
  src/recon/synthesis_avx2.cpp
  src/recon/synthesis_avx2fma.cpp
  src/recon/synthesis_neon.cpp)
set(ZORVEX_WINDOW_FLAGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ZORVEX_WINDOW_FLAGS -fno-predictive-commoning)
endif()

# Each set's flags and the processors it is for. Every aarch64 processor
# has NEON, so its set needs no flag.
set(ZORVEX_SET_FLAGS_sse2 -msse2)
set(ZORVEX_SET_FLAGS_avx2 -mavx2)
set(ZORVEX_SET_FLAGS_avx2fma -mavx2 -mfma)
set(ZORVEX_SET_FLAGS_neon "")
set(ZORVEX_SET_FAMILY_sse2 x86)
set(ZORVEX_SET_FAMILY_avx2 x86)
set(ZORVEX_SET_FAMILY_avx2fma x86)
set(ZORVEX_SET_FAMILY_neon aarch64)

# The family of the target processor, if the variants know it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(ZORVEX_X86_TARGET ON)
  set(ZORVEX_TARGET_FAMILY x86)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(ZORVEX_X86_TARGET OFF)
  set(ZORVEX_TARGET_FAMILY aarch64)
else()
  set(ZORVEX_X86_TARGET OFF)
  set(ZORVEX_TARGET_FAMILY none)
endif()

# The flags every file of the build gets for the target's arithmetic. A
# 32-bit x86 compiler does floating point on the x87 unit by default, whose
# 80-bit registers round each result twice (to extended precision, then to
# double when it is stored): the words would differ from those of every
# other processor. So the 32-bit x86 build requires SSE2 (every x86
# processor since 2001 has it) and does all its float and double arithmetic
# there, as x86-64 does; only the kernel variants above SSE2 stay behind the
# processor check.
set(ZORVEX_ARITHMETIC_FLAGS "")
if(ZORVEX_X86_TARGET AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZORVEX_ARITHMETIC_FLAGS -msse2 -mfpmath=sse)
endif()

# zorvex_kernel_variants(<sources var> <root> <build the variants>)
# Removes the variant files from the list when they are not to be built
# (those of another processor family, or all with ZORVEX_SIMD off) and gives
# each of the others its instruction set's flags; the window's files get
# their flags too. A file of a set the list does not know fails the
# configuration, so that a new variant cannot be left out of it.
function(zorvex_kernel_variants sources_var root build)
  set(sources ${${sources_var}})
  set(known "")
  list(LENGTH ZORVEX_KERNEL_VARIANTS count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ZORVEX_KERNEL_VARIANTS ${i} file)
    list(GET ZORVEX_KERNEL_VARIANTS ${j} set)
    set(path ${root}/${file})
    list(APPEND known ${path})
    if(NOT build OR NOT ZORVEX_SET_FAMILY_${set} STREQUAL ZORVEX_TARGET_FAMILY)
      list(REMOVE_ITEM sources ${path})
    elseif(path IN_LIST sources AND ZORVEX_SET_FLAGS_${set})
      set_property(SOURCE ${path} APPEND PROPERTY COMPILE_OPTIONS ${ZORVEX_SET_FLAGS_${set}})
    endif()
  endforeach()
  foreach(file ${ZORVEX_WINDOW_SOURCES})
    if(ZORVEX_WINDOW_FLAGS AND ${root}/${file} IN_LIST sources)
      set_property(SOURCE ${root}/${file} APPEND PROPERTY COMPILE_OPTIONS ${ZORVEX_WINDOW_FLAGS})
    endif()
  endforeach()
  foreach(source ${sources})
    if(source MATCHES "_(sse[0-9]*|avx[0-9a-z]*|neon)\\.cpp$" AND NOT source IN_LIST known)
      message(FATAL_ERROR "${source} is a kernel variant missing from cmake/sources.cmake")
    endif()
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# The compile definitions that say which variants a build has, for the
# library's objects and the tests (<build the variants> as above).
function(zorvex_variant_definitions var build)
  set(definitions "")
  if(build AND ZORVEX_TARGET_FAMILY STREQUAL "x86")
    list(APPEND definitions ZORVEX_X86_VARIANTS=1)
  elseif(build AND ZORVEX_TARGET_FAMILY STREQUAL "aarch64")
    list(APPEND definitions ZORVEX_NEON_VARIANTS=1)
  endif()
  set(${var} ${definitions} PARENT_SCOPE)
endfunction()
