// SPDX-License-Identifier: BSD-3-Clause
// Windows only: UTF-8 text to a console as UTF-16, through a writer of
// UTF-16 units (WriteConsoleW, or a stand-in for it in the tests).
#pragma once

#include <cstddef>

namespace zorvex {

// Writes count units to console, setting *written to how many it took;
// false when the console refused them.
using ConsoleUnitsWriter = bool (*)(void* console, const wchar_t* units, unsigned long count, unsigned long* written);

// The most units one call hands over: consoles have taken no more than
// about 32 KiB per call on some Windows versions.
constexpr size_t kConsoleUnitsPerCall = 8192;

// Converts n bytes of UTF-8 (a byte that is no UTF-8 becomes U+FFFD) and
// writes the units in calls of at most kConsoleUnitsPerCall, never parting
// a surrogate pair, and again after a call that took fewer. False when a
// call fails or takes nothing.
bool WriteUtf16ToConsole(void* console, const char* text, size_t n, ConsoleUnitsWriter write);

}  // namespace zorvex
