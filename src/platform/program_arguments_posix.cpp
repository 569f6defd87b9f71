// SPDX-License-Identifier: BSD-3-Clause
#include "platform/program_arguments.h"

namespace zorvex {

// Hands argv back as it is and leaves the count alone, since a POSIX shell expands wildcards
// before the program starts; the usage text is constant.
char** Utf8Arguments(int*, char** argv) { return argv; }

bool IsSystemHelpRequest(const char*) { return false; }

const char* UsageExamples() {
  return "  zorvex /music/album/track01.zrq track01.wav\n"
         "  zorvex \"Live at the Hall.zrq\" ../encores/*.zrq - | aplay\n"
         "  zorvex --start -50%% --duration -5%% *.zrq - | aplay\n"
         "  zorvex --bits 16 --pack *.zrq . && cdrecord -v -audio *.wav\n";
}

}  // namespace zorvex
