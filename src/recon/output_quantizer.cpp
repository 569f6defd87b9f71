#include "recon/output_quantizer.h"

#include <bit>
#include <cstring>

#include "decoder_state.h"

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

// 2^53 - 2^31: adding it puts any value of the 32-bit range into the binade
// [2^52, 2^53), whose unit in the last place is 1, so one addition rounds to
// an integer and the bit pattern minus K's pattern is that integer.
constexpr double kRoundingBase = 9007197107257344.0;

constexpr int kHistory = 16;

// The weighted sum over a history ring, in ring order m = 0..15.
double RingSum(const float* history, const float* coefs) {
  double sum = 0.0;
  for (int m = 0; m < kHistory; ++m) sum += double(history[m]) * double(coefs[m]);
  return sum;
}

}  // namespace

const float* const ShapingCoefs = kShapingCoefs.c;
const uint8_t* const AutoDitherTable = kAutoDither;

int64_t SetupOutputQuantizer(int bits, uint8_t shaping, double factor) {
  // Word lengths outside 1..32 would shift out of range.
  if (bits < 1) bits = 1;
  if (bits > 32) bits = 32;
  std::memset(State.ErrorHistory, 0, sizeof State.ErrorHistory);
  std::memset(State.DitherHistory, 0, sizeof State.DitherHistory);
  State.ActiveCoefs = shaping ? kShapingCoefs.c : kZeroCoefs;
  const int dropped = 32 - bits;
  State.QuantMask = ~uint64_t{0} << dropped;
  State.RoundingBias = (double(uint64_t{1} << dropped) - 1.0) * 0.5;
  if (factor < 0.0) {
    int index = bits - (shaping ? 8 : 11);
    if (index < 0) index = 0;
    if (index > 9) index = 9;
    factor = kAutoDither[index] * 0.01;
  }
  State.DitherAmplitude = float(factor / double(uint64_t{1} << bits));
  return int64_t{1} << bits;
}

// Two shift registers, one moving left and one moving right, each fed by the
// parity of a few of its own bits; their exclusive or is the noise.
int32_t DitherNoise() {
  uint32_t s0 = State.NoiseReg0;
  uint32_t s1 = State.NoiseReg1;
  s0 = (s0 << 1) | kParity.p[(s0 >> 25) & 0x63];
  s1 = (s1 >> 1) | (uint32_t(kParity.p[s1 & 0xF5]) << 31);
  State.NoiseReg0 = s0;
  State.NoiseReg1 = s1;
  return int32_t(s0 ^ s1);
}

// Both histories are rings written at position 15 - (n mod 16) for the
// channel's sample n, so the entry of age d sits where coefficient c[d - 1]
// lines up with ActiveCoefs[j + m], j = n mod 32. Both sums run in ring order.
int32_t QuantizeSample(double x, int channel) {
  const uint32_t n = State.QuantCount[channel]++;
  const int slotPos = int(n % 32);
  const int ringPos = 15 - int(n % 16);
  const float* coefs = State.ActiveCoefs + slotPos;
  float* ditherHistory = State.DitherHistory[channel];
  float* errorHistory = State.ErrorHistory[channel];

  const int32_t r = DitherNoise();
  const double dither = double(r) * double(State.DitherAmplitude) - RingSum(ditherHistory, coefs);
  const double feedback = RingSum(errorHistory, coefs);
  ditherHistory[ringPos] = float(dither);

  const double u = x + dither;
  const double t = ((kRoundingBase + State.RoundingBias) + u) + feedback;
  // Unsigned subtraction: a T far outside the binade must not overflow.
  const int64_t v = int64_t(std::bit_cast<uint64_t>(t) - std::bit_cast<uint64_t>(kRoundingBase));
  const int64_t q = int64_t(uint64_t(v) & State.QuantMask);
  if (q >= INT32_MIN && q <= INT32_MAX) {
    errorHistory[ringPos] = float(u - double(q));
    return int32_t(q);
  }
  std::memset(errorHistory, 0, kHistory * sizeof(float));
  return q > 0 ? INT32_MAX : INT32_MIN;
}
