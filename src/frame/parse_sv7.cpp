#include "frame/parse_sv7.h"
// placeholder until implemented
bool ParseFrameSV7() { return true; }
