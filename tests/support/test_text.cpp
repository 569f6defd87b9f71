#include "support/test_text.h"

#include <cstdio>

std::string Hex(const char* text) {
  std::string bytes;
  unsigned value;
  int used;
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
