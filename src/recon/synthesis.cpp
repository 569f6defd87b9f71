#include "recon/synthesis.h"

#include <cstring>

#include "recon/output_quantizer.h"

namespace {

constexpr int kSliceFloats = 64;
constexpr int kTapsPerSample = 16;
// Offset of the newest slice right after a copy: the last of the 18 slices
// that fit above the 15 older ones moved to the top of the buffer.
constexpr int kTopOffset = 1088;
constexpr int kCopyFloats = 960;  // the 15 newest slices
constexpr int kCopyTarget = 1152;

// Lee's even/odd split of an N-point DCT-II, X[i] = sum_k x[k] cos((2k+1) i pi / 2N):
// the even outputs are the N/2-point transform of x[k] + x[N-1-k], the odd ones
// are B[i] + B[i+1] where B is the N/2-point transform of
// (x[k] - x[N-1-k]) / (2 cos((2k+1) pi / 2N)). These are the divisors, as
// float constants, for N = 32, 16, 8, 4, 2.
constexpr float kLee32[16] = {0.50060302f, 0.505470932f, 0.515447319f, 0.531042576f,
                              0.553103924f, 0.582934976f, 0.622504115f, 0.674808323f,
                              0.744536281f, 0.839349627f, 0.972568214f, 1.16943991f,
                              1.4841646f,   2.05778098f,  3.40760851f,  10.1900082f};
constexpr float kLee16[8] = {0.502419293f, 0.522498608f, 0.566944063f, 0.646821797f,
                             0.788154602f, 1.06067765f,  1.72244716f,  5.10114861f};
constexpr float kLee8[4] = {0.509795606f, 0.601344883f, 0.899976194f, 2.56291556f};
constexpr float kLee4[2] = {0.541196108f, 1.30656302f};
constexpr float kLee2[1] = {0.707106769f};

template <int N>
constexpr const float* LeeFactors() {
  if constexpr (N == 32) return kLee32;
  if constexpr (N == 16) return kLee16;
  if constexpr (N == 8) return kLee8;
  if constexpr (N == 4) return kLee4;
  if constexpr (N == 2) return kLee2;
}

// All intermediate values are floats.
template <int N>
void LeeDct(const float* x, float* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int H = N / 2;
    const float* factor = LeeFactors<N>();
    float sums[H], diffs[H], even[H], odd[H];
    for (int k = 0; k < H; ++k) {
      sums[k] = x[k] + x[N - 1 - k];
      diffs[k] = (x[k] - x[N - 1 - k]) * factor[k];
    }
    LeeDct<H>(sums, even);
    LeeDct<H>(diffs, odd);
    for (int i = 0; i < H - 1; ++i) {
      out[2 * i] = even[i];
      out[2 * i + 1] = odd[i] + odd[i + 1];
    }
    out[N - 2] = even[H - 1];
    out[N - 1] = odd[H - 1];
  }
}

}  // namespace

// The slice entry n is cos((16 + n)(2k + 1) pi / 64) against the row, which is
// the DCT-II output 16 + n for n = 0..15 and, since cos((2k + 1)(64 - i) pi / 64)
// = -cos((2k + 1) i pi / 64), minus output 48 - n for n = 33..48. The rest
// follows by symmetry; entry 16 has all-zero coefficients and is left alone.
void Dct32(const float* row, float* slice) {
  float x[32];
  LeeDct<32>(row, x);
  for (int n = 0; n < 16; ++n) slice[n] = x[16 + n];
  for (int n = 33; n <= 48; ++n) slice[n] = -x[48 - n];
  for (int n = 0; n < 16; ++n) slice[32 - n] = -slice[n];
  for (int n = 33; n < 48; ++n) slice[96 - n] = slice[n];
}

// Slices sit newest first at increasing offsets. Instead of shifting the
// history every slot, the newest slice moves down by 64 floats; when it would
// leave the buffer, the 15 newest slices are copied to the top and the next
// slice goes right below them.
//
// The windowed sum of output sample j walks row j of the window in tap order
// i = 0..15 (tap 2t reads slice t at j, tap 2t + 1 slice t at 96 + j), adding
// each double product to the running double sum. Faster paths must keep that
// order to give the same words.
void SynthesizeChannel(int32_t* out, int32_t* vOffset, float* v, const float (*y)[32], int channel) {
  for (int s = 0; s < 36; ++s) {
    const int advanced = *vOffset - kSliceFloats;
    if (advanced >= 0) {
      *vOffset = advanced;
    } else {
      std::memcpy(v + kCopyTarget, v, kCopyFloats * sizeof(float));
      *vOffset = kTopOffset;
    }
    float* newest = v + *vOffset;
    Dct32(y[s], newest);
    for (int j = 0; j < 32; ++j) {
      const float* taps = SynthesisWindow + kTapsPerSample * j;
      double sum = double(newest[j]) * double(taps[0]);
      sum += double(newest[96 + j]) * double(taps[1]);
      for (int t = 1; t < 8; ++t) {
        sum += double(newest[128 * t + j]) * double(taps[2 * t]);
        sum += double(newest[128 * t + 96 + j]) * double(taps[2 * t + 1]);
      }
      out[2 * (32 * s + j)] = QuantizeSample(sum * 65536.0, channel);
    }
  }
}
