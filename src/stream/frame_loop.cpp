#include "stream/frame_loop.h"
// placeholder until implemented
uint32_t DecodeFrames(int, int, uint32_t, uint32_t, uint32_t) { return 0; }
