// SPDX-License-Identifier: BSD-3-Clause
// Decoders are independent: eight streams decoded at once, each by its own
// decoder in its own thread, give the words of their decodes one after the
// other, also when they are fed their input in pieces. tools/tsan.sh runs
// these tests (ApiThreads.*) under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/api_support.h"

namespace {

struct Job {
  api::StreamCase stream;
  std::vector<std::string> switches;
};

// Every version and stereo coding, with option sets that give the output
// quantizers of the decoders different state (dither, shaping, gain).
const Job kJobs[] = {
    {{4, api::Coding::Plain}, {}},
    {{5, api::Coding::MidSide}, {"--bits", "16"}},
    {{6, api::Coding::Intensity}, {"--bits", "16", "--shape"}},
    {{7, api::Coding::Plain}, {"--scale", "0.5"}},
    {{7, api::Coding::MidSide}, {"--bits", "12", "--dither", "0.7"}},
    {{7, api::Coding::LoudPeak}, {"--clip"}},
    {{6, api::Coding::MidSide}, {}},
    {{4, api::Coding::Intensity}, {"--bits", "20", "--shape"}},
};

constexpr size_t kThreads = std::size(kJobs);

// The streams of the jobs and their decodes one after the other. The streams
// are made before the threads start; the threads share them read-only.
struct Sequential {
  std::vector<const std::string*> streams;
  std::vector<api::Decoded> decodes;
};
Sequential DecodeOneAfterTheOther() {
  Sequential s;
  for (const Job& job : kJobs) {
    s.streams.push_back(&api::EncodedStream(job.stream));
    s.decodes.push_back(api::DecodeMemory(*s.streams.back(), job.switches));
    EXPECT_EQ(s.decodes.back().ending, 0);
  }
  return s;
}

TEST(ApiThreads, EightStreamsAtOnceEqualTheirSequentialDecodes) {
  const Sequential s = DecodeOneAfterTheOther();
  // A sequential decode that failed leaves nothing to compare with.
  ASSERT_FALSE(HasFailure());
  const auto& streams = s.streams;
  const auto& sequential = s.decodes;

  std::vector<std::vector<int32_t>> parallel(kThreads);
  std::vector<long> endings(kThreads, 1);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The checks of the words run in the main thread.
      int error = 1;
      const api::Decoder d(zrq_open_memory(streams[t]->data(), streams[t]->size(), &error));
      if (!d) {
        endings[t] = error;
        return;
      }
      if (const int set = api::ApplySwitches(d.get(), kJobs[t].switches)) {
        endings[t] = set;
        return;
      }
      // Reads of different sizes in each thread.
      std::vector<int32_t> buffer(2 * (300 + 700 * t));
      long n;
      while ((n = zrq_read_s32(d.get(), buffer.data(), buffer.size() / 2)) > 0)
        parallel[t].insert(parallel[t].end(), buffer.begin(), buffer.begin() + 2 * n);
      endings[t] = n;
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(api::Name(kJobs[t].stream));
    EXPECT_EQ(endings[t], 0) << zrq_strerror(int(endings[t]));
    EXPECT_TRUE(api::SameWords(sequential[t].words, parallel[t]));
  }
}

// The same with decoders fed their streams in pieces of different sizes, as
// a player's pipeline threads would (the feed buffers are the decoders' own).
TEST(ApiThreads, EightFedDecodersAtOnceEqualTheirMemoryDecodes) {
  const Sequential s = DecodeOneAfterTheOther();
  // A sequential decode that failed leaves nothing to compare with.
  ASSERT_FALSE(HasFailure());
  const auto& streams = s.streams;
  const auto& sequential = s.decodes;
  std::vector<api::Decoded> parallel(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const api::FeedPlan plan{t % 2 ? 1 + 500 * t : 0, uint32_t(t), 200 + 500 * t};
      parallel[t] = api::DecodeFed(*streams[t], kJobs[t].switches, plan);
    });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(api::Name(kJobs[t].stream));
    EXPECT_EQ(parallel[t].ending, 0) << zrq_strerror(int(parallel[t].ending));
    EXPECT_TRUE(api::SameWords(sequential[t].words, parallel[t].words));
  }
}

// Eight decoders seeking back and forth at once on streams of several seek
// checkpoints, each with an index of its own: the words after every seek are
// their whole decode's. The first of them to jump its dither generator ahead
// makes the table the jumps share.
TEST(ApiThreads, EightDecodersSeekingAtOnceReadTheirWholeDecodes) {
  std::vector<const std::string*> streams;
  std::vector<api::Decoded> whole;
  for (const Job& job : kJobs) {
    streams.push_back(&api::EncodedLongStream(job.stream));
    whole.push_back(api::DecodeMemory(*streams.back(), job.switches));
    ASSERT_EQ(whole.back().ending, 0);
  }
  constexpr size_t kRead = 2000;
  const uint64_t positions[] = {140000, 3000, 80000, 150, 160000, 73000, 120000, 40000};
  std::vector<std::vector<std::vector<int32_t>>> got(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int error = 1;
      const api::Decoder d(zrq_open_memory(streams[t]->data(), streams[t]->size(), &error));
      if (!d || api::ApplySwitches(d.get(), kJobs[t].switches) != ZRQ_OK) {
        failures[t] = 1;
        return;
      }
      std::vector<int32_t> buffer(2 * kRead);
      for (size_t i = 0; i < std::size(positions); ++i) {
        // Each thread takes the positions in its own order.
        const uint64_t position = positions[(i + t) % std::size(positions)];
        const long n = zrq_seek(d.get(), position) == ZRQ_OK ? zrq_read_s32(d.get(), buffer.data(), kRead) : -1;
        if (n < 0) {
          failures[t] = 1;
          return;
        }
        got[t].emplace_back(buffer.begin(), buffer.begin() + 2 * n);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(api::Name(kJobs[t].stream));
    ASSERT_EQ(failures[t], 0);
    ASSERT_EQ(got[t].size(), std::size(positions));
    for (size_t i = 0; i < std::size(positions); ++i) {
      const uint64_t position = positions[(i + t) % std::size(positions)];
      std::vector<int32_t> expected = api::From(whole[t].words, position);
      if (expected.size() > 2 * kRead) expected.resize(2 * kRead);
      EXPECT_TRUE(api::SameWords(expected, got[t][i])) << "seek to " << position;
    }
  }
}

}  // namespace
