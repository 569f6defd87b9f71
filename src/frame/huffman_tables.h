// Huffman decoding tables, built once at start-up from the code lists, and
// the three ways of decoding a codeword against the upcoming bits.
#pragma once

#include <cstdint>

#include "decoder_state.h"
#include "frame/huffman_codes.h"

void LoadHuffTable(HuffEntry* table, const HuffSource* source, int n);
void PrepareHuffTable(HuffEntry* table, int n, int first);
void BuildHuffIndex(uint8_t* index, int size, const HuffEntry* table, int n);

void BuildHuffTablesSV4();
void BuildHuffTablesSV7();

int32_t HuffDecodeLinear(const HuffEntry* table);
int32_t HuffDecodeIndexed(const HuffEntry* table, const uint8_t* index, int k);
int32_t HuffDecodeIndexedScan(const HuffEntry* table, const uint8_t* index, int k);
