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

// Whether ConsoleNote writes nothing, so that what only it shows need not
// be made.
bool ConsoleQuiet();

// An error message: "zorvex: " and the formatted text, with the line feeds
// `before` and `after` around it, which set it apart from the progress
// lines. Quiet, where no decoding line says which input is being handled
// and nothing else is shown, it is one line a script can grep instead,
// naming the input: "zorvex: NAME: text" (without NAME where no input is
// being handled). Returns the number of characters formatted.
int ConsoleError(const char* before, const char* after, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The input that error messages name from now on (the name as given, or
// "<stdin>"); nullptr when no input is being handled. The text must live
// until the next call.
void SetConsoleInput(const char* name);

// A count of samples at 44100 Hz as a fixed 12-character time text, with the
// sign character (' ' or '-') right before the first digit. The text lives in
// one shared buffer that the next call overwrites.
const char* FormatTime(uint32_t samples, char sign);

}  // namespace zorvex
