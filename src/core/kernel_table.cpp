// SPDX-License-Identifier: BSD-3-Clause
#include "core/kernel_table.h"

#include <initializer_list>

#include "frame/sample_kernels.h"
#include "recon/recon_kernels.h"

namespace zorvex {

namespace {

// The x86-64 baseline has SSE2, so the plain requantization is the SSE2 one.
constexpr DecoderKernels kPlain = {"plain", ReadSamplesPlain, RequantizePlain, FilterPlain, QuantizePlain};
#if ZORVEX_X86_VARIANTS
constexpr DecoderKernels kSse2 = {"SSE2", ReadSamplesSse2, RequantizePlain, FilterSse2, QuantizeSse2};
constexpr DecoderKernels kAvx2 = {"AVX2", ReadSamplesAvx2, RequantizeAvx2, FilterAvx2, QuantizeAvx2};
// Fused multiply-adds only change the filterbank; the rest is the AVX2 set's.
constexpr DecoderKernels kAvx2Fma = {"AVX2+FMA", ReadSamplesAvx2, RequantizeAvx2, FilterAvx2Fma, QuantizeAvx2Fma};
#endif
#if ZORVEX_NEON_VARIANTS
// The plain requantization, compiled for aarch64, is NEON code already.
constexpr DecoderKernels kNeon = {"NEON", ReadSamplesNeon, RequantizePlain, FilterNeon, QuantizeNeon};
#endif

}  // namespace

bool KernelSetRuns(KernelSet set) {
  switch (set) {
    case KernelSet::Plain: return true;
#if ZORVEX_X86_VARIANTS
    case KernelSet::Sse2: return __builtin_cpu_supports("sse2");
    case KernelSet::Avx2: return __builtin_cpu_supports("avx2");
    case KernelSet::Avx2Fma: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
#if ZORVEX_NEON_VARIANTS
    case KernelSet::Neon: return true;  // every aarch64 processor has NEON
#endif
    default: return false;
  }
}

const DecoderKernels& KernelsOf(KernelSet set) {
  if (!KernelSetRuns(set)) return kPlain;
  switch (set) {
#if ZORVEX_X86_VARIANTS
    case KernelSet::Sse2: return kSse2;
    case KernelSet::Avx2: return kAvx2;
    case KernelSet::Avx2Fma: return kAvx2Fma;
#endif
#if ZORVEX_NEON_VARIANTS
    case KernelSet::Neon: return kNeon;
#endif
    default: return kPlain;
  }
}

const DecoderKernels& BestKernels() {
  for (KernelSet set : {KernelSet::Avx2Fma, KernelSet::Avx2, KernelSet::Sse2, KernelSet::Neon})
    if (KernelSetRuns(set)) return KernelsOf(set);
  return kPlain;
}

}  // namespace zorvex
