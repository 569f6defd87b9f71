// SPDX-License-Identifier: BSD-3-Clause
// What the library counts and names beside the words: the words it had to
// hold at full scale, after every read as many as the reads delivered and
// in the end the command line's count; and the kernel set it decodes with.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "support/kernel_names.h"

namespace {

uint64_t FullScaleWords(const std::vector<int32_t>& words, size_t count) {
  uint64_t n = 0;
  for (size_t i = 0; i < count && i < words.size(); ++i) n += words[i] == INT32_MAX || words[i] == INT32_MIN;
  return n;
}

// The count the command line's console gives, 0 where it says none.
uint64_t ConsoleCount(const std::string& err) {
  static const std::regex count("zorvex: ([0-9]+) samples clipped;");
  std::smatch m;
  return std::regex_search(err, m, count) ? std::stoull(m[1]) : 0;
}

TEST(ClippedWords, AsManyAsTheReadsDeliveredAndInTheEndTheConsolesCount) {
  const struct {
    const char* what;
    std::vector<std::string> switches;
  } cases[] = {{"no clipping", {}},
               {"scale 8", {"--scale", "8"}},
               {"scale 4, 16 bits shaped", {"--scale", "4", "--bits", "16", "--shape"}}};
  for (const api::StreamCase& s : {api::StreamCase{7, api::Coding::LoudPeak}, api::StreamCase{5, api::Coding::Plain}})
    for (const auto& c : cases) {
      SCOPED_TRACE(api::Name(s) + ", " + c.what);
      const std::string& stream = api::EncodedStream(s);
      const api::CliDecode cli = api::CliWords(stream, c.switches);
      ASSERT_EQ(cli.status, 0) << cli.err;
      const uint64_t total = ConsoleCount(cli.err);
      EXPECT_EQ(total, FullScaleWords(cli.words, cli.words.size()));
      EXPECT_EQ(total == 0, c.switches.empty());

      int error = 0;
      const api::Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
      ASSERT_TRUE(d) << zrq_strerror(error);
      ASSERT_EQ(api::ApplySwitches(d.get(), c.switches), ZRQ_OK);
      EXPECT_EQ(zrq_clipped_words(d.get()), 0u);
      // Reads of odd sizes, which end inside frames.
      std::mt19937 random(7);
      std::vector<int32_t> words;
      for (;;) {
        const size_t n = 1 + random() % 3000;
        std::vector<int32_t> piece(2 * n);
        const long got = zrq_read_s32(d.get(), piece.data(), n);
        if (got <= 0) break;
        words.insert(words.end(), piece.begin(), piece.begin() + 2 * got);
        ASSERT_EQ(zrq_clipped_words(d.get()), FullScaleWords(words, words.size())) << words.size() / 2;
      }
      EXPECT_TRUE(api::SameWords(cli.words, words));
      EXPECT_EQ(zrq_clipped_words(d.get()), total);
    }
  EXPECT_EQ(zrq_clipped_words(nullptr), 0u);
}

// The kernel set every decoder takes, the fastest that runs here, which the
// command line's --version names.
TEST(KernelName, IsTheFastestSetThatRunsHere) {
  EXPECT_EQ(zrq_kernel_name(), FastestKernelsHere());
  EXPECT_EQ(zrq_kernel_name(), zrq_kernel_name());  // the same text every time
}

}  // namespace
