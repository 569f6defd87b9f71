#include "stream/decode_stream.h"
// placeholder until implemented
uint32_t DecodeStream(int, int, double, double) { return 0; }
