// The window of the 32-band polyphase filterbank.
#pragma once

#include <cstdint>

// D[i] * 65536 for i = 0..511 (data/synthesis_window.txt): every coefficient is a multiple of 1/65536, so
// the integers are exact. The encoder's analysis window is D[i] / 32.
extern const int32_t SynthesisWindowD[512];
