// SPDX-License-Identifier: BSD-3-Clause
#include "recon/output_quantizer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zorvex {

namespace {

// The error-feedback filter c[0..15], three times in a row: at sample
// position j of a slot the 16 coefficients for the ring order start at j.
constexpr float kShapingRow[16] = {2.89072132f,    2.68932819f,   0.210833594f,  -0.983850718f,
                                   -1.11047828f,   -2.18954086f,  -2.36498022f,  -0.954841316f,
                                   -0.239240572f,  -0.138652354f, 0.435878426f,  0.659032583f,
                                   0.24361816f,    -0.00235974952f, 0.0184416659f, 0.0172294602f};

constexpr auto MakeShapingCoefs() {
  struct Coefs {
    float c[48];
  } coefs{};
  for (int i = 0; i < 48; ++i) coefs.c[i] = kShapingRow[i % 16];
  return coefs;
}
constexpr auto kShapingCoefs = MakeShapingCoefs();
constexpr float kZeroCoefs[48] = {};

// Automatic dither factor in hundredths, by word length: index bits - 11
// without shaping, bits - 8 with it (shaping moves the noise out of the band
// where it is heard, so less dither suffices at the same length).
constexpr uint8_t kAutoDither[10] = {130, 130, 125, 120, 115, 110, 105, 95, 0, 0};

constexpr auto MakeParityTable() {
  struct Table {
    uint8_t p[256];
  } table{};
  for (int i = 0; i < 256; ++i) table.p[i] = uint8_t(std::popcount(unsigned(i)) & 1);
  return table;
}
constexpr auto kParity = MakeParityTable();

// One step of each noise register: s0 moves left and takes in the parity of
// its bits 25, 26, 30 and 31; s1 moves right and takes in that of its bits
// 0, 2, 4, 5, 6 and 7.
constexpr uint32_t StepLeftRegister(uint32_t s0) { return (s0 << 1) | kParity.p[(s0 >> 25) & 0x63]; }
constexpr uint32_t StepRightRegister(uint32_t s1) {
  return (s1 >> 1) | (uint32_t(kParity.p[s1 & 0xF5]) << 31);
}

// Both registers step by maps that are linear over GF(2) (shifts and a parity
// of some bits), so a run of kJumpSteps steps is a fixed 32 x 32 bit matrix,
// and the register after the run is the exclusive or of the matrix's images
// of its four bytes. The images come from stepping each single-bit register;
// a table per byte holds the exclusive ors for all 256 values of that byte.
constexpr int kJumpSteps = 32 * 35;  // what the synthesis skips per channel call

struct JumpTables {
  uint32_t left[4][256];
  uint32_t right[4][256];
};

constexpr JumpTables MakeJumpTables() {
  JumpTables t{};
  uint32_t left[32] = {};
  uint32_t right[32] = {};
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t s0 = uint32_t{1} << bit;
    uint32_t s1 = s0;
    for (int i = 0; i < kJumpSteps; ++i) {
      s0 = StepLeftRegister(s0);
      s1 = StepRightRegister(s1);
    }
    left[bit] = s0;
    right[bit] = s1;
  }
  for (int byte = 0; byte < 4; ++byte) {
    for (int v = 0; v < 256; ++v) {
      for (int bit = 0; bit < 8; ++bit) {
        if (v >> bit & 1) {
          t.left[byte][v] ^= left[8 * byte + bit];
          t.right[byte][v] ^= right[8 * byte + bit];
        }
      }
    }
  }
  return t;
}
constexpr JumpTables kJump = MakeJumpTables();

uint32_t Jump(const uint32_t (*table)[256], uint32_t s) {
  return table[0][s & 0xFFu] ^ table[1][s >> 8 & 0xFFu] ^ table[2][s >> 16 & 0xFFu] ^ table[3][s >> 24];
}

constexpr double kRoundingBase = kQuantRoundingBase;

constexpr int kHistory = 16;

// The weighted sum over a history ring, in ring order m = 0..15.
double RingSum(const float* history, const float* coefs) {
  double sum = 0.0;
  for (int m = 0; m < kHistory; ++m) sum += double(history[m]) * double(coefs[m]);
  return sum;
}

}  // namespace

const float* const ShapingCoefs = kShapingCoefs.c;

void SetupOutputQuantizer(QuantizerState& q, int bits, uint8_t shaping, double factor) {
  // Word lengths outside 1..32 would shift out of range.
  if (bits < 1) bits = 1;
  if (bits > 32) bits = 32;
  std::memset(q.ErrorHistory, 0, sizeof q.ErrorHistory);
  std::memset(q.DitherHistory, 0, sizeof q.DitherHistory);
  q.ActiveCoefs = shaping ? kShapingCoefs.c : kZeroCoefs;
  const int dropped = 32 - bits;
  q.QuantMask = ~uint64_t{0} << dropped;
  q.RoundingBias = (double(uint64_t{1} << dropped) - 1.0) * 0.5;
  if (factor < 0.0) {
    int index = bits - (shaping ? 8 : 11);
    if (index < 0) index = 0;
    if (index > 9) index = 9;
    factor = kAutoDither[index] * 0.01;
  }
  q.DitherAmplitude = float(factor / double(uint64_t{1} << bits));
}

void RestartOutputQuantizer(QuantizerState& q) {
  std::memset(q.ErrorHistory, 0, sizeof q.ErrorHistory);
  std::memset(q.DitherHistory, 0, sizeof q.DitherHistory);
  q.QuantCount[0] = q.QuantCount[1] = 0;
  q.NoiseReg0 = q.NoiseReg1 = 1;
}

