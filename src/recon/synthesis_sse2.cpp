// The vector kernels for the x86-64 baseline instruction set.
#define ZORVEX_KERNEL_AVX2 0
#include "recon/synthesis_vector.h"

extern const ReconKernels Sse2Kernels = {"SSE2", FilterVector, QuantizeVector};
