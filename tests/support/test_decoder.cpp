// SPDX-License-Identifier: BSD-3-Clause
#include "support/test_decoder.h"

#include "core/stream_setup.h"

using namespace zorvex;

// Builds prepared decoder records and keeps one shared record, created on the first TestState()
// call.
std::unique_ptr<DecoderState> NewTestDecoder() {
  auto d = std::make_unique<DecoderState>();
  PrepareDecoderState(*d);
  return d;
}

DecoderState& TestState() {
  static const std::unique_ptr<DecoderState> state = NewTestDecoder();
  return *state;
}

void ResetTestState() {
  DecoderState& s = TestState();
  // Assigned in place, so references from TestState() stay valid; this wipes the prepared settings
  // too, hence the next call.
  s = DecoderState{};
  PrepareDecoderState(s);
}
