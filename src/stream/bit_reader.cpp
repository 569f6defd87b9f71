#include "stream/bit_reader.h"

#include <cstring>

uint32_t ReadBytes(const InputSource& source, void* dest, uint32_t n, bool* failed) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t got = 0;
  while (got < n) {
    const long r = source.Read(source.User, out + got, n - got);
    if (r < 0 && failed) *failed = true;
    // A source that claims more than it was asked for is taken at its word
    // only as far as the buffer goes.
    if (r <= 0 || uint64_t(r) > n - got) break;
    got += uint32_t(r);
  }
  return got;
}

namespace {

// Fills nwords words of dest and returns the bytes that arrived.
uint32_t LoadWords(const InputSource& source, uint32_t* dest, uint32_t nwords, bool* failed = nullptr) {
  const uint32_t bytes = ReadBytes(source, dest, nwords * 4u, failed);
  // Unloaded words (and the unloaded tail of a partial word) become zero.
  std::memset(reinterpret_cast<uint8_t*>(dest) + bytes, 0, nwords * 4u - bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (uint32_t i = 0; i < nwords; ++i) dest[i] = __builtin_bswap32(dest[i]);
#endif
  return bytes;
}

// Keeps count of the input: a fill that comes back short has met the end,
// and after it nothing more is asked of the source (a terminal would wait for
// more typing); the ring words become zeros as an exhausted read leaves them.
uint32_t LoadRingWords(BitReader& r, uint32_t first, uint32_t nwords) {
  if (r.InputEnded) {
    std::memset(r.Ring + first, 0, nwords * 4u);
    return 0;
  }
  bool failed = false;
  const uint32_t bytes = LoadWords(r.Source, r.Ring + first, nwords, &failed);
  if (failed) r.ReadFailed = 1;
  r.BytesLoaded += bytes;
  if (bytes < nwords * 4u) r.InputEnded = 1;
  return bytes;
}

}  // namespace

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
  r.HalfBase[0] = 0;
  r.HalfBase[1] = kRingHalfWords;
  r.DataEnd = UINT64_MAX;
  r.ReadFailed = 0;
}

uint32_t FillRing(BitReader& r) { return LoadRingWords(r, 0, kRingWords); }

void RefillHalf(BitReader& r, int32_t startIdx) {
  const uint32_t half = (uint32_t(startIdx) & uint32_t(kRingHalfWords)) / kRingHalfWords;
  r.HalfBase[half] += kRingWords;
  LoadRingWords(r, half * kRingHalfWords, kRingHalfWords);
}
