// SPDX-License-Identifier: BSD-3-Clause
#include "support/kernel_names.h"

#include "core/kernel_table.h"

std::string FastestKernelsHere() {
  // The fastest first: the first that runs here is the one decoders take.
  const struct {
    zorvex::KernelSet set;
    const char* name;
  } sets[] = {{zorvex::KernelSet::Avx2Fma, "avx2-fma"},
              {zorvex::KernelSet::Avx2, "avx2"},
              {zorvex::KernelSet::Sse2, "sse2"},
              {zorvex::KernelSet::Neon, "neon"},
              {zorvex::KernelSet::Plain, "plain"}};
  for (const auto& k : sets)
    if (zorvex::KernelSetRuns(k.set)) return k.name;
  return "";
}
