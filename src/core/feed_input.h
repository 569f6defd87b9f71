// SPDX-License-Identifier: BSD-3-Clause
// Input pushed to a decoder in pieces, as it arrives (from the network, a
// player's pipeline, a browser's fetch): the bytes fed and not yet taken by
// the reader, and whether more will come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder_state.h"
#include "stream/bit_reader.h"

namespace zorvex {

// The trailing tag's size: the last bytes fed are kept for its check.
constexpr size_t kFeedTailBytes = 128;

struct FeedInput {
  uint8_t* Data = nullptr;  // from malloc; Data[Begin..End) not yet read
  size_t Capacity = 0;
  size_t Begin = 0;
  size_t End = 0;
  uint64_t Total = 0;  // bytes fed in all
  // The last min(Total, kFeedTailBytes) bytes fed, in order, at the end of
  // the array.
  uint8_t Tail[kFeedTailBytes] = {};
  bool Ended = false;  // no more input will come
};

// Appends a copy of n bytes; false, with nothing appended, when there is no
// memory for them. Bytes already read make room first, and a buffer much
// larger than what it holds is given back, so that input fed and read as it
// goes keeps the buffer small.
bool AppendFeed(FeedInput& feed, const void* data, size_t n);

// Gives the buffer back.
void FreeFeed(FeedInput& feed);

// Marks the end of the input and finishes the fills of the reader on it. The
// input's length is known now: the stream data end before a trailing tag,
// as in an input that can seek.
void EndFeed(FeedInput& feed, BitReader& r);

// Whether the reader holds enough of the input for the header's verdict: the
// longest header, or all the input there is.
bool FeedCoversHeader(const FeedInput& feed, const BitReader& r);

// Whether the next step of the frame loop can go ahead. Once the end is
// marked it always can (the fills have all the input then). Before, the
// input in the ring must reach beyond anything the step can read, and beyond
// the last 128 bytes fed, which may turn out to be the trailing tag rather
// than stream data; then the step reads exactly what it would read with the
// whole input at hand.
bool FeedCoversNextStep(const FeedInput& feed, const BitReader& r);

// Reads hand out the bytes in the order they were fed. Until the end is
// marked they come in whole 32-bit words (the reader stores whole words) and
// a read with nothing to give returns kReadPending; after it, the rest and
// then 0. It cannot seek.
InputSource FeedInputSource(FeedInput* feed);

}  // namespace zorvex
