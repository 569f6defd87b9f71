// SPDX-License-Identifier: BSD-3-Clause
// The console: every text the program shows goes to standard error through
// ConsoleMessage, so standard output carries nothing but audio.
#pragma once

#include <cstdint>

namespace zorvex {

// printf-style; writes the text to descriptor 2 unbuffered, each line feed as
// carriage return + line feed. Returns the number of characters formatted.
// For error messages and text the user asked for: it is always written.
int ConsoleMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for everything else the program tells (banner, decoding and
// destination lines, tag, stream, clipping, progress, final and runtime
// lines), which "--quiet" leaves out. Returns 0 when nothing was written.
int ConsoleNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From now on, ConsoleNote writes nothing (quiet) or again everything.
void SetConsoleQuiet(bool quiet);

// A count of samples at 44100 Hz as a fixed 12-character time text, with the
// sign character (' ' or '-') right before the first digit. The text lives in
// one shared buffer that the next call overwrites.
const char* FormatTime(uint32_t samples, char sign);

}  // namespace zorvex
