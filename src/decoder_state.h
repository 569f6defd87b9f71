// The one record the whole decoder works on.
//
// zorvex is single-threaded and strictly sequential: the command line, the
// bit reader, the frame parsers, reconstruction and output all read and write
// this process-wide record. It lives in static storage, so it is zero when the
// program starts (the few fields with another starting value say so), and it
// is never freed. Nothing in the decoder allocates on the heap.
#pragma once

#include <cstdint>

// Fixed facts of the format.
constexpr int kSubbands = 32;
constexpr int kSlotsPerFrame = 36;
constexpr int kSamplesPerFrame = kSubbands * kSlotsPerFrame;  // 1152 per channel
constexpr int kSampleRate = 44100;                            // Hz, never read from a stream
constexpr uint32_t DecoderDelay = 481;  // samples of delay through the synthesis filterbank

constexpr int kRingWords = 16384;      // 64 KiB of input
constexpr int kRingHalfWords = 8192;   // refilled 32 KiB at a time
constexpr int kHistoryFloats = 2112;   // 33 slices of 64 synthesis values

// One stereo output sample: the left, then the right 32-bit word.
struct SampleFrame {
  int32_t L;
  int32_t R;
};

// One decoding entry of a Huffman table: the codeword left-justified (first
// bit in bit 31), the value it stands for, and its length in bits.
struct HuffEntry {
  uint32_t Code;
  int8_t Value;
  uint8_t Length;
};

// Entry counts of the largest table of each family.
constexpr int kMaxSmpEntries = 63;
constexpr int kHuffIndexBytes = 2976;  // all 15 fast indexes of the SV7 set
constexpr int kSmpMultiBits = 10;      // key width of the multi-codeword tables

struct DecoderState {
  // ---- settings (command line) ----
  float Scale;           // extra gain, "--scale"
  int32_t OutputBits;    // significant bits of each output word, "--bits"
  float DitherFactor;    // negative: automatic, "--dither"
  uint8_t NoiseShaping;  // "--shape"
  uint8_t ClipPrevention;  // "--clip" / "--noclip"
  uint8_t SwapOnWrite;     // byte-reverse sample words (big-endian containers)

  // ---- bit reader ----
  uint32_t Ring[kRingWords];  // input as little-endian 32-bit words
  int32_t WordIdx;            // ring index of the word being read, -1 after a reset
  uint32_t CurWord;           // copy of Ring[WordIdx]
  uint32_t BitOffset;         // bits of CurWord consumed, from its top bit
  uint32_t PosLastIdx;        // WordIdx seen by the previous BitPosition call
  uint32_t PosWraps;          // times BitPosition saw the ring index go backwards
  uint32_t BitMask[33];       // entry n = 2^n - 1

  // ---- stream fields (header) ----
  int32_t StreamVersion;
  uint32_t BlockSize;  // frames per frame-length field
  uint32_t Bitrate;    // kbit/s from an SV4-SV6 header, 0 for SV7
  uint8_t IsStereo;    // intensity stereo in use
  uint8_t MsStereo;    // mid/side bits present

  // ---- band limits and dequantization tables ----
  int32_t MaxBand;           // highest band the frames code, 0..31
  int32_t IsBand;            // first intensity band; MaxBand + 1 without intensity stereo
  int8_t ClassBits[32];      // width of a plain SV4-SV6 class index per band
  int8_t ClassMap[32][16];   // coded SV4-SV6 class index -> quantizer class
  float ClassCoef[18];       // 32768 / (level + 0.5) per class
  float ScfTable[132];       // scale value of index n at entry n + 4 (n = -4..127), gain folded in

  // ---- frame data ----
  int8_t QClass_L[32], QClass_R[32];        // quantizer class per band
  int8_t ScfIdx_L[32][3], ScfIdx_R[32][3];  // scale-factor index per band and 12-slot group
  int8_t ScfPat_L[32], ScfPat_R[32];        // scale-factor pattern of this frame
  uint8_t MsBand[32];                       // band coded as mid (left) and side (right)
  int32_t QSmp_L[32][36], QSmp_R[32][36];   // quantized samples per band, time order

  // ---- subband matrices and synthesis ----
  float Y_L[36][32], Y_R[36][32];  // [slot][band], 16-bit scale
  float V_L[kHistoryFloats], V_R[kHistoryFloats];
  int32_t VOffset_L, VOffset_R;    // offset of the newest 64-float slice

  // ---- output quantizer ----
  uint64_t QuantMask;        // clears the low (32 - bits) bits
  double RoundingBias;       // (2^(32 - bits) - 1) / 2
  float DitherAmplitude;     // dither factor / 2^bits
  const float* ActiveCoefs;  // shaping coefficients (three copies) or the zero set
  float ErrorHistory[2][16];
  float DitherHistory[2][16];
  uint32_t QuantCount[2];    // samples quantized per channel; places the history rings
  uint32_t NoiseReg0 = 1;    // dither generator registers, 1 at program start
  uint32_t NoiseReg1 = 1;

  // ---- Huffman decoding tables (built once at start-up) ----
  HuffEntry Sv7ClassDiff[10];
  HuffEntry Sv7ScfPat[4];
  HuffEntry Sv7ScfDiff[16];
  HuffEntry Sv7Smp[8][2][kMaxSmpEntries];  // [class 1..7][table set]
  HuffEntry Sv46ClassIdx16[16];
  HuffEntry Sv46ClassIdx8[8];
  HuffEntry Sv46ClassIdx4[4];
  HuffEntry Sv46ScfPat[8];
  HuffEntry Sv46ScfDiff[13];
  HuffEntry Sv46Smp[8][kMaxSmpEntries];  // [class 1..7]
  // Fast indexes of the SV7 set, carved out of one pool.
  uint8_t HuffIndexPool[kHuffIndexBytes];
  // Beside every index slot, the entry it decodes to outright: value byte << 8
  // | length, or 0 where the slot holds longer codes and needs the search.
  uint16_t HuffDirectPool[kHuffIndexBytes];
  // Classes 1 to 5, both sets: the samples of the whole codewords that the
  // next kSmpMultiBits bits begin with, at most six: sample i in byte 2 + i,
  // the sample count in bits 8..11, the codewords' total length in bits 0..5.
  uint64_t Sv7SmpMulti[5][2][1 << kSmpMultiBits];
  // The class difference and scale-factor pattern codes outright from their
  // longest code's width of bits (9 and 3): value byte << 8 | length.
  uint16_t Sv7ClassDiffDirect[1 << 9];
  uint16_t Sv7ScfPatDirect[1 << 3];
  const uint8_t* Sv7ScfDiffIndex;
  const uint8_t* Sv7SmpIndex[8][2];
  uint8_t Sv7SmpIndexBits[8][2];  // k of each sample table's index
};

extern DecoderState State;
