// Codeword lists of the stream format: every Huffman code of the SV7 and
// SV4-SV6 frame syntax, in value order (entry i codes the value First + i).
// The decoder builds its decoding tables from them and the test encoder
// writes with them.
#pragma once

#include <cstdint>

struct HuffSource {
  uint16_t Code;   // the codeword, right-aligned
  uint8_t Length;  // its length in bits
};

// A code list together with the value of its first entry.
struct HuffCodeList {
  const HuffSource* Codes;
  int Count;
  int First;
};

extern const HuffSource Sv7ClassDiffCodes[10];  // Sv7ClassDiff, values -5 to 4
extern const HuffSource Sv7ScfPatCodes[4];  // Sv7ScfPat, values 0 to 3
extern const HuffSource Sv7ScfDiffCodes[16];  // Sv7ScfDiff, values -7 to 8
extern const HuffSource Sv7SmpCodes_1_0[27];  // Sv7Smp[1][0], values 0 to 26
extern const HuffSource Sv7SmpCodes_1_1[27];  // Sv7Smp[1][1], values 0 to 26
extern const HuffSource Sv7SmpCodes_2_0[25];  // Sv7Smp[2][0], values 0 to 24
extern const HuffSource Sv7SmpCodes_2_1[25];  // Sv7Smp[2][1], values 0 to 24
extern const HuffSource Sv7SmpCodes_3_0[7];  // Sv7Smp[3][0], values -3 to 3
extern const HuffSource Sv7SmpCodes_3_1[7];  // Sv7Smp[3][1], values -3 to 3
extern const HuffSource Sv7SmpCodes_4_0[9];  // Sv7Smp[4][0], values -4 to 4
extern const HuffSource Sv7SmpCodes_4_1[9];  // Sv7Smp[4][1], values -4 to 4
extern const HuffSource Sv7SmpCodes_5_0[15];  // Sv7Smp[5][0], values -7 to 7
extern const HuffSource Sv7SmpCodes_5_1[15];  // Sv7Smp[5][1], values -7 to 7
extern const HuffSource Sv7SmpCodes_6_0[31];  // Sv7Smp[6][0], values -15 to 15
extern const HuffSource Sv7SmpCodes_6_1[31];  // Sv7Smp[6][1], values -15 to 15
extern const HuffSource Sv7SmpCodes_7_0[63];  // Sv7Smp[7][0], values -31 to 31
extern const HuffSource Sv7SmpCodes_7_1[63];  // Sv7Smp[7][1], values -31 to 31
extern const HuffSource Sv46ClassIdx16Codes[16];  // Sv46ClassIdx16, values 0 to 15
extern const HuffSource Sv46ClassIdx8Codes[8];  // Sv46ClassIdx8, values 0 to 7
extern const HuffSource Sv46ClassIdx4Codes[4];  // Sv46ClassIdx4, values 0 to 3
extern const HuffSource Sv46ScfPatCodes[8];  // Sv46ScfPat, values 0 to 7
extern const HuffSource Sv46ScfDiffCodes[13];  // Sv46ScfDiff, values -6 to 6
extern const HuffSource Sv46SmpCodes_1[3];  // Sv46Smp[1], values -1 to 1
extern const HuffSource Sv46SmpCodes_2[5];  // Sv46Smp[2], values -2 to 2
extern const HuffSource Sv46SmpCodes_3[7];  // Sv46Smp[3], values -3 to 3
extern const HuffSource Sv46SmpCodes_4[9];  // Sv46Smp[4], values -4 to 4
extern const HuffSource Sv46SmpCodes_5[15];  // Sv46Smp[5], values -7 to 7
extern const HuffSource Sv46SmpCodes_6[31];  // Sv46Smp[6], values -15 to 15
extern const HuffSource Sv46SmpCodes_7[63];  // Sv46Smp[7], values -31 to 31

// The lists by name, with their value offsets.
inline constexpr HuffCodeList Sv7ClassDiffList = {Sv7ClassDiffCodes, 10, -5};
inline constexpr HuffCodeList Sv7ScfPatList = {Sv7ScfPatCodes, 4, 0};
inline constexpr HuffCodeList Sv7ScfDiffList = {Sv7ScfDiffCodes, 16, -7};
// [class][table set]; class 0 has no table.
inline constexpr HuffCodeList Sv7SmpList[8][2] = {
    {{nullptr, 0, 0}, {nullptr, 0, 0}},
    {{Sv7SmpCodes_1_0, 27, 0}, {Sv7SmpCodes_1_1, 27, 0}},
    {{Sv7SmpCodes_2_0, 25, 0}, {Sv7SmpCodes_2_1, 25, 0}},
    {{Sv7SmpCodes_3_0, 7, -3}, {Sv7SmpCodes_3_1, 7, -3}},
    {{Sv7SmpCodes_4_0, 9, -4}, {Sv7SmpCodes_4_1, 9, -4}},
    {{Sv7SmpCodes_5_0, 15, -7}, {Sv7SmpCodes_5_1, 15, -7}},
    {{Sv7SmpCodes_6_0, 31, -15}, {Sv7SmpCodes_6_1, 31, -15}},
    {{Sv7SmpCodes_7_0, 63, -31}, {Sv7SmpCodes_7_1, 63, -31}}};
inline constexpr HuffCodeList Sv46ClassIdx16List = {Sv46ClassIdx16Codes, 16, 0};
inline constexpr HuffCodeList Sv46ClassIdx8List = {Sv46ClassIdx8Codes, 8, 0};
inline constexpr HuffCodeList Sv46ClassIdx4List = {Sv46ClassIdx4Codes, 4, 0};
inline constexpr HuffCodeList Sv46ScfPatList = {Sv46ScfPatCodes, 8, 0};
inline constexpr HuffCodeList Sv46ScfDiffList = {Sv46ScfDiffCodes, 13, -6};
// [class]; class 0 has no table.
inline constexpr HuffCodeList Sv46SmpList[8] = {
    {nullptr, 0, 0},
    {Sv46SmpCodes_1, 3, -1},
    {Sv46SmpCodes_2, 5, -2},
    {Sv46SmpCodes_3, 7, -3},
    {Sv46SmpCodes_4, 9, -4},
    {Sv46SmpCodes_5, 15, -7},
    {Sv46SmpCodes_6, 31, -15},
    {Sv46SmpCodes_7, 63, -31}};
