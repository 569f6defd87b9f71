// SPDX-License-Identifier: BSD-3-Clause
#include "output/containers.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace zorvex {

namespace {

// Size fields that would not fit are pinned here; a reader that sees this
// value knows the length was not known (a pipe) or is too large for the field.
constexpr uint32_t kSaturatedSize = 0xFFFFFF00u;
constexpr double kSaturatedSizeAsDouble = 4294967040.0;

void PutLittle16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutLittle32(uint8_t* p, uint32_t v) {
  PutLittle16(p, v);
  PutLittle16(p + 2, v >> 16);
}

void PutBig16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void PutBig32(uint8_t* p, uint32_t v) {
  PutBig16(p, v >> 16);
  PutBig16(p + 2, v);
}

// Frames and channels are widened before the product so that the provisional
// count 0xFFFFFFFF gives the true (too large) byte count instead of a wrapped one.
double DataBytes(unsigned bytesPerSample, unsigned channels, uint32_t frames) {
  return double(frames) * double(channels) * double(bytesPerSample);
}

uint32_t SaturatedSize(double bytes) {
  return bytes >= kSaturatedSizeAsDouble ? kSaturatedSize : uint32_t(bytes);
}

// A double converted to uint32_t with out-of-range values pinned to the ends,
// so that odd sample rates never reach an undefined conversion.
uint32_t ClampToUnsigned32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967296.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// The AIFF sample rate is an 80-bit extended float: 15-bit biased exponent,
// then a 64-bit mantissa with an explicit leading one.
void PutExtended80(uint8_t* p, double rate) {
  int exponent = 16383 + 31;
  double mantissa = rate;
  if (rate > 0.0 && rate < 2147483648.0) {
    while (mantissa < 2147483648.0) {
      mantissa *= 2.0;
      --exponent;
    }
  }
  const uint32_t hi = ClampToUnsigned32(mantissa);
  const uint32_t lo = ClampToUnsigned32((mantissa - double(hi)) * 4294967296.0);
  PutBig16(p, uint32_t(exponent));
  PutBig32(p + 2, hi);
  PutBig32(p + 6, lo);
}

}  // namespace

uint32_t WriteWaveHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames) {
  const unsigned bytesPerSample = (bits + 7) / 8;
  const double data = DataBytes(bytesPerSample, channels, frames);
  const uint32_t sampleRate = ClampToUnsigned32(rate + 0.5);
  const uint32_t blockAlign = bytesPerSample * channels;

  uint8_t h[44];
  memcpy(h + 0, "RIFF", 4);
  PutLittle32(h + 4, SaturatedSize(data + 36.0));
  memcpy(h + 8, "WAVE", 4);
  memcpy(h + 12, "fmt ", 4);
  PutLittle32(h + 16, 16);
  PutLittle16(h + 20, 1);  // integer PCM
  PutLittle16(h + 22, channels);
  PutLittle32(h + 24, sampleRate);
  PutLittle32(h + 28, sampleRate * blockAlign);
  PutLittle16(h + 32, blockAlign);
  PutLittle16(h + 34, bits);
  memcpy(h + 36, "data", 4);
  PutLittle32(h + 40, SaturatedSize(data));
  return WriteBlock(fd, h, sizeof h);
}

uint32_t WriteAiffHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames) {
  const unsigned bytesPerSample = (bits + 7) / 8;
  const double data = DataBytes(bytesPerSample, channels, frames);

  uint8_t h[54];
  memcpy(h + 0, "FORM", 4);
  PutBig32(h + 4, SaturatedSize(data + 46.0));
  memcpy(h + 8, "AIFF", 4);
  memcpy(h + 12, "COMM", 4);
  PutBig32(h + 16, 18);
  PutBig16(h + 20, channels);
  PutBig32(h + 22, frames);
  PutBig16(h + 26, bits);
  PutExtended80(h + 28, rate);
  memcpy(h + 38, "SSND", 4);
  PutBig32(h + 42, SaturatedSize(data + 8.0));
  PutBig32(h + 46, 0);  // offset
  PutBig32(h + 50, 0);  // block size
  return WriteBlock(fd, h, sizeof h);
}

uint32_t WriteNoHeader(int, unsigned, double, unsigned, uint32_t) { return 0; }

uint32_t WriteBlock(int fd, const void* data, uint32_t n, const volatile sig_atomic_t* stop) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < n) {
    // A signal that arrives in a write which has moved some bytes already
    // shortens it rather than failing it; the next write would wait again.
    if (done > 0 && stop && *stop) {
      errno = EINTR;
      break;
    }
    const long w = WriteFd(fd, bytes + done, n - done);
    if (w > 0) {
      done += uint32_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR && !(stop && *stop)) continue;
    // A write that takes nothing without an error would never finish.
    if (w == 0) errno = EIO;
    break;
  }
  return done;
}

unsigned PackedContainerBits(int outputBits) { return outputBits <= 16 ? 16 : outputBits <= 24 ? 24 : 32; }

namespace {

// The top Bytes bytes of each word, the most significant first for Big; the
// shifts pick the bytes out of the value, so the result does not depend on
// the machine's byte order.
template <unsigned Bytes, ByteOrder Order>
uint32_t StorePackedWords(uint8_t* __restrict dest, const int32_t* __restrict words, uint32_t count) {
  uint8_t* p = dest;
  for (uint32_t i = 0; i < 2 * count; ++i) {
    const uint32_t w = uint32_t(words[i]);
    for (unsigned b = 0; b < Bytes; ++b) {
      const unsigned shift = Order == ByteOrder::Big ? 24 - 8 * b : 32 - 8 * (Bytes - b);
      p[b] = uint8_t(w >> shift);
    }
    p += Bytes;
  }
  return uint32_t(p - dest);
}

// Whole words in the order opposite to the machine's, a sample frame at a
// time: reversing its eight bytes reverses each word's and swaps the two
// words, which the rotation swaps back.
uint32_t StoreSwappedWords(uint8_t* __restrict dest, const int32_t* __restrict words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t frame;
    std::memcpy(&frame, words + 2 * i, 8);
    frame = __builtin_bswap64(frame);
    frame = frame >> 32 | frame << 32;
    std::memcpy(dest + 8 * i, &frame, 8);
  }
  return count * 8u;
}

template <ByteOrder Order>
uint32_t StoreInOrder(uint8_t* dest, const int32_t* words, uint32_t count, unsigned bytesPerSample) {
  switch (bytesPerSample) {
    case 2:
      return StorePackedWords<2, Order>(dest, words, count);
    case 3:
      return StorePackedWords<3, Order>(dest, words, count);
    default:
      // Words as the machine holds them are the container's already.
      if (Order != kHostByteOrder) return StoreSwappedWords(dest, words, count);
      std::memcpy(dest, words, count * 8u);
      return count * 8u;
  }
}

}  // namespace

uint32_t StoreSampleFrames(uint8_t* dest, const int32_t* words, uint32_t count, ByteOrder order,
                           unsigned bytesPerSample) {
  return order == ByteOrder::Big ? StoreInOrder<ByteOrder::Big>(dest, words, count, bytesPerSample)
                                 : StoreInOrder<ByteOrder::Little>(dest, words, count, bytesPerSample);
}

}  // namespace zorvex
