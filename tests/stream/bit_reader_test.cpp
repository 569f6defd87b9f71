// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "decoder_state.h"
#include "stream/bit_reader.h"
#include "support/core_internals.h"
#include "core/input_source.h"
#include "support/test_decoder.h"
#include "support/test_files.h"

using namespace zorvex;

namespace {

BitReader& Reader = TestState().Reader;

// A descriptor that delivers the given bytes, read from an unlinked temp file.
int BytesFd(const std::vector<uint8_t>& bytes) {
  const int fd = TemporaryFd();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(size_t(write(fd, bytes.data(), unsigned(bytes.size()))), bytes.size());
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Resets the reader and performs the initial fill from bytes; returns the
// byte count the fill reports.
uint32_t LoadRing(const std::vector<uint8_t>& bytes) {
  const int fd = BytesFd(bytes);
  Reader.Source = FdInputSource(fd);
  ResetBits(Reader);
  const uint32_t got = FillRing(Reader);
  close(fd);
  return got;
}

// A full ring of distinct, irregular bytes.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 gen(seed);
  for (auto& b : bytes) b = uint8_t(gen());
  return bytes;
}

// Bit i of the stream straight from the file bytes: word i / 32 (modulo the
// ring) read as little-endian, bits from the top down.
uint32_t StreamBit(const std::vector<uint8_t>& bytes, uint64_t i) {
  const uint64_t word = (i / 32) % kRingWords;
  const uint32_t bitInWord = 31 - uint32_t(i % 32);
  const uint32_t byteInWord = bitInWord / 8;
  return (bytes[word * 4 + byteInWord] >> (bitInWord % 8)) & 1u;
}

uint32_t StreamField(const std::vector<uint8_t>& bytes, uint64_t at, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < n; ++k) v = (v << 1) | StreamBit(bytes, at + k);
  return v;
}

TEST(BitReader, WordsAreLittleEndianAndReadFromTheTopBit) {
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  LoadRing(bytes);
  EXPECT_EQ(PeekBits32(Reader), 0x44332211u);
  EXPECT_EQ(ReadBits(Reader, 8), 0x44u);
  EXPECT_EQ(ReadBits(Reader, 8), 0x33u);
  LoadRing(bytes);
  const uint64_t hi = ReadBits(Reader, 32);
  const uint64_t lo = ReadBits(Reader, 32);
  EXPECT_EQ((hi << 32) | lo, 0x4433221188776655ull);
  EXPECT_EQ(BitPosition(Reader), 64u);
}

