// SPDX-License-Identifier: BSD-3-Clause
// Output containers (WAVE, AIFF, raw) and the writing of sample words.
#pragma once

#include <csignal>
#include <cstdint>

namespace zorvex {

// Frame count of a provisional header, written before the length is known.
constexpr uint32_t kUnknownFrames = 0xFFFFFFFFu;

// All header writers share one signature; the result is the byte count
// written (44, 54 or 0; fewer when the write failed).
using HeaderWriter = uint32_t (*)(int fd, unsigned bits, double rate, unsigned channels,
                                  uint32_t frames);

uint32_t WriteWaveHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteAiffHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteNoHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);

// The byte order of a container's sample words. "--raw" writes the words as
// the machine holds them: little-endian on x86 and ARM, big-endian on s390x.
enum class ByteOrder : uint8_t { Little, Big };
inline constexpr ByteOrder kHostByteOrder =
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? ByteOrder::Big : ByteOrder::Little;

// The output formats: the header writer and its header's size, the byte
// order of the sample words, and the extension of the files of a directory
// output.
struct OutputFormat {
  HeaderWriter WriteHeader;
  uint32_t HeaderBytes;
  ByteOrder Order;
  const char* Extension;
};
inline constexpr OutputFormat kWaveFormat = {WriteWaveHeader, 44, ByteOrder::Little, "wav"};
inline constexpr OutputFormat kAiffFormat = {WriteAiffHeader, 54, ByteOrder::Big, "aiff"};
inline constexpr OutputFormat kRawLittleEndianFormat = {WriteNoHeader, 0, ByteOrder::Little, "pcm.le"};
inline constexpr OutputFormat kRawBigEndianFormat = {WriteNoHeader, 0, ByteOrder::Big, "pcm.be"};
inline constexpr OutputFormat kRawHostOrderFormat = {WriteNoHeader, 0, kHostByteOrder, "pcm"};

// Every header declares 44100 Hz and two channels, and 32-bit words unless
// the words are packed to the output word length; otherwise the output word
// length only decides how many low bits of each word are cleared.
constexpr unsigned kContainerBits = 32;
constexpr double kContainerRate = 44100.0;
constexpr unsigned kContainerChannels = 2;

// The format's header for the given frame count of words of `bits` bits, at
// the descriptor's position.
inline uint32_t WriteFormatHeader(int fd, const OutputFormat& format, uint32_t frames,
                                  unsigned bits = kContainerBits) {
  return format.WriteHeader(fd, bits, kContainerRate, kContainerChannels, frames);
}

// Writes n bytes, going on after a short write (a pipe or a nearly full disk
// may take less than asked). Returns the bytes written: n, or fewer when a
// write failed, errno telling why. A write interrupted by a signal is issued
// again, unless *stop (when given) has been set: then it counts as failed
// with EINTR, so that a program asked to end does not wait for a stalled
// reader. Nothing is printed; the caller reports a failure.
uint32_t WriteBlock(int fd, const void* data, uint32_t n, const volatile sig_atomic_t* stop = nullptr);

// Stores count sample frames (their words, left and right interleaved) at
// dest as the container holds them, and returns the bytes stored
// (count * 2 * bytesPerSample). With bytesPerSample
// 4 each word is stored whole; with 2 or 3 as its top 16 or 24 bits (a packed
// container: the quantizer has cleared the bits below the output word
// length). The bytes of a word go in the order given, whatever the machine's.
uint32_t StoreSampleFrames(uint8_t* dest, const int32_t* words, uint32_t count, ByteOrder order,
                           unsigned bytesPerSample);

// The bits of a packed container's words for an output word length: 16 up to
// 16 bits, 24 up to 24, 32 above.
unsigned PackedContainerBits(int outputBits);

}  // namespace zorvex
