// SPDX-License-Identifier: BSD-3-Clause
// Bit output in the stream's order: a sequence of 32-bit words, each filled
// from its most significant bit down and stored little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/huffman_codes.h"

namespace zrq {

// The format's code lists, shared with the decoder.
using zorvex::HuffCodeList;
using zorvex::HuffSource;

class BitWriter {
 public:
  // Appends the low n bits of value (n = 0..32), most significant first.
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    const uint64_t mask = (n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
    // accBits_ < 32 and n <= 32 keep the accumulator within 64 bits.
    acc_ = (acc_ << n) | (uint64_t(value) & mask);
    accBits_ += n;
    if (accBits_ >= 32) {
      accBits_ -= 32;
      words_.push_back(uint32_t(acc_ >> accBits_));
      acc_ &= (1ull << accBits_) - 1;
    }
  }

  // Appends the codeword of value from a code list in value order.
  void PutCode(const HuffCodeList& list, int value) {
    const HuffSource& code = list.Codes[value - list.First];
    Put(code.Code, code.Length);
  }

  void Append(const BitWriter& other) {
    for (uint32_t w : other.words_) Put(w, 32);
    Put(uint32_t(other.acc_), other.accBits_);
  }

  // Zero bits up to the next word boundary.
  void PadToWord() {
    if (accBits_ > 0) Put(0, 32 - accBits_);
  }

  uint64_t BitCount() const { return uint64_t(words_.size()) * 32 + uint64_t(accBits_); }

  // The bytes of the complete words (a partial last word is padded with zeros).
  std::string Bytes() const {
    std::string out;
    out.reserve(words_.size() * 4 + 4);
    auto putWord = [&out](uint32_t w) {
      for (int i = 0; i < 4; ++i) out.push_back(char((w >> (8 * i)) & 0xFF));
    };
    for (uint32_t w : words_) putWord(w);
    if (accBits_ > 0) putWord(uint32_t(acc_ << (32 - accBits_)));
    return out;
  }

  // The bits as '0'/'1' characters, first bit first.
  std::string BitString() const {
    std::string out;
    out.reserve(size_t(BitCount()));
    for (uint32_t w : words_)
      for (int i = 31; i >= 0; --i) out.push_back(((w >> i) & 1) ? '1' : '0');
    for (int i = accBits_ - 1; i >= 0; --i) out.push_back(((acc_ >> i) & 1) ? '1' : '0');
    return out;
  }

 private:
  std::vector<uint32_t> words_;
  uint64_t acc_ = 0;  // bits not yet forming a whole word, right-aligned
  int accBits_ = 0;
};

}  // namespace zrq
