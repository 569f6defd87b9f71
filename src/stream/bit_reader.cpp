// SPDX-License-Identifier: BSD-3-Clause
#include "stream/bit_reader.h"

#include <cstring>

namespace zorvex {

uint32_t ReadBytes(const InputSource& source, void* dest, uint32_t n, bool* failed, bool* pending) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t got = 0;
  while (got < n) {
    const long r = source.Read(source.User, out + got, n - got);
    if (r == kReadPending && pending) {
      *pending = true;
      break;
    }
    if (r < 0 && failed) *failed = true;
    // A source that claims more than it was asked for is taken at its word
    // only as far as the buffer goes.
    if (r <= 0 || uint64_t(r) > n - got) break;
    got += uint32_t(r);
  }
  return got;
}

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
void ToHostOrder(uint32_t* words, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) words[i] = __builtin_bswap32(words[i]);
}
#else
void ToHostOrder(uint32_t*, uint32_t) {}
#endif

// Fills nwords words of dest and returns the bytes that arrived. Unloaded
// words (and the unloaded tail of a partial word) become zero, unless the
// source said that more is still to come (*pending): its bytes are then
// whole words, and the words after them wait for it.
uint32_t LoadWords(const InputSource& source, uint32_t* dest, uint32_t nwords, bool* failed = nullptr,
                   bool* pending = nullptr) {
  const uint32_t bytes = ReadBytes(source, dest, nwords * 4u, failed, pending);
  if (pending && *pending) {
    ToHostOrder(dest, bytes / 4u);
    return bytes;
  }
  std::memset(reinterpret_cast<uint8_t*>(dest) + bytes, 0, nwords * 4u - bytes);
  ToHostOrder(dest, nwords);
  return bytes;
}

}  // namespace

// For the tests (tests/support/core_internals.h): one fill of the ring's kind.
uint32_t ReadWords(const InputSource& source, uint32_t* dest, uint32_t nwords) {
  return LoadWords(source, dest, nwords) / 4u;
}

void ResetBits(BitReader& r) {
  r.WordIdx = -1;
  r.BitOffset = 32;
  r.CurWord = 0;
  r.PosLastIdx = 0;
  r.PosWraps = 0;
  r.BytesLoaded = 0;
  r.InputEnded = 0;
  r.LoadIdx = 0;
  r.LoadWordsLeft = 0;
  r.HalfBase[0] = 0;
  r.HalfBase[1] = kRingHalfWords;
  r.DataEnd = UINT64_MAX;
  r.ReadFailed = 0;
}

// Keeps count of the input: a fill that comes back short has met the end,
// and after it nothing more is asked of the source (a terminal would wait for
// more typing); the ring words become zeros as an exhausted read leaves them.
// A source whose input is still to come leaves the rest of the fill for later.
void TopUpRing(BitReader& r) {
  while (r.LoadWordsLeft != 0) {
    // The words asked for run on in input order; in the ring they may wrap.
    const uint32_t idx = r.LoadIdx;
    const uint32_t piece = r.LoadWordsLeft < kRingWords - idx ? r.LoadWordsLeft : kRingWords - idx;
    uint32_t loaded = piece;
    if (r.InputEnded) {
      std::memset(r.Ring + idx, 0, piece * 4u);
    } else {
      bool failed = false;
      bool pending = false;
      const uint32_t bytes = LoadWords(r.Source, r.Ring + idx, piece, &failed, &pending);
      if (failed) r.ReadFailed = 1;
      r.BytesLoaded += bytes;
      if (pending) loaded = bytes / 4u;
      else if (bytes < piece * 4u) r.InputEnded = 1;
    }
    r.LoadIdx = (idx + loaded) & kRingMask;
    r.LoadWordsLeft -= loaded;
    if (loaded < piece) return;
  }
}

namespace {

// Asks for nwords ring words from first on. Where an earlier fill is still
// unfinished, the new one continues it: the reader only ever gives up the
// half of the ring it has left, which is the one the input goes on in.
void LoadRingWords(BitReader& r, uint32_t first, uint32_t nwords) {
  if (r.LoadWordsLeft == 0) r.LoadIdx = first;
  r.LoadWordsLeft += nwords;
  TopUpRing(r);
}

}  // namespace

uint32_t FillRing(BitReader& r) {
  LoadRingWords(r, 0, kRingWords);
  return uint32_t(r.BytesLoaded);
}

void PlaceBits(BitReader& r, uint64_t bit) {
  const uint64_t word = bit / 32;
  const uint64_t dataEnd = r.DataEnd;
  ResetBits(r);
  r.DataEnd = dataEnd;
  r.BytesLoaded = word * 4;
  r.HalfBase[0] = word;
  r.HalfBase[1] = word + kRingHalfWords;
  FillRing(r);
  SkipBits(r, uint32_t(bit % 32));
}

void RefillHalf(BitReader& r, int32_t startIdx) {
  const uint32_t half = (uint32_t(startIdx) & uint32_t(kRingHalfWords)) / kRingHalfWords;
  r.HalfBase[half] += kRingWords;
  LoadRingWords(r, half * kRingHalfWords, kRingHalfWords);
}

}  // namespace zorvex
