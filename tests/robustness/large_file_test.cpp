// SPDX-License-Identifier: BSD-3-Clause
// A stream file beyond 4 GiB: the stream at its start, its tag 5 GiB in, at
// the end, where the decoder looks for it with a seek from the end. Offsets
// of 32 bits (a 32-bit system's off_t without large-file calls, Windows'
// _lseek) cannot reach it: the file would not open, or the tag would be
// missed. The gap is a hole in a sparse file, so the test writes a few
// kilobytes.
#include <gtest/gtest.h>
#include <zorvex.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "robustness/robust_support.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

constexpr uint64_t kTagOffset = uint64_t(5) << 30;

zrq::TagData Tag() {
  zrq::TagData tag;
  tag.title = "Five GiB in";
  tag.artist = "The Offsets";
  tag.track = 7;
  tag.genre = 17;
  return tag;
}

// The stream and its tag, and the file of the stream, then nothing up to
// kTagOffset, then the tag.
struct LargeFile {
  TempDir dir;
  std::string stream;  // the stream with its tag right behind it
  std::string path = dir.file("large.zrq");

  LargeFile() {
    // The writer's tag bytes: what a tag adds to a stream.
    zrq::StreamParams p;
    const std::string silent = zrq::WriteStream(p, std::vector<zrq::FrameData>(2));
    p.tag = Tag();
    const std::string tag = zrq::WriteStream(p, std::vector<zrq::FrameData>(2)).substr(silent.size());
    EXPECT_EQ(tag.size(), 128u);
    const std::string bare = robust::SmallStream(7);
    stream = bare + tag;
    WriteFileBytes(path, bare);
    MakeSparse();
    std::filesystem::resize_file(FilePath(path), kTagOffset);
    std::fstream f(FilePath(path), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    f.write(tag.data(), std::streamsize(tag.size()));
    f.close();
    EXPECT_EQ(std::filesystem::file_size(FilePath(path)), kTagOffset + 128);
  }

  // NTFS would otherwise write the 5 GiB of zeros; other systems leave a
  // hole anyway.
  void MakeSparse() {
#ifdef _WIN32
    const HANDLE h = CreateFileW(FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    DWORD returned;
    if (h != INVALID_HANDLE_VALUE) {
      DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
      CloseHandle(h);
    }
#endif
  }
};

TEST(LargeFile, TheTagBeyondFourGiBIsFoundAndTheWordsAreThoseOfTheStream) {
  LargeFile large;
  WriteFileBytes(large.dir.file("small.zrq"), large.stream);
  const RunResult small = RunZorvexBinary({"--raw", "small.zrq", "-"}, "", large.dir.path());
  ASSERT_EQ(small.status, 0) << small.err;
  const RunResult big = RunZorvexBinary({"--raw", "large.zrq", "-"}, "", large.dir.path());
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_TRUE(big.out == small.out) << "the large file's words differ from the stream's";

  const RunResult info = RunZorvexBinary({"--info", "large.zrq"}, "", large.dir.path());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"tag\":{\"title\":\"Five GiB in\",\"artist\":\"The Offsets\""), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"track\":7,\"genre\":\"Rock\"}"), std::string::npos) << info.out;
}

TEST(LargeFile, TheLibraryFindsTheTagAndDecodesTheStream) {
  LargeFile large;
  int error = 1;
  zrq_decoder* file = zrq_open_file(large.path.c_str(), &error);
  ASSERT_NE(file, nullptr) << zrq_strerror(error);
  zrq_info info;
  ASSERT_EQ(zrq_get_info(file, &info), ZRQ_OK);
  EXPECT_EQ(info.has_tag, 1);
  EXPECT_STREQ(info.title, "Five GiB in");
  EXPECT_EQ(info.track, 7);
  zrq_decoder* memory = zrq_open_memory(large.stream.data(), large.stream.size(), &error);
  ASSERT_NE(memory, nullptr) << zrq_strerror(error);
  std::vector<int32_t> fromFile(2 * 4096), fromMemory(2 * 4096);
  uint64_t frames = 0;
  for (;;) {
    const long a = zrq_read_s32(file, fromFile.data(), 4096);
    const long b = zrq_read_s32(memory, fromMemory.data(), 4096);
    ASSERT_EQ(a, b);
    if (a <= 0) break;
    ASSERT_EQ(std::memcmp(fromFile.data(), fromMemory.data(), size_t(a) * 8), 0) << "after " << frames << " frames";
    frames += uint64_t(a);
  }
  EXPECT_EQ(frames, info.length);
  EXPECT_GT(frames, 0u);
  zrq_close(memory);
  zrq_close(file);
}

}  // namespace
