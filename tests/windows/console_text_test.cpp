// SPDX-License-Identifier: BSD-3-Clause
// Text for a console goes as UTF-16 units through a stand-in for
// WriteConsoleW that keeps what it is given: the characters of the UTF-8
// text, whole, in order, in calls no larger than a console takes, a
// surrogate pair never parted, and again after a call that took fewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf16_console.h"

namespace {

using zorvex::kConsoleUnitsPerCall;
using zorvex::WriteUtf16ToConsole;

// The stand-in console: takes at most `takes` units per call (0: all it is
// given) and fails the call numbered `failAt` (from 1; 0: none).
struct FakeConsole {
  size_t takes = 0;
  int failAt = 0;
  int calls = 0;
  std::u16string shown;
  std::vector<size_t> callSizes;
  bool partedPair = false;
};

bool FakeWrite(void* console, const wchar_t* units, unsigned long count, unsigned long* written) {
  FakeConsole& c = *static_cast<FakeConsole*>(console);
  ++c.calls;
  c.callSizes.push_back(count);
  if (c.calls == c.failAt) return false;
  const unsigned long took = c.takes && c.takes < count ? static_cast<unsigned long>(c.takes) : count;
  for (unsigned long i = 0; i < took; ++i) c.shown.push_back(char16_t(units[i]));
  // A call that ends on a high surrogate would show half a character.
  if (took > 0 && units[took - 1] >= 0xD800 && units[took - 1] <= 0xDBFF) c.partedPair = true;
  *written = took;
  return true;
}

std::u16string Repeat(const std::u16string& piece, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}
std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct Case {
  const char* what;
  std::string utf8;
  std::u16string shown;
  size_t takes;
};

TEST(ConsoleText, ShowsTheCharactersOfTheUtf8Text) {
  // U+1F3B5 (a musical note) lies beyond the first 65536 characters: a
  // surrogate pair. The long texts put such a pair across the end of the
  // first call's units.
  const std::string note = "\xF0\x9F\x8E\xB5";
  const std::u16string noteUnits = u"\U0001F3B5";
  const std::vector<Case> cases = {
      {"ASCII with CR LF", "zorvex: interrupted\r\n", u"zorvex: interrupted\r\n", 0},
      {"Latin, a dash and an umlaut", "decoding of file 'Caf\xC3\xA9 \xE2\x80\x93 \xC3\x9C.zrq'",
       u"decoding of file 'Caf\u00E9 \u2013 \u00DC.zrq'", 0},
      {"CJK", "\xE9\x9F\xB3\xE6\xA5\xBD.zrq", u"\u97F3\u697D.zrq", 0},
      {"beyond the first plane", "a" + note + "b", u"a" + noteUnits + u"b", 0},
      {"a byte that is no UTF-8", "a\xFFz", u"a\uFFFDz", 0},
      {"a pair across the first call's end", Repeat("x", kConsoleUnitsPerCall - 1) + note + "y",
       Repeat(u"x", kConsoleUnitsPerCall - 1) + noteUnits + u"y", 0},
      {"many calls' worth", Repeat("\xC3\xA9" + note, kConsoleUnitsPerCall),
       Repeat(u"\u00E9" + noteUnits, kConsoleUnitsPerCall), 0},
      {"a console that takes 5 units a call", "Caf\xC3\xA9 " + note + note + " \xC3\x9C",
       u"Caf\u00E9 " + noteUnits + noteUnits + u" \u00DC", 5},
      {"nothing", "", u"", 0},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.takes = c.takes;
    EXPECT_TRUE(WriteUtf16ToConsole(&console, c.utf8.data(), c.utf8.size(), FakeWrite)) << c.what;
    EXPECT_EQ(console.shown, c.shown) << c.what;
    EXPECT_EQ(console.calls == 0, c.utf8.empty()) << c.what;
    for (size_t size : console.callSizes) EXPECT_LE(size, kConsoleUnitsPerCall) << c.what;
    if (c.takes == 0) {
      EXPECT_FALSE(console.partedPair) << c.what;
    }
  }
}

// A console that refuses a call, or takes nothing, ends the write: false,
// and nothing is written twice.
TEST(ConsoleText, AFailedOrEmptyCallEndsTheWrite) {
  const std::string text = Repeat("\xC3\xA9", 3 * kConsoleUnitsPerCall);
  FakeConsole refusing;
  refusing.failAt = 2;
  EXPECT_FALSE(WriteUtf16ToConsole(&refusing, text.data(), text.size(), FakeWrite));
  EXPECT_EQ(refusing.calls, 2);
  EXPECT_EQ(refusing.shown, Repeat(u"\u00E9", kConsoleUnitsPerCall));

  const auto takesNothing = [](void*, const wchar_t*, unsigned long, unsigned long* written) {
    *written = 0;
    return true;
  };
  EXPECT_FALSE(WriteUtf16ToConsole(nullptr, text.data(), text.size(), takesNothing));
}

}  // namespace
