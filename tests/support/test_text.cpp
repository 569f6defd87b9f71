// SPDX-License-Identifier: BSD-3-Clause
#include "support/test_text.h"

#include <cstdio>

// Turns test notation, sample counts and line ends into expected bytes and text; each function
// works on its arguments alone.
std::string Hex(const char* text) {
  std::string bytes;
  unsigned value;
  int used;
  // %2x skips blanks before the digits and %n counts them in, but %n adds nothing to the return
  // value. The loop ends at the end of the text or at the first thing that is not hex.
  while (sscanf(text, "%2x%n", &value, &used) == 1) {
    bytes.push_back(char(value));
    text += used;
  }
  return bytes;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string TimeText(uint32_t samples, char sign) {
  const uint32_t h = samples / 441;  // hundredths of a second
  const uint32_t hours = h / 360000, minutes = (h / 6000) % 60, seconds = (h / 100) % 60, hundredths = h % 100;
  char text[32];
  // Each branch writes exactly six characters, so the seconds can go to offset 6 over the
  // terminator: 3307500 samples give "     1:15.00".
  if (hours > 9)
    std::snprintf(text, sizeof text, "%c%2u:%02u", sign, hours, minutes);
  else if (hours > 0)
    std::snprintf(text, sizeof text, " %c%1u:%02u", sign, hours, minutes);
  else if (minutes > 9)
    std::snprintf(text, sizeof text, "   %c%2u", sign, minutes);
  else
    std::snprintf(text, sizeof text, "    %c%1u", sign, minutes);
  std::snprintf(text + 6, sizeof text - 6, ":%02u.%02u", seconds, hundredths);
  return text;
}

size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // Moves on by the whole match, so "aaa" holds "aa" once; needle must not be empty.
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + needle.size())) ++n;
  return n;
}
