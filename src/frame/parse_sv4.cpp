#include "frame/parse_sv4.h"
// placeholder until implemented
bool ParseFrameSV4() { return true; }
