// SPDX-License-Identifier: BSD-3-Clause
// Pieces of JSON text, for the lines --info writes: strings from the bytes
// of file names (UTF-8 as far as they are) and the library's texts, numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvex {

// Appends bytes meant as UTF-8 as a JSON string, quotes included. Every
// maximal piece that is no part of a well-formed UTF-8 sequence (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, a
// value beyond U+10FFFF) becomes one U+FFFD, as Unicode recommends and as
// Python's errors="replace" does.
void AppendJsonUtf8(std::string& out, std::string_view bytes);

// A number as the shortest text that reads back as the same double.
void AppendJsonNumber(std::string& out, double value);
void AppendJsonNumber(std::string& out, uint64_t value);

}  // namespace zorvex
