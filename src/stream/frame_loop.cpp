#include "stream/frame_loop.h"

#include <time.h>

#include <cstring>

#include "decoder_state.h"
#include "frame/parse_sv4.h"
#include "frame/parse_sv7.h"
#include "frontend/console.h"
#include "output/containers.h"
#include "recon/requantize.h"
#include "recon/synthesis.h"
#include "stream/bit_reader.h"

namespace {

constexpr uint32_t kFrameSamples = kSamplesPerFrame;
// Output sample p of a frame depends on the matrixed slots back to slot
// p / 32 - 15: from sample 480 on, on the frame's own slots alone.
constexpr uint32_t kFilterReach = 15 * 32;

// Requantizes the frame data and runs both channels through the filterbank;
// the left channel first, since the shared dither generator makes the order
// visible in the output.
void ReconstructFrame(DecoderState& s, SampleFrame* block) {
  const StreamFields& st = s.Stream;
  if (st.IsStereo) {
    RequantizeBands(s, st.IsBand - 1);
    RequantizeIntensityBands(s, st.IsBand, st.MaxBand);
  } else {
    RequantizeBands(s, st.MaxBand);
  }
  SynthesisState& y = s.Synth;
  SynthesizeChannel(s, &block[0].L, &y.VOffset_L, y.V_L, y.Y_L, 0);
  SynthesizeChannel(s, &block[0].R, &y.VOffset_R, y.V_R, y.Y_R, 1);
}

// One more synthesis pass over silence brings out the samples the filter
// still holds after the last frame.
void FlushFilter(DecoderState& s, SampleFrame* block) {
  SynthesisState& y = s.Synth;
  std::memset(y.Y_L, 0, sizeof y.Y_L);
  std::memset(y.Y_R, 0, sizeof y.Y_R);
  SynthesizeChannel(s, &block[0].L, &y.VOffset_L, y.V_L, y.Y_L, 0);
  SynthesizeChannel(s, &block[0].R, &y.VOffset_R, y.V_R, y.Y_R, 1);
}

}  // namespace

uint32_t DecodeFrames(DecoderState& s, int outFd, uint8_t swapOnWrite, uint32_t frameCount,
                      uint32_t skipCount, uint32_t sampleLimit) {
  BitReader& r = s.Reader;
  SampleFrame block[kFrameSamples] = {};
  // The header reader refuses a block size of 0; one length field per frame
  // is the only meaning it could have.
  const uint32_t blockSize = s.Stream.BlockSize != 0 ? s.Stream.BlockSize : 1;
  const bool sv7 = s.Stream.StreamVersion == 7;
  // SV6 and SV7 streams close with the count of real samples in the last frame.
  const bool withLastCount = s.Stream.StreamVersion >= 6;

  uint32_t frame = 0;
  uint32_t written = 0;
  uint32_t lengthField = 0;
  time_t nextProgress = time(nullptr);
  bool lastReconstructed = false;

  for (; frame < frameCount; ++frame) {
    if (sampleLimit == 0) break;
    const int32_t idx0 = r.WordIdx;
    if (frame % blockSize == 0) lengthField = ReadBits(r, 20);
    const uint32_t pos0 = BitPosition(r);
    const bool parsed = sv7 ? ParseFrameSV7(s) : ParseFrameSV4(s);
    const bool last = frame == frameCount - 1;

    // The last frame of an SV4 or SV5 stream is never written and need not
    // match its length field; values out of range there are as harmless.
    // Anywhere else they mean a damaged frame, like a size mismatch.
    const bool checkable = withLastCount || !last;
    if (checkable && (!parsed || (frame + 1) % blockSize == 0)) {
      const uint32_t size = BitPosition(r) - pos0;
      if (!parsed || size != lengthField) {
        ConsoleMessage("\n\nzorvex: broken frame %lu/%lu (decoded size=%lu, size in stream=%lu)\n\n",
                       (unsigned long)frame, (unsigned long)frameCount, (unsigned long)size,
                       (unsigned long)lengthField);
        return written;
      }
    }

    // The frame carried the reader into the other half of the ring: the half
    // it left is free for the input that follows.
    if ((uint32_t(r.WordIdx) ^ uint32_t(idx0)) & uint32_t(kRingHalfWords)) RefillHalf(r, idx0);

    // The last frame is needed whenever the end writes from its block or from
    // the flush pass, even when the start lies beyond its first 1152 samples:
    // the flush pass must see it in the filter's history.
    bool reconstruct = skipCount <= kFrameSamples;
    if (last && withLastCount && !reconstruct) {
      uint32_t lastSamples = PeekBits32(r) >> 21;
      if (lastSamples > kFrameSamples) lastSamples = kFrameSamples;
      reconstruct = lastSamples + DecoderDelay > skipCount;
    }
    if (last && !parsed) reconstruct = false;

    if (!reconstruct) {
      if (skipCount > kFrameSamples) skipCount -= kFrameSamples;
      // Writing starts in the next frame. Its first output samples are made
      // from the last 15 slots of this one, so run this frame through the
      // filterbank (unwritten) whenever the start lies that early in the next;
      // otherwise a seek would begin with a fade-in from an empty history.
      if (!last && parsed && skipCount < kFilterReach) ReconstructFrame(s, block);
    } else {
      ReconstructFrame(s, block);
      if (!last) {
        uint32_t n = kFrameSamples - skipCount;
        if (n > sampleLimit) n = sampleLimit;
        written += WriteSampleFrames(outFd, block + skipCount, n, swapOnWrite);
        sampleLimit -= n;
        skipCount = 0;
      } else {
        // The end writes it; skipCount still counts from this block's start.
        lastReconstructed = true;
      }
    }

    if (time(nullptr) >= nextProgress) {
      const bool jumping = skipCount != 0;
      ConsoleMessage("\rFrame %-7lu%s %s (%4.1f%%)", (unsigned long)frame,
                     jumping ? FormatTime(skipCount, '-') : FormatTime(written, ' '),
                     jumping ? "jumping" : "decoded", 100.0 * double(frame) / double(frameCount));
      ++nextProgress;
    }
  }

  // A last frame that was not reconstructed holds nothing the range needs.
  if (frame == frameCount && lastReconstructed && sampleLimit != 0 && withLastCount) {
    uint32_t lastSamples = ReadBits(r, 11);
    if (lastSamples > kFrameSamples) lastSamples = kFrameSamples;
    if (lastSamples + DecoderDelay > skipCount) {
      const uint32_t remaining = lastSamples + DecoderDelay - skipCount;
      if (sampleLimit > remaining) sampleLimit = remaining;
      const uint32_t end = skipCount + sampleLimit;
      if (end <= kFrameSamples) {
        written += WriteSampleFrames(outFd, block + skipCount, sampleLimit, swapOnWrite);
      } else {
        if (skipCount < kFrameSamples) {
          written += WriteSampleFrames(outFd, block + skipCount, kFrameSamples - skipCount, swapOnWrite);
          sampleLimit = end - kFrameSamples;
          skipCount = 0;
        } else {
          skipCount -= kFrameSamples;
        }
        FlushFilter(s, block);
        written += WriteSampleFrames(outFd, block + skipCount, sampleLimit, swapOnWrite);
      }
    }
  }

  ConsoleMessage("\r%7lu Frames %s", (unsigned long)frame, FormatTime(written, ' '));
  return written;
}
