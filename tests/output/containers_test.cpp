// SPDX-License-Identifier: BSD-3-Clause
#include "output/containers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/test_files.h"
#include "support/test_text.h"

using namespace zorvex;

namespace {

// Calls write(fd) on a fresh temporary file and returns the file's bytes.
template <typename Write>
std::string WrittenBytes(Write write, uint32_t* result = nullptr) {
  TempDir dir;
  const int fd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const uint32_t r = write(fd);
  // The result pointer is optional, so callers interested only in the bytes leave it null and the
  // writer's return value is dropped.
  if (result) *result = r;
  close(fd);
  return ReadFileBytes(dir.file("out"));
}

// Everything written to descriptor 2 while body runs.
template <typename Body>
std::string CaptureStderr(Body body) {
  // The redirection is done on the descriptor itself rather than on the stdio stream, so both
  // fprintf to stderr and a direct write to 2 land in the file.
  TempDir dir;
  const int file = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The duplicate keeps the real stderr reachable while 2 points at the file. Without it the dup2
  // after body would have nothing to restore, and later messages would be lost.
  const int saved = dup(2);
  dup2(file, 2);
  body();
  dup2(saved, 2);
  close(saved);
  close(file);
  return ReadFileBytes(dir.file("err"));
}

// Each char goes through uint8_t first: where char is signed, a byte such as FF would otherwise
// extend to FFFFFFFF and swamp the other bytes. There is no bounds check, so b must hold at least
// at + 4 bytes.
uint32_t Little32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

uint32_t Big32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

// Fixed at 32-bit stereo, so one sample frame is 8 bytes; the sizes expected in the tests are
// built on that factor.
std::string Wave(uint32_t frames, uint32_t* result = nullptr) {
  return WrittenBytes([&](int fd) { return WriteWaveHeader(fd, 32, 44100.0, 2, frames); }, result);
}

std::string Aiff(uint32_t frames, double rate = 44100.0, uint32_t* result = nullptr) {
  return WrittenBytes([&](int fd) { return WriteAiffHeader(fd, 32, rate, 2, frames); }, result);
}

TEST(WaveHeader, ProvisionalHeaderSaturatesBothSizes) {
  uint32_t result = 0;
  EXPECT_EQ(Wave(kUnknownFrames, &result),
            Hex("52 49 46 46 00 FF FF FF 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
                "20 62 05 00 08 00 20 00 64 61 74 61 00 FF FF FF"));
  EXPECT_EQ(result, 44u);
}

// 44100 frames of 8 bytes are 352800 bytes, 0x56220, stored low byte first as 20 62 05 00. The
// RIFF size adds the 36 header bytes that follow its own field, giving 0x56244; with no frames it
// is just 36, 0x24.
TEST(WaveHeader, FinalHeaderCarriesTheByteCounts) {
  EXPECT_EQ(Wave(44100),
            Hex("52 49 46 46 44 62 05 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
                "20 62 05 00 08 00 20 00 64 61 74 61 20 62 05 00"));
  EXPECT_EQ(Wave(0),
            Hex("52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 44 AC 00 00 "
                "20 62 05 00 08 00 20 00 64 61 74 61 00 00 00 00"));
}

TEST(WaveHeader, SizesSaturateWhereTheyReachTheLimit) {
  struct Case {
    uint32_t frames, riff, data;
  };
  // The limit is 0xFFFFFF00, 4294967040. 536870875 frames give 4294967000 data bytes, and 36 more
  // still stay 4 below it. One frame more pushes only the RIFF size over, so the two fields
  // saturate independently. At 536870880 frames the data size equals the limit exactly.
  const Case cases[] = {
      {536870875, 536870875u * 8 + 36, 536870875u * 8},
      {536870876, 0xFFFFFF00u, 536870876u * 8},
      {536870879, 0xFFFFFF00u, 536870879u * 8},
      {536870880, 0xFFFFFF00u, 0xFFFFFF00u},
  };
  for (const Case& c : cases) {
    const std::string h = Wave(c.frames);
    EXPECT_EQ(Little32(h, 4), c.riff) << c.frames;
    EXPECT_EQ(Little32(h, 40), c.data) << c.frames;
  }
}

TEST(WaveHeader, DescribesTheArgumentsItIsGiven) {
  // A fractional rate shows that the field is rounded, not cut off: 22049.6 becomes 22050. The
  // byte rate follows from the rounded value, 22050 * 2 = 44100, where 22049.6 * 2 would give
  // 44099.
  const std::string h = WrittenBytes([](int fd) { return WriteWaveHeader(fd, 16, 22049.6, 1, 10); });
  EXPECT_EQ(Little32(h, 4), 20u + 36);
  EXPECT_EQ(h.substr(20, 4), Hex("01 00 01 00"));
  EXPECT_EQ(Little32(h, 24), 22050u);
  EXPECT_EQ(Little32(h, 28), 44100u);
  EXPECT_EQ(h.substr(32, 4), Hex("02 00 10 00"));
  EXPECT_EQ(Little32(h, 40), 20u);
}

// The sizes are big-endian here. FORM counts the data plus the 46 header bytes after its field,
// 352800 + 46 = 0x5624E; SSND counts the data plus its 8 bytes of offset and block size, 0x56228.
TEST(AiffHeader, FinalHeaderFor44100Frames) {
  uint32_t result = 0;
  EXPECT_EQ(Aiff(44100, 44100.0, &result),
            Hex("46 4F 52 4D 00 05 62 4E 41 49 46 46 43 4F 4D 4D 00 00 00 12 00 02 00 00 AC 44 00 20 "
                "40 0E AC 44 00 00 00 00 00 00 53 53 4E 44 00 05 62 28 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(result, 54u);
}

TEST(AiffHeader, SampleRateAsExtendedFloat) {
  struct Case {
    double rate;
    const char* bytes;
  };
  // The first two bytes are the exponent biased by 16383, the rest a mantissa with an explicit
  // leading one. 44100 is 0xAC44 with its top bit worth 2^15, hence 400E; 22050 has the same
  // mantissa and an exponent one lower. Zero is expected with exponent 401E and an empty mantissa,
  // not as ten zero bytes.
  const Case cases[] = {
      {44100.0, "40 0E AC 44 00 00 00 00 00 00"},
      {48000.0, "40 0E BB 80 00 00 00 00 00 00"},
      {22050.0, "40 0D AC 44 00 00 00 00 00 00"},
      {1.5, "3F FF C0 00 00 00 00 00 00 00"},
      {0.0, "40 1E 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Aiff(0, c.rate).substr(28, 10), Hex(c.bytes)) << c.rate;
}

TEST(AiffHeader, SizesThatDoNotFitSaturateAsInTheWaveHeader) {
  const std::string provisional = Aiff(kUnknownFrames);
  EXPECT_EQ(Big32(provisional, 4), 0xFFFFFF00u);
  // The frame count is stored as given; only the two byte sizes saturate.
  EXPECT_EQ(Big32(provisional, 22), 0xFFFFFFFFu);
  EXPECT_EQ(Big32(provisional, 42), 0xFFFFFF00u);
  // These frames take 4294967256 bytes. Adding 46 passes 2^32 and would wrap to 6 in 32 bits, so
  // this case catches a sum made before the limit is checked.
  const std::string large = Aiff(536870907);
  EXPECT_EQ(Big32(large, 4), 0xFFFFFF00u);
  EXPECT_EQ(Big32(large, 22), 536870907u);
  EXPECT_EQ(Big32(large, 42), 0xFFFFFF00u);
  const std::string fits = Aiff(536870000);
  EXPECT_EQ(Big32(fits, 4), 536870000u * 8 + 46);
  EXPECT_EQ(Big32(fits, 42), 536870000u * 8 + 8);
}

TEST(NoHeader, WritesNothing) {
  // Starts nonzero so that the 0 expected below must come from the call.
  uint32_t result = 1;
  EXPECT_EQ(WrittenBytes([](int fd) { return WriteNoHeader(fd, 32, 44100.0, 2, kUnknownFrames); }, &result), "");
  EXPECT_EQ(result, 0u);
}

// The bytes of every width and order are fixed by the container, not by the
// machine the decoder runs on.
TEST(SampleFrames, StoredInTheContainersWidthAndByteOrder) {
  struct Case {
    ByteOrder order;
    unsigned bytesPerSample;
    const char* bytes;
  };
  // Narrower widths keep the top bytes and drop the rest without rounding: 0x12345678 becomes 12
  // 34 56 in three bytes, and -2 becomes FF FF FF, which is -1.
  const Case cases[] = {
      {ByteOrder::Little, 4, "78 56 34 12 FE FF FF FF 01 00 00 80 00 00 00 00"},
      {ByteOrder::Big, 4, "12 34 56 78 FF FF FF FE 80 00 00 01 00 00 00 00"},
      {ByteOrder::Little, 3, "56 34 12 FF FF FF 00 00 80 00 00 00"},
      {ByteOrder::Big, 3, "12 34 56 FF FF FF 80 00 00 00 00 00"},
      {ByteOrder::Little, 2, "34 12 FF FF 00 80 00 00"},
      {ByteOrder::Big, 2, "12 34 FF FF 80 00 00 00"},
  };
  const int32_t frames[4] = {0x12345678, -2, int32_t(0x80000001u), 0};
  for (const Case& c : cases) {
    // Two stereo frames take at most 16 bytes; the 17th stays 0xAA unless the store runs past its
    // end.
    uint8_t stored[17];
    std::memset(stored, 0xAA, sizeof stored);
    const uint32_t n = StoreSampleFrames(stored, frames, 2, c.order, c.bytesPerSample);
    EXPECT_EQ(n, 4 * c.bytesPerSample) << c.bytesPerSample;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), n), Hex(c.bytes))
        << "big-endian " << (c.order == ByteOrder::Big) << ", " << c.bytesPerSample << " bytes";
    EXPECT_EQ(stored[n], 0xAA) << "stored past the frames";
  }
}

// A longer block, against the words taken apart one by one: every frame and
// channel in its place, in both orders and every width.
TEST(SampleFrames, EveryWordOfABlockInItsPlace) {
  std::vector<int32_t> words(2 * 3000);  // left and right interleaved
  // A fixed seed and unsigned wraparound give the same words on every run, so a failure can be
  // reproduced.
  uint32_t x = 12345;
  for (int32_t& w : words) {
    x = x * 1664525u + 1013904223u;
    w = int32_t(x);
  }
  for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    for (const unsigned width : {2u, 3u, 4u}) {
      std::vector<uint8_t> stored(words.size() * width);
      ASSERT_EQ(StoreSampleFrames(stored.data(), words.data(), uint32_t(words.size() / 2), order, width),
                stored.size());
      for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t word = uint32_t(words[i]);
        uint32_t top = 0;  // the word's top bytes, read back in the container's order
        for (unsigned b = 0; b < width; ++b) {
          // Walks from the most significant stored byte down. For three little-endian bytes the
          // offsets are 2, 1, 0, and the result must equal the word shifted right by 8.
          const unsigned at = order == ByteOrder::Big ? b : width - 1 - b;
          top = top << 8 | stored[i * width + at];
        }
        ASSERT_EQ(top, word >> (32 - 8 * width)) << "word " << i << ", " << width << " bytes";
      }
    }
  }
}

