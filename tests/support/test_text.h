// SPDX-License-Identifier: BSD-3-Clause
// Small helpers for writing expected bytes and console text in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "52 49 46 46" -> the four bytes.
std::string Hex(const char* text);

// Console text as it reaches the terminal: every line feed as CR LF.
std::string Crlf(const std::string& text);

// Occurrences of needle in haystack, none overlapping.
size_t CountOf(const std::string& haystack, const std::string& needle);

// The banner that starts the console text of a run: as the program formats
// it (kBannerLine) and as it reaches the terminal (kBanner, CR LF).
inline const std::string kBannerLine = "\rZRQ/ZRC Decoder SV7 ? 3DNow/SSE\n";
inline const std::string kBanner = "\rZRQ/ZRC Decoder SV7 ? 3DNow/SSE\r\n";

// The twelve-character time text of a sample count, worked out from its
// definition: hundredths of a second at 44100 Hz, hours and minutes only as
// far as needed, the sign character just before the first digit.
std::string TimeText(uint32_t samples, char sign = ' ');
