#include "recon/requantize.h"
// placeholder until implemented
void RequantizeBands(int32_t) {}
void RequantizeIntensityBands(int32_t, int32_t) {}
