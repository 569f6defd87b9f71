// SPDX-License-Identifier: BSD-3-Clause
#include "platform/utf16_names.h"

#include <windows.h>

namespace zorvex {

// Converts names between UTF-8 and UTF-16 in two calls each way, one to measure and one to fill.
std::wstring WideName(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  // With length -1, n counts the terminator: "abc" measures 4 and is cut to 3.
  wide.resize(size_t(n - 1));
  return wide;
}

std::string Utf8Name(const wchar_t* utf16) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
  // Even an empty name measures 1, so 0 means failure.
  if (n <= 0) return std::string();
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, -1, utf8.data(), n, nullptr, nullptr);
  utf8.resize(size_t(n - 1));
  return utf8;
}

}  // namespace zorvex
