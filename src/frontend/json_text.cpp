// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/json_text.h"

#include <charconv>
#include <cstdio>

namespace zorvex {

namespace {

// A code point below 0x80 as JSON wants it: quotes, backslashes and control
// characters escaped, the rest as it is.
void AppendAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20) {
    char escape[7];
    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
    out += escape;
  } else {
    out += char(c);
  }
}

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

void AppendJsonUtf8(std::string& out, std::string_view bytes) {
  out += '"';
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      AppendAscii(out, lead);
      ++i;
      continue;
    }
    // How many continuation bytes follow the lead, and the range the first
    // of them must lie in: that rules out overlong forms (E0 80..9F, F0
    // 80..8F), surrogates (ED A0..BF) and values beyond U+10FFFF (F4 90..).
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // The sequence is taken as far as it is well formed; what was taken of
    // an ill-formed one is one replacement, and the byte that broke it
    // starts afresh.
    size_t taken = 1;
    while (taken <= need && i + taken < n) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + taken]);
      if (c < low || c > high) break;
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    if (need != 0 && taken == need + 1) {
      out.append(bytes.substr(i, taken));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendJsonNumber(std::string& out, uint64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace zorvex
