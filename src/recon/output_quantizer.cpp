#include "recon/output_quantizer.h"
// placeholder until implemented
int64_t SetupOutputQuantizer(int bits, uint8_t, double) { return int64_t{1} << bits; }
int32_t QuantizeSample(double, int) { return 0; }
int32_t DitherNoise() { return 0; }
