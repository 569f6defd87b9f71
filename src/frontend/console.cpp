// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console_text.h"

namespace zorvex {

namespace {

// Room for every message the program formats itself; only texts that quote
// very long names need more.
constexpr int kMessageBytes = 3592;

// Terminals and consoles that want CR LF get it even when standard error is
// not translated: each line feed goes out as its own two-byte piece. (A
// Windows console gets the characters as UTF-16, a file or a pipe UTF-8.)
void WriteWithCrLf(const char* text, int length) {
  const char* piece = text;
  const char* end = text + length;
  for (const char* p = text; p < end; ++p) {
    if (*p != '\n') continue;
    if (p > piece) WriteText(2, piece, size_t(p - piece));
    WriteText(2, "\r\n", 2);
    piece = p + 1;
  }
  if (end > piece) WriteText(2, piece, size_t(end - piece));
}

char TimeText[13];

// Formats into the message buffer, or, for a text that does not fit (a name
// of many kilobytes), once more on the stack into a buffer of the right size,
// so that the text reaches the user whole.
int WriteFormatted(const char* format, va_list args) {
  char text[kMessageBytes];
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(text, sizeof text, format, args);
  if (length >= kMessageBytes) {
    char* large = static_cast<char*>(__builtin_alloca(size_t(length) + 1));
    vsnprintf(large, size_t(length) + 1, format, again);
    WriteWithCrLf(large, length);
  } else if (length > 0) {
    WriteWithCrLf(text, length);
  }
  va_end(again);
  return length;
}

bool Quiet = false;
const char* Input = nullptr;

}  // namespace

int ConsoleMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = WriteFormatted(format, args);
  va_end(args);
  return length;
}

int ConsoleNote(const char* format, ...) {
  if (Quiet) return 0;
  va_list args;
  va_start(args, format);
  const int length = WriteFormatted(format, args);
  va_end(args);
  return length;
}

void SetConsoleQuiet(bool quiet) { Quiet = quiet; }

bool ConsoleQuiet() { return Quiet; }

int ConsoleError(const char* before, const char* after, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[kMessageBytes];
  int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  const char* text = small;
  if (length >= kMessageBytes) {
    char* large = static_cast<char*>(__builtin_alloca(size_t(length) + 1));
    vsnprintf(large, size_t(length) + 1, format, again);
    text = large;
  }
  va_end(again);
  if (length < 0) length = 0;
  // The whole message in one piece, as the console writes any other.
  const char* name = Quiet && Input ? Input : "";
  const char* nameEnd = Quiet && Input ? ": " : "";
  if (Quiet) before = "", after = "\n";
  const size_t size = strlen(before) + 8 + strlen(name) + strlen(nameEnd) + size_t(length) + strlen(after) + 1;
  char* message = static_cast<char*>(__builtin_alloca(size));
  const int total = snprintf(message, size, "%szorvex: %s%s%s%s", before, name, nameEnd, text, after);
  WriteWithCrLf(message, total);
  return length;
}

void SetConsoleInput(const char* name) { Input = name; }

const char* FormatTime(uint32_t samples, char sign) {
  // Hundredths of a second at 44100 samples per second.
  const uint32_t h = samples / 441;
  const unsigned hours = h / 360000;
  const unsigned minutes = (h / 6000) % 60;
  const unsigned seconds = (h / 100) % 60;
  const unsigned hundredths = h % 100;
  // 2^32 samples are a little over 27 hours, so the leading part always
  // takes exactly six characters and the seconds start at position 6.
  if (hours > 9)
    snprintf(TimeText, 7, "%c%2u:%02u", sign, hours, minutes);
  else if (hours >= 1)
    snprintf(TimeText, 7, " %c%1u:%02u", sign, hours, minutes);
  else if (minutes > 9)
    snprintf(TimeText, 7, "   %c%2u", sign, minutes);
  else
    snprintf(TimeText, 7, "    %c%1u", sign, minutes);
  snprintf(TimeText + 6, 7, ":%02u.%02u", seconds, hundredths);
  return TimeText;
}

}  // namespace zorvex