// Two shift registers, one moving left and one moving right, each fed by the
// parity of a few of its own bits; their exclusive or is the noise.
int32_t DitherNoise(QuantizerState& q) {
  const uint32_t s0 = StepLeftRegister(q.NoiseReg0);
  const uint32_t s1 = StepRightRegister(q.NoiseReg1);
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
  return int32_t(s0 ^ s1);
}

// Sixteen steps at a time (see NoiseBlock), the rest one by one.
void FillDitherNoise(QuantizerState& q, int32_t* r, int n) {
  uint32_t s0 = q.NoiseReg0;
  uint32_t s1 = q.NoiseReg1;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const NoiseBlock block = NextNoiseBlock(s0, s1);
#pragma GCC unroll 16
    for (int j = 1; j <= 16; ++j) r[i + j - 1] = NoiseBlockValue(block, j);
    s0 = LeftAfterBlock(block);
    s1 = RightAfterBlock(block);
  }
  for (; i < n; ++i) {
    s0 = StepLeftRegister(s0);
    s1 = StepRightRegister(s1);
    r[i] = int32_t(s0 ^ s1);
  }
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
}

void SkipDitherNoise(QuantizerState& q, int n) {
  uint32_t s0 = q.NoiseReg0;
  uint32_t s1 = q.NoiseReg1;
  for (; n >= kJumpSteps; n -= kJumpSteps) {
    s0 = Jump(kJump.left, s0);
    s1 = Jump(kJump.right, s1);
  }
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const NoiseBlock block = NextNoiseBlock(s0, s1);
    s0 = LeftAfterBlock(block);
    s1 = RightAfterBlock(block);
  }
  q.NoiseReg0 = s0;
  q.NoiseReg1 = s1;
  int32_t rest[16];
  if (i < n) FillDitherNoise(q, rest, n - i);
}

// Why +0 may stand in for the sums: each is 0.0 plus sixteen products
// history[m] * coefs[m]. With every coefficient +0 or -0 and every history
// entry finite, each product is +0 or -0, and in round-to-nearest 0.0 + (+-0)
// is +0, so the sum is +0 whatever the histories hold. An infinite or NaN
// entry would make its product NaN, so the histories must be finite, and must
// stay so: error entries are stored only when the word is in range, where
// U - q is small; a dither entry is the float of r * DitherAmplitude - 0 with
// |r| <= 2^31, finite whenever 2^31 * DitherAmplitude is finite as a float
// (rounding is monotonic).
bool ShapingSumsVanish(const QuantizerState& s, int channel) {
  // The zero set needs no look; any other set is checked entry by entry.
  if (s.ActiveCoefs != kZeroCoefs)
    for (int i = 0; i < 48; ++i)
      if (s.ActiveCoefs[i] != 0.0f) return false;
  if (!std::isfinite(float(2147483648.0 * double(s.DitherAmplitude)))) return false;
  // A float is finite unless its exponent bits are all set; all 32 entries
  // at once, with no branch.
  uint32_t infinite = 0;
  for (int i = 0; i < kHistory; ++i) {
    const uint32_t e = std::bit_cast<uint32_t>(s.ErrorHistory[channel][i]) & 0x7F800000u;
    const uint32_t d = std::bit_cast<uint32_t>(s.DitherHistory[channel][i]) & 0x7F800000u;
    infinite |= uint32_t(e == 0x7F800000u) | uint32_t(d == 0x7F800000u);
  }
  return infinite == 0;
}

// Both histories are rings written at position 15 - (n mod 16) for the
// channel's sample n, so the entry of age d sits where coefficient c[d - 1]
// lines up with ActiveCoefs[j + m], j = n mod 32. Both sums run in ring order.
int32_t QuantizeSample(QuantizerState& q, double x, int channel) {
  const int32_t r = DitherNoise(q);
  return QuantizeSampleWith(q, x, channel, r);
}

namespace {

// Shaped: the sums over the histories are formed; otherwise they are known
// to be +0 and left out.
template <bool Shaped>
ZORVEX_INLINE int32_t QuantizeOne(QuantizerState& q, double x, int channel, int32_t r) {
  const uint32_t n = q.QuantCount[channel]++;
  const int slotPos = int(n % 32);
  const int ringPos = 15 - int(n % 16);
  const float* coefs = q.ActiveCoefs + slotPos;
  float* ditherHistory = q.DitherHistory[channel];
  float* errorHistory = q.ErrorHistory[channel];

  const double dither = double(r) * double(q.DitherAmplitude) - (Shaped ? RingSum(ditherHistory, coefs) : 0.0);
  const double feedback = Shaped ? RingSum(errorHistory, coefs) : 0.0;
  ditherHistory[ringPos] = float(dither);

  const double u = x + dither;
  const double t = ((kRoundingBase + q.RoundingBias) + u) + feedback;
  // Unsigned subtraction: a T far outside the binade must not overflow.
  const int64_t v = int64_t(std::bit_cast<uint64_t>(t) - std::bit_cast<uint64_t>(kRoundingBase));
  const int64_t word = int64_t(uint64_t(v) & q.QuantMask);
  if (word >= INT32_MIN && word <= INT32_MAX) {
    errorHistory[ringPos] = float(u - double(word));
    return int32_t(word);
  }
  std::memset(errorHistory, 0, kHistory * sizeof(float));
  NoteClippedWord(q, channel, n);
  return word > 0 ? INT32_MAX : INT32_MIN;
}

}  // namespace

int32_t QuantizeSampleWith(QuantizerState& q, double x, int channel, int32_t r) {
  return QuantizeOne<true>(q, x, channel, r);
}

int32_t QuantizeSampleUnshaped(QuantizerState& q, double x, int channel, int32_t r) {
  return QuantizeOne<false>(q, x, channel, r);
}

}  // namespace zorvex
