// The vector kernels for processors with AVX2. Only this file is compiled for
// that instruction set, and the dispatch hands them out only after the
// processor has said it supports it.
#pragma GCC target("avx2")

#define ZORVEX_KERNEL_AVX2 1
#include "recon/synthesis_vector.h"

extern const ReconKernels Avx2Kernels = {"AVX2", FilterVector, QuantizeVector};
