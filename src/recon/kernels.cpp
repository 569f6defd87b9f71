/*
 * Chooses a table of kernel function pointers at run time from what the processor reports, with
 * the plain table as the fallback for every set that cannot run.
 */
#include "recon/kernels.h"

#include <initializer_list>

namespace {

constexpr ReconKernels kPlain = {"plain", FilterPlain, QuantizePlain};

}  // namespace

#if ZORVEX_X86_VARIANTS
extern const ReconKernels Sse2Kernels;
extern const ReconKernels Avx2Kernels;
extern const ReconKernels Avx2FmaKernels;
#endif

// The vector sets exist only in builds for x86 that have them; elsewhere the
// plain set is the only one.
bool KernelSetRuns(KernelSet set) {
  switch (set) {
    case KernelSet::Plain: return true;
#if ZORVEX_X86_VARIANTS
    case KernelSet::Sse2: return __builtin_cpu_supports("sse2");
    case KernelSet::Avx2: return __builtin_cpu_supports("avx2");
    case KernelSet::Avx2Fma: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    // In builds without the x86 variants, the vector sets end up here too.
    default: return false;
  }
}

const ReconKernels& KernelsOf(KernelSet set) {
  // Must come before the switch: calling a vector kernel the processor lacks would fault on an
  // illegal instruction.
  if (!KernelSetRuns(set)) return kPlain;
  switch (set) {
#if ZORVEX_X86_VARIANTS
    case KernelSet::Sse2: return Sse2Kernels;
    case KernelSet::Avx2: return Avx2Kernels;
    case KernelSet::Avx2Fma: return Avx2FmaKernels;
#endif
    default: return kPlain;
  }
}

const ReconKernels& BestKernels() {
  // Order decides, as the first set that runs wins: with AVX2 but no FMA, the first test fails and
  // Avx2Kernels is returned.
  for (KernelSet set : {KernelSet::Avx2Fma, KernelSet::Avx2, KernelSet::Sse2})
    if (KernelSetRuns(set)) return KernelsOf(set);
  return kPlain;
}
