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
void ReconstructFrame(SampleFrame* block) {
  DecoderState& s = State;
  if (s.IsStereo) {
    RequantizeBands(s.IsBand - 1);
    RequantizeIntensityBands(s.IsBand, s.MaxBand);
  } else {
    RequantizeBands(s.MaxBand);
  }
  SynthesizeChannel(&block[0].L, &s.VOffset_L, s.V_L, s.Y_L, 0);
  SynthesizeChannel(&block[0].R, &s.VOffset_R, s.V_R, s.Y_R, 1);
}

// One more synthesis pass over silence brings out the samples the filter
// still holds after the last frame.
void FlushFilter(SampleFrame* block) {
  DecoderState& s = State;
  std::memset(s.Y_L, 0, sizeof s.Y_L);
  std::memset(s.Y_R, 0, sizeof s.Y_R);
  SynthesizeChannel(&block[0].L, &s.VOffset_L, s.V_L, s.Y_L, 0);
  SynthesizeChannel(&block[0].R, &s.VOffset_R, s.V_R, s.Y_R, 1);
}

// SV6 and SV7 streams close with the count of real samples in the last frame.
bool HasLastFrameCount() { return State.StreamVersion >= 6; }

}  // namespace

uint32_t DecodeFrames(int outFd, int inFd, uint32_t frameCount, uint32_t skipCount,
                      uint32_t sampleLimit) {
  DecoderState& s = State;
  SampleFrame block[kFrameSamples] = {};
  // The header reader refuses a block size of 0; one length field per frame
  // is the only meaning it could have.
  const uint32_t blockSize = s.BlockSize != 0 ? s.BlockSize : 1;
  const bool sv7 = s.StreamVersion == 7;
  const bool withLastCount = HasLastFrameCount();

  uint32_t frame = 0;
  uint32_t written = 0;
  uint32_t lengthField = 0;
  time_t nextProgress = time(nullptr);
  bool lastReconstructed = false;

  for (; frame < frameCount; ++frame) {
    if (sampleLimit == 0) break;
    const int32_t idx0 = s.WordIdx;
    if (frame % blockSize == 0) lengthField = ReadBits(20);
    const uint32_t pos0 = BitPosition();
    const bool parsed = sv7 ? ParseFrameSV7() : ParseFrameSV4();
    const bool last = frame == frameCount - 1;

    // The last frame of an SV4 or SV5 stream is never written and need not
    // match its length field; values out of range there are as harmless.
    // Anywhere else they mean a damaged frame, like a size mismatch.
    const bool checkable = withLastCount || !last;
    if (checkable && (!parsed || (frame + 1) % blockSize == 0)) {
      const uint32_t size = BitPosition() - pos0;
      if (!parsed || size != lengthField) {
        ConsoleMessage("\n\nzorvex: broken frame %lu/%lu (decoded size=%lu, size in stream=%lu)\n\n",
                       (unsigned long)frame, (unsigned long)frameCount, (unsigned long)size,
                       (unsigned long)lengthField);
        return written;
      }
    }

    // The frame carried the reader into the other half of the ring: the half
    // it left is free for the input that follows.
    if ((uint32_t(s.WordIdx) ^ uint32_t(idx0)) & uint32_t(kRingHalfWords)) RefillHalf(inFd, idx0);

    // The last frame is needed whenever the end writes from its block or from
    // the flush pass, even when the start lies beyond its first 1152 samples:
    // the flush pass must see it in the filter's history.
    bool reconstruct = skipCount <= kFrameSamples;
    if (last && withLastCount && !reconstruct) {
      uint32_t lastSamples = PeekBits32() >> 21;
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
      if (!last && parsed && skipCount < kFilterReach) ReconstructFrame(block);
    } else {
      ReconstructFrame(block);
      if (!last) {
        uint32_t n = kFrameSamples - skipCount;
        if (n > sampleLimit) n = sampleLimit;
        written += WriteSampleFrames(outFd, block + skipCount, n);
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
    uint32_t lastSamples = ReadBits(11);
    if (lastSamples > kFrameSamples) lastSamples = kFrameSamples;
    if (lastSamples + DecoderDelay > skipCount) {
      const uint32_t remaining = lastSamples + DecoderDelay - skipCount;
      if (sampleLimit > remaining) sampleLimit = remaining;
      const uint32_t end = skipCount + sampleLimit;
      if (end <= kFrameSamples) {
        written += WriteSampleFrames(outFd, block + skipCount, sampleLimit);
      } else {
        if (skipCount < kFrameSamples) {
          written += WriteSampleFrames(outFd, block + skipCount, kFrameSamples - skipCount);
          sampleLimit = end - kFrameSamples;
          skipCount = 0;
        } else {
          skipCount -= kFrameSamples;
        }
        FlushFilter(block);
        written += WriteSampleFrames(outFd, block + skipCount, sampleLimit);
      }
    }
  }

  ConsoleMessage("\r%7lu Frames %s", (unsigned long)frame, FormatTime(written, ' '));
  return written;
}
