// SPDX-License-Identifier: BSD-3-Clause
// Windows only: file names as the system's wide-character calls take them.
#pragma once

#include <string>

namespace zorvex {

// UTF-8 to UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring WideName(const char* utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8Name(const wchar_t* utf16);

}  // namespace zorvex