TEST(BitReader, FieldEndingAtWordBoundaryMovesToTheNextWord) {
  LoadRing({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  EXPECT_EQ(ReadBits(Reader, 20), 0x44332u);
  EXPECT_EQ(ReadBits(Reader, 12), 0x211u);  // the low 12 bits of the first word
  EXPECT_EQ(Reader.WordIdx, 1);
  EXPECT_EQ(Reader.BitOffset, 0u);
  EXPECT_EQ(ReadBits(Reader, 32), 0x88776655u);  // a whole word from offset 0
  EXPECT_EQ(Reader.WordIdx, 2);
  EXPECT_EQ(Reader.BitOffset, 0u);
}

TEST(BitReader, FieldStraddlingTwoWordsTakesTheEarlierWordsLastBitsFirst) {
  LoadRing({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  ReadBits(Reader, 28);
  EXPECT_EQ(ReadBits(Reader, 8), 0x18u);  // low nibble 1 of 0x44332211, top nibble 8 of 0x88776655
  EXPECT_EQ(BitPosition(Reader), 36u);
  EXPECT_EQ(ReadBits(Reader, 1), 1u);  // top bit of the second 8 of 0x88
}

TEST(BitReader, ReadingZeroBitsConsumesNothing) {
  LoadRing({0xF0, 0x0F, 0xAA, 0x55});
  ReadBits(Reader, 5);
  const uint32_t pos = BitPosition(Reader);
  EXPECT_EQ(ReadBits(Reader, 0), 0u);
  EXPECT_EQ(BitPosition(Reader), pos);
  EXPECT_EQ(ReadBits(Reader, 3), 0x5u);  // 0x55 = 0101 0101: bits 5..7 are 101
  LoadRing({0xF0, 0x0F, 0xAA, 0x55});
  ReadBits(Reader, 32);
  EXPECT_EQ(ReadBits(Reader, 0), 0u);  // at offset 0 of a word
  EXPECT_EQ(BitPosition(Reader), 32u);
}

TEST(BitReader, PeekDoesNotConsume) {
  LoadRing({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  ReadBits(Reader, 12);
  EXPECT_EQ(PeekBits32(Reader), 0x32211887u);
  EXPECT_EQ(PeekBits32(Reader), 0x32211887u);
  EXPECT_EQ(ReadBits(Reader, 20), 0x32211u);
  EXPECT_EQ(PeekBits32(Reader), 0x88776655u);
}

// Random field widths, reads and peeks, twice around the whole ring:
// every value and every position must match the bits taken from the file
// bytes directly, also across the wrap from word 16383 to word 0.
TEST(BitReader, RandomWalkTwiceAroundTheRingMatchesTheFileBits) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const std::vector<uint8_t> bytes = PatternBytes(kRingWords * 4, seed);
  LoadRing(bytes);
  std::mt19937 gen(seed);
  // The first read after a reset is never a single bit.
  uint64_t at = 7;
  ASSERT_EQ(ReadBits(Reader, 7), StreamField(bytes, 0, 7));
  const uint64_t total = uint64_t(kRingWords) * 32 * 2 + 1000;
  while (at < total) {
    const uint32_t op = gen() % 3;
    const uint32_t n = gen() % 33;
    if (op == 0) {
      ASSERT_EQ(ReadBits(Reader, n), StreamField(bytes, at, n)) << "at bit " << at << ", n " << n;
      at += n;
    } else if (op == 1) {
      ASSERT_EQ(ReadBits(Reader, 1), StreamBit(bytes, at)) << "at bit " << at;
      at += 1;
    } else {
      ASSERT_EQ(PeekBits32(Reader), StreamField(bytes, at, 32)) << "at bit " << at;
    }
    ASSERT_EQ(Reader.BitOffset, at % 32);
    ASSERT_EQ(BitPosition(Reader), uint32_t(at)) << "at bit " << at;
  }
}

TEST(BitReader, FieldAcrossTheRingWrapKeepsThePositionExact) {
  const std::vector<uint8_t> bytes = PatternBytes(kRingWords * 4, 7);
  LoadRing(bytes);
  ReadBits(Reader, 8);
  uint64_t at = 8;
  // Walk to 20 bits before the wrap, noting the position every half ring.
  const uint64_t target = uint64_t(kRingWords) * 32 - 20;
  while (at < target) {
    const uint32_t step = uint32_t(std::min<uint64_t>(4096, target - at));
    for (uint32_t done = 0; done < step; done += 32) ReadBits(Reader, std::min(32u, step - done));
    at += step;
    ASSERT_EQ(BitPosition(Reader), uint32_t(at));
  }
  EXPECT_EQ(Reader.WordIdx, kRingWords - 1);
  EXPECT_EQ(ReadBits(Reader, 32), StreamField(bytes, at, 32));
  EXPECT_EQ(Reader.WordIdx, 0);
  EXPECT_EQ(Reader.BitOffset, 12u);
  EXPECT_EQ(BitPosition(Reader), uint32_t(at + 32));
}

TEST(BitReader, ShortInputLeavesZerosBehindIt) {
  for (auto& w : Reader.Ring) w = 0xFFFFFFFFu;  // stale words of an earlier input
  const uint32_t got = LoadRing({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(Reader.Ring[0], 0x04030201u);
  EXPECT_EQ(Reader.Ring[1], 0x08070605u);
  EXPECT_EQ(Reader.Ring[2], 0x00000A09u);  // the partial word, zeros after its bytes
  for (int w = 3; w < kRingWords; ++w) ASSERT_EQ(Reader.Ring[w], 0u) << "word " << w;
}

TEST(BitReader, ReadWordsCountsWholeWordsOnly) {
  uint32_t dest[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
  int fd = BytesFd({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ReadWords(FdInputSource(fd), dest, 4), 1u);
  close(fd);
  EXPECT_EQ(dest[0], 0x04030201u);
  EXPECT_EQ(dest[1], 0x00000605u);
  EXPECT_EQ(dest[2], 0u);
  fd = BytesFd({1, 2, 3, 4});
  EXPECT_EQ(ReadWords(FdInputSource(fd), dest, 0), 0u);
  EXPECT_EQ(ReadWords(FdInputSource(fd), dest, 1), 1u);
  close(fd);
}

// A pipe shrunk to one page can hand over at most that much per read, so the
// fill has to gather the ring from many pieces, each placed right after the
// previous one. (A Windows pipe hands over what the writer has put in, here
// at most 1000 bytes at a time.)
TEST(BitReader, PipeDeliveringSmallPiecesFillsTheRingContiguously) {
  const std::vector<uint8_t> bytes = PatternBytes(kRingWords * 4 + 100, 99);
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
#ifdef F_SETPIPE_SZ
  fcntl(p[1], F_SETPIPE_SZ, 4096);
#endif
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t piece = std::min<size_t>(1000, bytes.size() - done);
      const long w = write(p[1], bytes.data() + done, unsigned(piece));
      if (w <= 0) break;
      done += size_t(w);
    }
    close(p[1]);
  });
  Reader.Source = FdInputSource(p[0]);
  ResetBits(Reader);
  const uint32_t got = FillRing(Reader);
  uint8_t rest[200];
  const uint32_t tail = ReadBytes(Reader.Source, rest, sizeof rest);
  writer.join();
  close(p[0]);
  EXPECT_EQ(got, uint32_t(kRingWords * 4));
  EXPECT_EQ(tail, 100u);
  EXPECT_EQ(std::memcmp(rest, bytes.data() + kRingWords * 4, 100), 0);
  for (int w = 0; w < kRingWords; ++w) {
    // Four input bytes, the first one lowest, whatever the machine's order.
    uint32_t expected = 0;
    for (int b = 3; b >= 0; --b) expected = expected << 8 | uint8_t(bytes[size_t(4 * w + b)]);
    ASSERT_EQ(Reader.Ring[w], expected) << "word " << w;
  }
}

TEST(BitReader, RefillHalfLoadsTheHalfHoldingTheIndex) {
  for (auto& w : Reader.Ring) w = 0;
  std::vector<uint8_t> bytes(kRingHalfWords * 4 * 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i < bytes.size() / 2 ? 0x11 : 0x22;
  const int fd = BytesFd(bytes);
  Reader.Source = FdInputSource(fd);
  ResetBits(Reader);
  RefillHalf(Reader, kRingHalfWords + 5);
  EXPECT_EQ(Reader.Ring[0], 0u);
  EXPECT_EQ(Reader.Ring[kRingHalfWords], 0x11111111u);
  EXPECT_EQ(Reader.Ring[kRingWords - 1], 0x11111111u);
  RefillHalf(Reader, 17);
  EXPECT_EQ(Reader.Ring[0], 0x22222222u);
  EXPECT_EQ(Reader.Ring[kRingHalfWords - 1], 0x22222222u);
  close(fd);
}

}  // namespace
