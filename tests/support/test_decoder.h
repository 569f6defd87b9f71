// SPDX-License-Identifier: BSD-3-Clause
// The decoder record that the in-process tests of one test program work on,
// and fresh records for tests that want their own.
#pragma once

#include <memory>

#include "decoder_state.h"

// A record with the default settings, its output quantizer set up for them and
// the fastest synthesis path: what the program starts each run with.
std::unique_ptr<zorvex::DecoderState> NewTestDecoder();

// One such record per test program, for tests that set fields by hand.
zorvex::DecoderState& TestState();

// Makes TestState() a fresh record again.
void ResetTestState();
