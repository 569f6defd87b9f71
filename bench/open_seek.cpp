// SPDX-License-Identifier: BSD-3-Clause
// Times libzorvex's open, seek and whole decode on one stream, for
// bench/run.sh (which prints its lines under the targets they answer).
//
//   open_seek open FILE [REPS]    zrq_open_file + zrq_get_info against a
//                                 whole decode through the API (open and
//                                 reads of 4096 sample frames to the end)
//   open_seek seek FILE [REPS]    zrq_seek + the first zrq_read_s32 of 4096
//                                 sample frames at 20 positions spread over
//                                 the stream, in a shuffled order, on one
//                                 decoder, and on a fresh decoder each
//   open_seek decode FILE         one whole decode through the API (for
//                                 callgrind against the command line)
//   open_seek index FILE          the memory the seek index takes for the
//                                 whole stream (a seek to its end), without
//                                 and with noise shaping, per hour of audio,
//                                 and what a decode without a seek adds
//
// Times are the fastest of REPS (default 5) runs: on a machine shared with
// others, the run least disturbed. Built with -DOPEN_SEEK_OLD_API it needs
// only the functions of libzorvex 0.3 (for timing an older library).
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorvex.h"

namespace {

constexpr size_t kReadFrames = 4096;
constexpr int kPositions = 20;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

zrq_decoder* Open(const char* path, unsigned flags) {
  int error = 0;
#ifndef OPEN_SEEK_OLD_API
  zrq_decoder* d = zrq_open_file_ex(path, flags, &error);
#else
  (void)flags;
  zrq_decoder* d = zrq_open_file(path, &error);
#endif
  if (!d) {
    std::fprintf(stderr, "open_seek: %s: %s\n", path, zrq_strerror(error));
    std::exit(1);
  }
  return d;
}

zrq_info InfoOf(zrq_decoder* d) {
  zrq_info info;
  if (zrq_get_info(d, &info) != ZRQ_OK) std::exit(1);
  return info;
}

// Reads to the end; the sample frames read.
uint64_t ReadToEnd(zrq_decoder* d) {
  static int32_t buffer[2 * kReadFrames];
  uint64_t total = 0;
  for (long n; (n = zrq_read_s32(d, buffer, kReadFrames)) > 0;) total += uint64_t(n);
  return total;
}

double WholeDecodeMs(const char* path, int reps) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const double t0 = NowMs();
    zrq_decoder* d = Open(path, 0);
    ReadToEnd(d);
    zrq_close(d);
    best = std::min(best, NowMs() - t0);
  }
  return best;
}

double OpenMs(const char* path, unsigned flags, int reps, zrq_info* info) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const double t0 = NowMs();
    zrq_decoder* d = Open(path, flags);
    *info = InfoOf(d);
    const double t = NowMs() - t0;
    zrq_close(d);
    best = std::min(best, t);
  }
  return best;
}

// Read and seek callbacks over a stdio stream, as a player's own I/O layer
// would give them.
long FileRead(void* user, void* buffer, size_t n) { return long(std::fread(buffer, 1, n, static_cast<FILE*>(user))); }
long long FileSeek(void* user, long long offset, int whence) {
  FILE* f = static_cast<FILE*>(user);
  return fseeko(f, off_t(offset), whence) == 0 ? (long long)ftello(f) : -1;
}

double CallbacksOpenMs(const char* path, int reps) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    FILE* f = std::fopen(path, "rb");
    if (!f) std::exit(1);
    const zrq_io io{FileRead, FileSeek};
    int error = 0;
    const double t0 = NowMs();
    zrq_decoder* d = zrq_open_callbacks(&io, f, &error);
    if (!d) std::exit(1);
    InfoOf(d);
    best = std::min(best, NowMs() - t0);
    zrq_close(d);
    std::fclose(f);
  }
  return best;
}

int OpenMode(const char* path, int reps) {
  const double whole = WholeDecodeMs(path, reps);
  zrq_info info;
  const double exact = OpenMs(path, 0, reps, &info);
  std::printf("whole decode %.2f ms; open + info (exact length %llu, exact %d) %.3f ms = %.1f %% of it\n", whole,
              (unsigned long long)info.length, info.length_exact, exact, 100.0 * exact / whole);
  const double callbacks = CallbacksOpenMs(path, reps);
  std::printf("the same through read/seek callbacks (the stream read once) %.3f ms = %.1f %% of it\n", callbacks,
              100.0 * callbacks / whole);
#ifndef OPEN_SEEK_OLD_API
  const double bound = OpenMs(path, ZRQ_OPEN_BOUND_ONLY, reps, &info);
  std::printf("bound-only open + info (length %llu, exact %d) %.3f ms\n", (unsigned long long)info.length,
              info.length_exact, bound);
#else
  std::printf("bound-only open: not in this library\n");
#endif
  return 0;
}

