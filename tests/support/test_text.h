// Small helpers for writing expected bytes in tests.
#pragma once

#include <string>

// "52 49 46 46" -> the four bytes.
std::string Hex(const char* text);

// Console text as it reaches the terminal: every line feed as CR LF.
std::string Crlf(const std::string& text);
