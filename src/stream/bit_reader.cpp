#include "stream/bit_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

uint32_t ReadBytes(int fd, void* dest, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += uint32_t(r);
  }
  return got;
}

namespace {

// Fills nwords words of dest and returns the bytes that arrived.
uint32_t LoadWords(int fd, uint32_t* dest, uint32_t nwords) {
  const uint32_t bytes = ReadBytes(fd, dest, nwords * 4u);
  // Unloaded words (and the unloaded tail of a partial word) become zero.
  std::memset(reinterpret_cast<uint8_t*>(dest) + bytes, 0, nwords * 4u - bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (uint32_t i = 0; i < nwords; ++i) dest[i] = __builtin_bswap32(dest[i]);
#endif
  return bytes;
}

}  // namespace

uint32_t ReadWords(int fd, uint32_t* dest, uint32_t nwords) { return LoadWords(fd, dest, nwords) / 4u; }

uint32_t FillRing(int fd) { return LoadWords(fd, State.Ring, kRingWords); }

void RefillHalf(int fd, int32_t startIdx) {
  ReadWords(fd, State.Ring + (uint32_t(startIdx) & uint32_t(kRingHalfWords)), kRingHalfWords);
}
