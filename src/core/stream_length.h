// SPDX-License-Identifier: BSD-3-Clause
// How many sample frames a whole decode of a stream yields, found without
// decoding it.
//
// Every frame is preceded by a 20-bit field with its length in bits, so the
// frames' ends follow from one field to the next without parsing a frame:
// hopping along them finds where the stream is cut short, and for SV6 and
// SV7 the count of valid samples in the last frame. That gives the length
// of any stream whose frames are intact; whether they are is found when they
// are decoded (the first few are decoded as a check here). Streams with
// blocks of several frames per field (SV4 to SV6) cannot be hopped: their
// frames are counted by parsing them.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "core/stream_setup.h"

namespace zorvex {

// The length of a whole decode that ends where the loop stood at frame
// `frame` when it found the stream broken or cut short there (frame
// FrameCount: in the last frame's sample count): the frames before it, less
// the filterbank's delay.
uint64_t LengthBeforeDamage(uint32_t frameCount, uint32_t frame);

// The length of an intact stream: SV4 and SV5 streams hold it in their
// header ((frames - 1) x 1152 - 481), SV6 and SV7 streams give
// (frames - 1) x 1152 + the count of valid samples in the last frame.
uint64_t WholeStreamLength(int32_t version, uint32_t frameCount, uint32_t lastFrameSamples);

// Frames the exact length's measurement parses whole, with the decode's
// checks, before it hops along the fields of the others: bytes that only
// look like a stream's header, which a chance field can lead on, give the
// length of what they decode to (nothing, almost always), and the cost is
// that of decoding a few frames.
constexpr uint32_t kCheckedFrames = 4;

// The exact length of a stream OpenStream has opened (see above), on a
// reader of its own over the source of s, whose stream starts at
// streamStart in the source: kCheckedFrames frames parsed, then hops along
// the fields, over `bytes` where the stream's first `size` bytes are in
// memory (the caller's, or a file's mapped) and through the reader
// otherwise; streams with blocks of several frames per field are counted.
// The source is put back where the reader of s left it, so that its decode
// goes on undisturbed.
enum class ApartLength { Found, ReadFailed, SeekFailed, NoMemory };
ApartLength MeasureLengthApart(const DecoderState& s, const StreamInfo& info, long long streamStart,
                               const uint8_t* bytes, uint64_t size, uint64_t* length);

// What a decode of the whole stream yields, damaged or not: the frame loop
// runs over the stream as from its start, counting only. It reads the stream
// to its end.
uint64_t CountedLength(DecoderState& s, const StreamInfo& info);

}  // namespace zorvex
