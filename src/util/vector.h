// SPDX-License-Identifier: BSD-3-Clause
// What the hot kernels share in every layer: the attribute that forces a
// helper inline (the readers' and kernels' helpers must be, or their state
// leaves registers), and GCC's vector types, in which the kernels are written
// once for every instruction set (each variant file compiles them for its
// own). The "u" types load and store at any element alignment.
#pragma once

#include <cstdint>

namespace zorvex {

#define ZORVEX_INLINE inline __attribute__((always_inline))

typedef double Doubles2 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats2 __attribute__((vector_size(8)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints2 __attribute__((vector_size(8)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef int64_t Longs2 __attribute__((vector_size(16)));
typedef int64_t Longs4 __attribute__((vector_size(32)));
typedef uint64_t ULongs2 __attribute__((vector_size(16)));
typedef uint64_t ULongs4 __attribute__((vector_size(32)));

typedef double Doubles2u __attribute__((vector_size(16), aligned(8), may_alias));
typedef double Doubles4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef float Floats4u __attribute__((vector_size(16), aligned(4), may_alias));
typedef float Floats8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t Ints4u __attribute__((vector_size(16), aligned(4), may_alias));
typedef int32_t Ints8u __attribute__((vector_size(32), aligned(4), may_alias));

}  // namespace zorvex
