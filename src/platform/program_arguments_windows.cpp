// SPDX-License-Identifier: BSD-3-Clause
#include "platform/program_arguments.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/utf16_names.h"

// The C runtime's own splitting of the wide command line (msvcrt, and the
// compatibility function of the UCRT import library): with expandWildcards
// set, an argument with * or ? that matches files becomes the names of the
// matches, in the order the directory lists them, and one that matches
// nothing stays as it is. This is what _dowildcard asks of the start-up
// code for the narrow arguments, which hold only the names the ANSI code
// page can spell.
struct StartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards, StartupInfo* info);

namespace zorvex {

char** Utf8Arguments(int* argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo info = {0};
  if (__wgetmainargs(&count, &wide, &environment, 1, &info) != 0 || !wide) return argv;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.assign(size_t(count), std::string());
  for (int i = 0; i < count; ++i) texts[size_t(i)] = Utf8Name(wide[i]);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = count;
  return pointers.data();
}

bool IsSystemHelpRequest(const char* arg) { return std::strcmp(arg, "/?") == 0; }

// cmd's spelling: drive letters and backslashes; the folder outputs must
// exist (md C:\Music\Decoded first); the last gives the 16-bit WAVE files a
// CD burning program takes.
const char* UsageExamples() {
  return "  zorvex C:\\Music\\Album\\track01.zrq track01.wav\n"
         "  zorvex \"Live at the Hall.zrq\" ..\\Encores\\*.zrq C:\\Music\\Decoded\n"
         "  zorvex --start -50%% --duration -5%% *.zrq preview.wav\n"
         "  zorvex --bits 16 --pack *.zrq C:\\Music\\ForCD\n";
}

}  // namespace zorvex
