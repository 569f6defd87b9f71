#include "recon/dequant_tables.h"
// placeholder until implemented
void BuildDequantTables(int32_t, uint8_t, double) {}
void SetBandLimits(int32_t, uint8_t) {}
