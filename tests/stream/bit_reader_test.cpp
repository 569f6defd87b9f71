#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "decoder_state.h"
#include "stream/bit_reader.h"

namespace {

// Loads bytes into the ring as the initial fill would.
void LoadRing(const std::vector<uint8_t>& bytes) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(p[1]);
  ResetBits();
  ReadWords(p[0], State.Ring, kRingWords);
  close(p[0]);
}

TEST(BitReader, WordsAreLittleEndianAndReadFromTheTopBit) {
  LoadRing({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  EXPECT_EQ(PeekBits32(), 0x44332211u);
  EXPECT_EQ(ReadBits(8), 0x44u);
  EXPECT_EQ(ReadBits(8), 0x33u);
  LoadRing({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  const uint64_t hi = ReadBits(32);
  const uint64_t lo = ReadBits(32);
  EXPECT_EQ((hi << 32) | lo, 0x4433221188776655ull);
}

}  // namespace
