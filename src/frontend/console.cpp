#include "frontend/console.h"
// placeholder until implemented
int ConsoleMessage(const char*, ...) { return 0; }
const char* FormatTime(uint32_t, char) { static char t[13] = "            "; return t; }
