// SPDX-License-Identifier: BSD-3-Clause
#include "core/feed_input.h"

#include <cstdlib>
#include <cstring>

#include "core/frame_loop.h"
#include "stream/stream_header.h"

namespace zorvex {

namespace {

// The smallest buffer, and the size above which a mostly empty one shrinks.
constexpr size_t kMinCapacity = 64 * 1024;
constexpr size_t kShrinkAbove = 1024 * 1024;

// Carries the end of the input across pieces, so a tag split between two calls is still found
// whole. A short piece shifts the older bytes down, which overlaps and so needs memmove: for n =
// 3, 125 bytes move to the front and the new ones land at 125 to 127.
void KeepTail(FeedInput& feed, const uint8_t* data, size_t n) {
  if (n >= kFeedTailBytes) {
    std::memcpy(feed.Tail, data + n - kFeedTailBytes, kFeedTailBytes);
    return;
  }
  std::memmove(feed.Tail, feed.Tail + n, kFeedTailBytes - n);
  std::memcpy(feed.Tail + kFeedTailBytes - n, data, n);
}

long ReadFeed(void* user, void* buffer, size_t n) {
  FeedInput& feed = *static_cast<FeedInput*>(user);
  size_t available = feed.End - feed.Begin;
  // With 7 bytes held, 4 can go out now and 3 wait for more input or for the end.
  if (!feed.Ended) available &= ~size_t{3};
  if (available == 0) return feed.Ended ? 0 : kReadPending;
  if (n > available) n = available;
  std::memcpy(buffer, feed.Data + feed.Begin, n);
  feed.Begin += n;
  // An emptied buffer starts over at 0, so the next append has the full capacity without moving
  // anything.
  if (feed.Begin == feed.End) feed.Begin = feed.End = 0;
  return long(n);
}

}  // namespace

bool AppendFeed(FeedInput& feed, const void* data, size_t n) {
  if (n == 0) return true;
  const size_t held = feed.End - feed.Begin;
  // Keeps held + n from wrapping to a small sum that would seem to fit.
  if (n > SIZE_MAX - held) return false;
  const size_t needed = held + n;
  const bool fits = needed <= feed.Capacity;
  const bool oversized = feed.Capacity > kShrinkAbove && needed <= feed.Capacity / 4;
  if (!fits || oversized) {
    size_t capacity = feed.Capacity < kMinCapacity ? kMinCapacity : feed.Capacity;
    // Doubling leaves the new buffer about half full, well above the quarter that triggers
    // shrinking: 300 KiB needed in a 2 MiB buffer gives 600 KiB.
    if (oversized) capacity = needed * 2 > kMinCapacity ? needed * 2 : kMinCapacity;
    while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
    uint8_t* grown = static_cast<uint8_t*>(std::malloc(capacity));
    // The old buffer is untouched up to here, so a failure loses no held bytes.
    if (!grown) return false;
    if (held != 0) std::memcpy(grown, feed.Data + feed.Begin, held);
    std::free(feed.Data);
    feed.Data = grown;
    feed.Capacity = capacity;
    feed.Begin = 0;
    feed.End = held;
  } else if (feed.End + n > feed.Capacity) {
    // Enough room in all, but not behind End, so the unread bytes slide to the front.
    std::memmove(feed.Data, feed.Data + feed.Begin, held);
    feed.Begin = 0;
    feed.End = held;
  }
  std::memcpy(feed.Data + feed.End, data, n);
  feed.End += n;
  feed.Total += n;
  KeepTail(feed, static_cast<const uint8_t*>(data), n);
  return true;
}

void FreeFeed(FeedInput& feed) {
  std::free(feed.Data);
  feed.Data = nullptr;
  feed.Capacity = feed.Begin = feed.End = 0;
}

InputSource FeedInputSource(FeedInput* feed) {
  InputSource s;
  s.Read = ReadFeed;
  s.User = feed;
  return s;
}

void EndFeed(FeedInput& feed, BitReader& r) {
  // Must come before the top-up: only then does ReadFeed release a last partial word and report 0
  // instead of kReadPending.
  feed.Ended = true;
  TopUpRing(r);
  // As the tag reader places it: the last 128 bytes are a tag when they begin
  // with its identifier. (An end of 0 stands for an unknown one, which the
  // end of the fills then gives.)
  uint64_t end = feed.Total;
  // The length test comes first because a shorter feed has not filled the start of Tail, and the
  // subtraction would wrap. 1000 bytes ending in a tag give 872.
  if (end >= kFeedTailBytes && std::memcmp(feed.Tail, "TAG", 3) == 0) end -= kFeedTailBytes;
  if (end > 0) r.DataEnd = end;
}

bool FeedCoversHeader(const FeedInput& feed, const BitReader& r) {
  return feed.Ended || r.BytesLoaded >= kLongestHeaderBytes;
}

bool FeedCoversNextStep(const FeedInput& feed, const BitReader& r) {
  if (feed.Ended) return true;
  return r.BytesLoaded * 8 >= StreamBitPosition(r) + kLongestStepBits + kFeedTailBytes * 8;
}

}  // namespace zorvex
