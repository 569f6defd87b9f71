// SPDX-License-Identifier: BSD-3-Clause
// The 128-byte tag (ID3v1, with the ID3v1.1 track number) an input may end with.
#pragma once

#include <cstdint>

#include "decoder_state.h"

namespace zorvex {

struct TrailingTag {
  int64_t EndPosition;  // where the audio data end; 0 when the length is unknown
  int32_t GenreIndex;   // genre byte below 148, else -1
  int32_t Track;        // ID3v1.1 track number, else -1
  int32_t GenreByte;    // the tag's genre byte as it is (0..255), -1 without a tag
  const char* GenreName;  // entry of GenreNames, "???", or null without a tag
  char Year[5];
  char TrackText[7];  // "[%2u] " or empty
  char Title[31];
  char Artist[31];
  char Album[31];
  char Comment[31];
};

extern const char* const GenreNames[148];

// A tag field as text: its bytes up to the first zero, without the blanks
// that pad it in many tags, from Latin-1 (every byte the character of its
// value) into UTF-8, ending in a zero byte. `out` has room for 2 * size + 1
// bytes.
void TagFieldText(const char* field, size_t size, char* out);

// Looks for the tag at the end of the input without moving the read position.
// Returns 1 when a tag with at least one nonempty text field was found. A
// source that cannot seek has neither a tag nor a known length.
int ReadTrailingTag(const InputSource& source, TrailingTag* tag);

}  // namespace zorvex