// Each format's word order, "--raw" the machine's own.
TEST(OutputFormats, ByteOrderOfTheirWords) {
  EXPECT_EQ(kWaveFormat.Order, ByteOrder::Little);
  EXPECT_EQ(kRawLittleEndianFormat.Order, ByteOrder::Little);
  EXPECT_EQ(kAiffFormat.Order, ByteOrder::Big);
  EXPECT_EQ(kRawBigEndianFormat.Order, ByteOrder::Big);
  const uint32_t one = 1;
  uint8_t first = 0;
  // The byte at the lowest address of the integer 1 is 1 only on a little-endian machine.
  std::memcpy(&first, &one, 1);
  EXPECT_EQ(kRawHostOrderFormat.Order, first == 1 ? ByteOrder::Little : ByteOrder::Big);
}

TEST(WriteBlock, NothingToWriteWritesNothing) {
  uint32_t result = 1;
  EXPECT_EQ(WrittenBytes([](int fd) { return WriteBlock(fd, "x", 0); }, &result), "");
  EXPECT_EQ(result, 0u);
}

// A failed write says how far it got, with errno telling why; the caller
// reports it, so nothing reaches the console here.
TEST(WriteBlock, FailedWriteReturnsWhatGotThroughAndPrintsNothing) {
#ifdef _WIN32
  const int readOnly = open("NUL", O_RDONLY);
#else
  const int readOnly = open("/dev/null", O_RDONLY);
#endif
  uint32_t result = 1;
  int error = 0;
  std::string err = CaptureStderr([&] {
    result = WriteBlock(readOnly, "abcd", 4);
    // Saved inside the body, because the dup2 and close calls that follow in CaptureStderr may
    // change errno.
    error = errno;
  });
  close(readOnly);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(err, "");

  // A pipe whose reader is gone: with SIGPIPE ignored (Windows has none)
  // the write fails with EPIPE.
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
  close(p[0]);
#ifdef SIGPIPE
  // The default action of SIGPIPE would end the whole test process before write could return
  // EPIPE.
  const auto previous = signal(SIGPIPE, SIG_IGN);
#endif
  const uint8_t frames[24] = {};
  int pipeError = 0;
  err = CaptureStderr([&] {
    result = WriteBlock(p[1], frames, sizeof frames);
    pipeError = errno;
  });
#ifdef SIGPIPE
  signal(SIGPIPE, previous);
#endif
  close(p[1]);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(pipeError, EPIPE);
  EXPECT_EQ(err, "");
}

