#include "frame/huffman_tables.h"
// placeholder until implemented
void LoadHuffTable(HuffEntry*, const HuffSource*, int) {}
void PrepareHuffTable(HuffEntry*, int, int) {}
void BuildHuffIndex(uint8_t*, int, const HuffEntry*, int) {}
void BuildHuffTablesSV4() {}
void BuildHuffTablesSV7() {}
int32_t HuffDecodeLinear(const HuffEntry*) { return 0; }
int32_t HuffDecodeIndexed(const HuffEntry*, const uint8_t*, int) { return 0; }
int32_t HuffDecodeIndexedScan(const HuffEntry*, const uint8_t*, int) { return 0; }
