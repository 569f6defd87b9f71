// SPDX-License-Identifier: BSD-3-Clause
// The program's arguments as UTF-8 text.
#pragma once

namespace zorvex {

// What main received, as UTF-8. POSIX passes the bytes the program was
// given as they are. On Windows the wide-character command line is split
// and its wildcards are expanded by the C runtime, as for every console
// program (zorvex *.zrq out decodes every match), and each argument is
// converted once, so that any name the system can hold reaches the program.
// Returns argv itself where nothing needs converting; the converted
// arguments live as long as the process.
char** Utf8Arguments(int* argc, char** argv);

// A help request in the system's own spelling, beside the program's "-h",
// "-?" and "--help": "/?" on Windows, as its own programs take it; none on
// POSIX, where "/?" is a path.
bool IsSystemHelpRequest(const char* arg);

// The usage text's four examples, as a user of the system writes them (a
// format for the usage text: "%%" is a percent sign): one stream decoded to
// a file, streams decoded for a player (through a pipe on POSIX), a part of
// each stream, and 16-bit files for a CD.
const char* UsageExamples();

}  // namespace zorvex
