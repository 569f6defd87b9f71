// SPDX-License-Identifier: BSD-3-Clause
// Which kernel sets a build has: the plain set always; the x86 sets only in
// builds for x86, the NEON set only in builds for aarch64, where it runs on
// every processor and is every decoder's; a set the build lacks never runs
// and stands for the plain one. (That each set gives the plain words is
// tests/fast_paths' concern.)
#include <gtest/gtest.h>

#include <string>

#include "core/kernel_table.h"
#include "support/test_decoder.h"

using namespace zorvex;

namespace {

bool BuiltHere(KernelSet set) {
  switch (set) {
    case KernelSet::Plain: return true;
    case KernelSet::Sse2:
    case KernelSet::Avx2:
    case KernelSet::Avx2Fma:
#if ZORVEX_X86_VARIANTS
      return true;
#else
      return false;
#endif
    case KernelSet::Neon:
#if ZORVEX_NEON_VARIANTS
      return true;
#else
      return false;
#endif
  }
  return false;
}

TEST(KernelTable, SetsRunOnlyWhereTheBuildHasThem) {
  for (KernelSet set : kKernelSets) {
    SCOPED_TRACE(KernelsOf(set).Name);
    if (!BuiltHere(set)) {
      EXPECT_FALSE(KernelSetRuns(set));
      EXPECT_EQ(&KernelsOf(set), &KernelsOf(KernelSet::Plain)) << "a set the build lacks stands for the plain one";
    }
    if (KernelSetRuns(set) && set != KernelSet::Plain) {
      EXPECT_NE(&KernelsOf(set), &KernelsOf(KernelSet::Plain)) << "a set that runs has kernels of its own";
    }
  }
  EXPECT_TRUE(KernelSetRuns(KernelSet::Plain));
  EXPECT_STREQ(KernelsOf(KernelSet::Plain).Name, "plain");
}

// The sets of a family are listed slowest first.
TEST(KernelTable, EveryDecoderTakesTheLastSetThatRuns) {
  KernelSet best = KernelSet::Plain;
  for (KernelSet set : kKernelSets)
    if (KernelSetRuns(set)) best = set;
#if ZORVEX_NEON_VARIANTS
  EXPECT_EQ(best, KernelSet::Neon) << "every aarch64 processor has NEON";
#elif !ZORVEX_X86_VARIANTS
  EXPECT_EQ(best, KernelSet::Plain);
#endif
  EXPECT_EQ(&BestKernels(), &KernelsOf(best));
  EXPECT_EQ(NewTestDecoder()->Kernels, &KernelsOf(best));
}

}  // namespace
