// SPDX-License-Identifier: BSD-3-Clause
// Decoding one input into the current output, with everything the console
// shows of it: the tag and stream lines, the clipping verdict, progress, the
// final line or what ended the stream early, and the runtime line.
#pragma once

#include <cstdint>

#include "output/containers.h"
#include "zorvex.h"

namespace zorvex {

// The size of the buffer in which an output's sample words are collected
// between writes: a write per 64 KiB instead of one per frame.
constexpr uint32_t kOutputBufferBytes = 64 * 1024;

// Where the samples go, and what reached it. The byte order is the one of
// the format in force when the input is met.
//
// An output starts (its file is created, where it is one still to be made,
// and its provisional header written) only right before its first bytes:
// Start does that and sets Started once there is an output to finish, and
// returns false when the output takes nothing, having said why and marked
// it Failed. So a decode that writes no sample leaves the output as it was.
// An output without Start is open as it is.
struct StreamOutput {
  int Fd = -1;  // -1 until a file to be made is created
  bool Started = false;
  bool (*Start)(void* context) = nullptr;
  void* StartContext = nullptr;
  ByteOrder Order = ByteOrder::Little;  // of the sample words
  uint8_t BytesPerSample = 4;  // 4, or 2 or 3 for words packed to the output word length
  uint64_t DataBytes = 0;      // sample bytes written since the output's header (not those buffered)
  bool Failed = false;         // a write failed; it was reported, nothing more goes there

  unsigned ContainerBits() const { return 8u * BytesPerSample; }
  uint32_t FrameBytes() const { return 2u * BytesPerSample; }
  // The whole sample frames written, modulo 2^32 as the header counts them.
  uint32_t Frames() const { return uint32_t(DataBytes / FrameBytes()); }
};

// How the decoding of a stream ended.
enum class StreamOutcome {
  Complete,     // every frame decoded and written (or the requested range)
  Rejected,     // the header was refused
  Broken,       // a frame failed its size check
  Truncated,    // the input ends inside the stream
  ReadFailed,   // reading the input failed
  WriteFailed,  // the output refused a write
  NoOutput,     // the output could not be made (reported), so the run ends
  Interrupted,  // a signal asked the run to end
};

// Writes the header (frames 0xFFFFFFFF for the provisional one) at the
// output's position. A failed write is reported once for the output, which
// takes nothing more.
bool WriteOutputHeader(StreamOutput& out, const OutputFormat& format, uint32_t frames);

// Decodes the stream that the callbacks read (from their user's current
// position) on the run's decoder (api/run_decoder.h). start and duration
// are seconds, a negative value being a percentage of the stream's length;
// duration 0 means to the end.
//
// The sample words are collected in a buffer of kOutputBufferBytes, stored
// in the container's form as they are copied in, and written when it is
// full and at the end of the stream: when this returns, everything decoded
// has been written (or the write failed). After a signal the buffered words
// still go to an output that can seek, where a write never waits on a
// reader, so that its final header counts them (a file still to be made is
// made for them); a pipe or terminal gets nothing more, as the run must end
// at once.
StreamOutcome DecodeStream(zrq_decoder* run, StreamOutput& out, const zrq_io& io, void* user, double start,
                           double duration);

}  // namespace zorvex