double SeekAndRead(zrq_decoder* d, uint64_t position) {
  static int32_t buffer[2 * kReadFrames];
  const double t0 = NowMs();
  if (zrq_seek(d, position) != ZRQ_OK) std::exit(1);
  const long n = zrq_read_s32(d, buffer, kReadFrames);
  const double t = NowMs() - t0;
  if (n != long(kReadFrames)) {
    std::fprintf(stderr, "open_seek: a read after a seek gave %ld\n", n);
    std::exit(1);
  }
  return t;
}

void Report(const char* what, std::vector<double> times, double whole) {
  const double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf("  %-34s first %7.3f ms, median %7.3f ms, slowest %7.3f ms (slowest / whole decode %.4f)\n", what,
              first, times[times.size() / 2], times.back(), times.back() / whole);
}

int SeekMode(const char* path, int reps) {
  const double whole = WholeDecodeMs(path, reps);
  zrq_decoder* probe = Open(path, 0);
  const uint64_t length = InfoOf(probe).length;
  zrq_close(probe);
  std::vector<uint64_t> positions;
  for (int i = 0; i < kPositions; ++i)
    positions.push_back(uint64_t((double(i) + 0.5) / kPositions * double(length - kReadFrames)));
  // A fixed shuffle, so that the one decoder goes back and forth.
  uint32_t seed = 12345;
  for (int i = kPositions - 1; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(positions[size_t(i)], positions[(seed >> 16) % uint32_t(i + 1)]);
  }
  std::printf("whole decode %.2f ms; seek + read of %zu sample frames at %d positions:\n", whole, kReadFrames,
              kPositions);
  std::vector<double> one(kPositions, 1e30), fresh(kPositions, 1e30);
  for (int r = 0; r < reps; ++r) {
    zrq_decoder* d = Open(path, 0);
    for (int i = 0; i < kPositions; ++i) one[size_t(i)] = std::min(one[size_t(i)], SeekAndRead(d, positions[size_t(i)]));
    zrq_close(d);
    for (int i = 0; i < kPositions; ++i) {
      zrq_decoder* f = Open(path, 0);
      fresh[size_t(i)] = std::min(fresh[size_t(i)], SeekAndRead(f, positions[size_t(i)]));
      zrq_close(f);
    }
  }
  Report("one decoder, shuffled positions:", one, whole);
  Report("a fresh decoder for each:", fresh, whole);
  // Once a seek has been to the end, every checkpoint is there.
  std::vector<double> indexed(kPositions, 1e30);
  for (int r = 0; r < reps; ++r) {
    zrq_decoder* d = Open(path, 0);
    if (zrq_seek(d, length) != ZRQ_OK) std::exit(1);
    ReadToEnd(d);
    for (int i = 0; i < kPositions; ++i)
      indexed[size_t(i)] = std::min(indexed[size_t(i)], SeekAndRead(d, positions[size_t(i)]));
    zrq_close(d);
  }
  Report("after a seek to the end:", indexed, whole);
  return 0;
}

// Bytes the allocator hands out, small blocks and mapped ones alike.
uint64_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}

int IndexMode(const char* path) {
  {
    zrq_decoder* d = Open(path, 0);
    const uint64_t before = HeapBytes();
    ReadToEnd(d);
    std::printf("a whole decode without a seek: %lld bytes more on the heap\n",
                (long long)(HeapBytes() - before));
    zrq_close(d);
  }
  for (const int shape : {0, 1}) {
    zrq_decoder* d = Open(path, 0);
    if (shape && zrq_set_option(d, ZRQ_OPT_SHAPE, 1) != ZRQ_OK) std::exit(1);
    const zrq_info info = InfoOf(d);
    const uint64_t before = HeapBytes();
    if (zrq_seek(d, info.length) != ZRQ_OK) std::exit(1);
    ReadToEnd(d);
    const uint64_t bytes = HeapBytes() - before;
    const double hours = double(info.length) / 44100.0 / 3600.0;
    std::printf("seek index%s: %.1f KiB for %.2f hours, %.1f KiB per hour\n", shape ? " with noise shaping" : "",
                double(bytes) / 1024.0, hours, double(bytes) / 1024.0 / hours);
    zrq_close(d);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: open_seek open|seek|decode|index FILE [REPS]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const char* path = argv[2];
  const int reps = argc > 3 ? std::atoi(argv[3]) : 5;
  if (mode == "open") return OpenMode(path, reps);
  if (mode == "seek") return SeekMode(path, reps);
  if (mode == "index") return IndexMode(path);
  if (mode == "decode") {
    zrq_decoder* d = Open(path, 0);
    std::printf("%llu sample frames\n", (unsigned long long)ReadToEnd(d));
    zrq_close(d);
    return 0;
  }
  std::fputs("open_seek: unknown mode\n", stderr);
  return 2;
}
