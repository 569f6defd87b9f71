// SPDX-License-Identifier: BSD-3-Clause
// Decoding whole streams in-process, the way the program decodes one input:
// DecodeStream on a temp-file (or pipe) input into a temp-file output, with
// standard error captured.
#pragma once

#include <cstdint>
#include <string>

#include "decoder_state.h"

struct StreamRun {
  uint32_t result = 0;  // what DecodeStream returned
  std::string out;      // the words written, in the machine's byte order as --raw writes them
  std::string err;      // bytes written to standard error
};

enum class InputKind { File, Pipe };

// Decodes stream on the given decoder with the given start and duration.
StreamRun DecodeWith(zorvex::DecoderState& d, const std::string& stream, double start = 0.0, double duration = 0.0,
                     InputKind kind = InputKind::File);

// Makes TestState() a fresh decoder with the default settings (gain 1, 24
// bits, automatic dither, no shaping, no clipping prevention).
void PrepareDecoder();

// PrepareDecoder (keeping the clipping-prevention setting of TestState()),
// then DecodeWith on TestState().
StreamRun DecodeBytes(const std::string& stream, double start = 0.0, double duration = 0.0,
                      InputKind kind = InputKind::File);

// Removes the runtime line that ends the console text of every decoded
// stream; false when the text does not end with one of the right shape.
bool StripRuntimeLine(std::string* err);

// Splits off the leading progress lines ("\rFrame ..."), returning how many
// there were; false when one of them has the wrong shape.
bool StripProgressLines(std::string* err, int* count, std::string* first);