// A short write is followed by another for the rest: a pipe that takes the
// block in pieces still receives all of it, in order. (A Windows pipe takes
// each write whole, waiting for the reader as long as it must.)
TEST(WriteBlock, ShortWritesAreCompleted) {
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
#ifdef F_SETPIPE_SZ
  // The call returns the capacity actually set, which the kernel may round up. A small pipe makes
  // the 100000-byte block pass through in many pieces.
  ASSERT_GE(fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
#endif
  std::string block(100000, '\0');
  // i * 7 alone repeats every 256 bytes; the i / 251 term shifts the pattern, so byte 256 is 1
  // where byte 0 is 0 and a lost or swapped piece shows up.
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + i / 251);
  std::string received;
  // The reader must already be draining the pipe while the block is written, since the block
  // exceeds the small capacity and the write would otherwise wait forever.
  std::thread reader([&] {
    char buffer[1000];
    for (long r; (r = read(p[0], buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(r));
  });
  EXPECT_EQ(WriteBlock(p[1], block.data(), uint32_t(block.size())), block.size());
  // Closing the write end makes read return 0 and ends the reader's loop; joining before this
  // would hang.
  close(p[1]);
  reader.join();
  close(p[0]);
  // Compared as a bool so that a mismatch does not print both 100000-byte strings.
  EXPECT_TRUE(received == block);
}

}  // namespace
