// SPDX-License-Identifier: BSD-3-Clause
// The library on Windows: zrq_open_file takes UTF-8 names as on every other
// system, and the kernel table's processor check agrees with what Windows
// says of the processor.
#include <windows.h>

#include <gtest/gtest.h>
#include <zorvex.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel_table.h"
#include "pcm_encoder.h"
#include "signals.h"
#include "support/run_binary.h"

namespace {

using namespace zorvex;

std::vector<int32_t> Words(zrq_decoder* d) {
  std::vector<int32_t> words, buffer(2 * 4096);
  for (long n; (n = zrq_read_s32(d, buffer.data(), 4096)) > 0;)
    words.insert(words.end(), buffer.begin(), buffer.begin() + 2 * n);
  return words;
}

TEST(LibraryNames, Utf8NamesOpenAsOnEveryOtherSystem) {
  TempDir dir;
  const zrq::StereoSignal signal = zrq::MakeMusicLike(20000, 5);
  const std::string stream = zrq::EncodePcm(signal.left, signal.right, zrq::PcmEncodeOptions{});
  // "Café – Ü.zrq" and a name of a script the ANSI code page cannot spell.
  for (const std::string name : {"Caf\xC3\xA9 \xE2\x80\x93 \xC3\x9C.zrq", "\xE6\x97\xA5\xE6\x9C\xAC.zrq"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir.file(name), stream);
    int error = 1;
    zrq_decoder* file = zrq_open_file(dir.file(name).c_str(), &error);
    ASSERT_NE(file, nullptr) << zrq_strerror(error);
    zrq_decoder* memory = zrq_open_memory(stream.data(), stream.size(), &error);
    ASSERT_NE(memory, nullptr);
    const std::vector<int32_t> fromFile = Words(file);
    EXPECT_FALSE(fromFile.empty());
    EXPECT_TRUE(fromFile == Words(memory));
    zrq_close(memory);
    zrq_close(file);
  }
  errno = 0;
  int error = 1;
  EXPECT_EQ(zrq_open_file(dir.file("Caf\xC3\xA9.zrq").c_str(), &error), nullptr);
  EXPECT_EQ(error, ZRQ_EOPEN);
  EXPECT_EQ(errno, ENOENT);
}

#ifndef PF_AVX2_INSTRUCTIONS_AVAILABLE
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
#endif

// The x86 sets are built into this build and run where Windows reports the
// instructions; the fastest one that runs is every decoder's.
TEST(KernelTable, PicksTheSetsWindowsReportsForTheProcessor) {
#ifndef ZORVEX_X86_VARIANTS
  FAIL() << "the Windows build for x86-64 has the x86 kernel variants";
#else
  const bool sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
  const bool avx2 = IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE);
  EXPECT_TRUE(sse2) << "every x86-64 processor has SSE2";
  EXPECT_TRUE(KernelSetRuns(KernelSet::Plain));
  EXPECT_EQ(KernelSetRuns(KernelSet::Sse2), sse2);
  // Windows before 10 knows no feature number for AVX2 and says no; where
  // Windows says yes (as Wine 8 does), the processor check must agree.
  if (avx2) {
    EXPECT_TRUE(KernelSetRuns(KernelSet::Avx2));
  }
  KernelSet best = KernelSet::Plain;
  for (KernelSet set : kKernelSets)
    if (KernelSetRuns(set)) best = set;
  EXPECT_STREQ(BestKernels().Name, KernelsOf(best).Name);
  EXPECT_NE(best, KernelSet::Plain);
#endif
}

}  // namespace
