// Output containers (WAVE, AIFF, raw) and the writing of sample words.
#pragma once

#include <csignal>
#include <cstdint>

#include "decoder_state.h"

// Frame count of a provisional header, written before the length is known.
constexpr uint32_t kUnknownFrames = 0xFFFFFFFFu;

// All header writers share one signature; the result is the byte count
// written (44, 54 or 0; fewer when the write failed).
using HeaderWriter = uint32_t (*)(int fd, unsigned bits, double rate, unsigned channels,
                                  uint32_t frames);

uint32_t WriteWaveHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteAiffHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);
uint32_t WriteNoHeader(int fd, unsigned bits, double rate, unsigned channels, uint32_t frames);

// The output formats: the header writer and its header's size, whether the
// sample words are byte-reversed (big-endian), and the extension of the
// files of a directory output.
struct OutputFormat {
  HeaderWriter WriteHeader;
  uint32_t HeaderBytes;
  uint8_t SwapOnWrite;
  const char* Extension;
};
inline constexpr OutputFormat kWaveFormat = {WriteWaveHeader, 44, 0, "wav"};
inline constexpr OutputFormat kAiffFormat = {WriteAiffHeader, 54, 1, "aiff"};
inline constexpr OutputFormat kRawLittleEndianFormat = {WriteNoHeader, 0, 0, "pcm.le"};
inline constexpr OutputFormat kRawBigEndianFormat = {WriteNoHeader, 0, 1, "pcm.be"};
inline constexpr OutputFormat kRawHostOrderFormat = {WriteNoHeader, 0, 0, "pcm"};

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

// Writes count sample frames, byte-reversing the words in place first when
// swapOnWrite is set (big-endian containers). Returns the bytes written, as
// WriteBlock does. With bytesPerSample 2 or 3 each word goes out as its top
// 16 or 24 bits (a packed container: the quantizer has cleared the bits below
// the output word length), low byte first or, with swapOnWrite, high byte
// first.
uint32_t WriteSampleFrames(int fd, SampleFrame* frames, uint32_t count, uint8_t swapOnWrite,
                           const volatile sig_atomic_t* stop = nullptr, unsigned bytesPerSample = 4);

// The bits of a packed container's words for an output word length: 16 up to
// 16 bits, 24 up to 24, 32 above.
unsigned PackedContainerBits(int outputBits);
