#include "recon/synthesis.h"

#include <cstring>
#include <initializer_list>

#include "recon/lee_dct.h"
#include "recon/output_quantizer.h"
#include "recon/synthesis_paths.h"

namespace {

constexpr int kSliceFloats = 64;
constexpr int kTapsPerSample = 16;
// Offset of the newest slice right after a copy: the last of the 18 slices
// that fit above the 15 older ones moved to the top of the buffer.
constexpr int kTopOffset = 1088;
constexpr int kCopyFloats = 960;  // the 15 newest slices
constexpr int kCopyTarget = 1152;

// Slices sit newest first at increasing offsets. Instead of shifting the
// history every slot, the newest slice moves down by 64 floats; when it would
// leave the buffer, the 15 newest slices are copied to the top and the next
// slice goes right below them.
//
// The windowed sum of output sample j walks row j of the window in tap order
// i = 0..15 (tap 2t reads slice t at j, tap 2t + 1 slice t at 96 + j), adding
// each double product to the running double sum. The vector paths keep that
// order to give the same words.
void SynthesizeChannelPlain(QuantizerState& q, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                            int channel) {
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
      out[2 * (32 * s + j)] = QuantizeSample(q, sum * 65536.0, channel);
    }
  }
}

using SynthesisBody = void (*)(QuantizerState&, int32_t*, int32_t*, float*, const float (*)[32], int);

SynthesisBody BodyOf(SynthesisPath path) {
  switch (path) {
#if ZORVEX_X86_VARIANTS
    case SynthesisPath::Avx2: return SynthesizeChannelAvx2;
    case SynthesisPath::Avx2Fma: return SynthesizeChannelAvx2Fma;
    case SynthesisPath::Sse2: return SynthesizeChannelSse2;
#endif
    default: return SynthesizeChannelPlain;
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

// The vector paths exist only in builds for x86 with them; elsewhere the
// plain path is the only one.
bool SynthesisPathRuns(SynthesisPath path) {
  switch (path) {
    case SynthesisPath::Plain: return true;
#if ZORVEX_X86_VARIANTS
    case SynthesisPath::Avx2: return __builtin_cpu_supports("avx2");
    case SynthesisPath::Avx2Fma: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SynthesisPath::Sse2: return __builtin_cpu_supports("sse2");
#endif
    default: return false;
  }
}

SynthesisPath BestSynthesisPath() {
  for (SynthesisPath path : {SynthesisPath::Avx2Fma, SynthesisPath::Avx2, SynthesisPath::Sse2})
    if (SynthesisPathRuns(path)) return path;
  return SynthesisPath::Plain;
}

void SynthesizeChannel(DecoderState& s, int32_t* out, int32_t* vOffset, float* v, const float (*y)[32],
                       int channel) {
  BodyOf(s.Path)(s.Quant, out, vOffset, v, y, channel);
}
