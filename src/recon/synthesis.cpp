#include "recon/synthesis.h"
// placeholder until implemented
const float SynthesisWindow[512] = {};
void Dct32(const float*, float*) {}
void SynthesizeChannel(int32_t*, int32_t*, float*, const float (*)[32], int) {}
