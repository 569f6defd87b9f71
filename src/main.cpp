// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/command_line.h"
#include "platform/program_arguments.h"

// Passes the arguments through Utf8Arguments first; RunZorvex's result becomes the exit status.
int main(int argc, char** argv) {
  char** args = zorvex::Utf8Arguments(&argc, argv);
  return zorvex::RunZorvex(argc, args);
}
