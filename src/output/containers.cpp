#include "output/containers.h"
// placeholder until implemented
uint32_t WriteWaveHeader(int, unsigned, double, unsigned, uint32_t) { return 0; }
uint32_t WriteAiffHeader(int, unsigned, double, unsigned, uint32_t) { return 0; }
uint32_t WriteNoHeader(int, unsigned, double, unsigned, uint32_t) { return 0; }
uint32_t WriteBlock(int, const void*, uint32_t n) { return n; }
uint32_t WriteSampleFrames(int, SampleFrame*, uint32_t count) { return count; }
