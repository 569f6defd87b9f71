#include "frontend/command_line.h"
// placeholder until implemented
int RunZorvex(int, char**) { return 1; }
bool IsStreamName(const char*) { return false; }
bool IsDirectory(const char*) { return false; }
