#include "frontend/command_line.h"

int main(int argc, char** argv) { return zorvex::RunZorvex(argc, argv); }
