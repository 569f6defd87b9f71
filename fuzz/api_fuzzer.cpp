// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: the C API (include/zorvex.h) on arbitrary bytes, with reads
// of random sizes and seeks to random positions, checking what the API
// promises after every call.
//
// The first kOptionBytes bytes choose the settings as for the stream target
// (see fuzz_options.h: word length, shaping, clipping prevention, dither,
// gain); bytes 4 to 7, which are the start and duration there, seed the
// generator that picks the second decoder's source and the calls. The rest is
// the stream.
//
// Two decoders work on the stream side by side and are given the same calls:
// one opened with zrq_open_memory reads in one call per step, the other reads
// the same frames in pieces, alternately as words and as floats. Its source is
// either the callbacks with a seek callback, handing out a few bytes per read
// (the two must then agree word for word; half of these open with the
// header's bound alone and find the exact length at some call, which must be
// the memory decoder's and leave the decode as it was), or the callbacks
// without one (then it only has to keep the promises of such a source:
// forward seeks, backward ones refused).
//
// A third decoder is fed the stream in pieces of sizes drawn from the same
// generator (zrq_open_feed), with reads of random sizes between the pieces;
// its words and its ending must be those of a memory decode of the whole
// stream, a header it refuses the memory decoder's verdict, and it may ask
// for more input (ZRQ_EAGAIN) only before the end is marked.
//
// Checked: no read returns more than asked or writes beyond it; zrq_tell moves
// with every read and seek; an error ends the stream with a code that every
// later read repeats, a clean end is 0 on every later read; a clean end of a
// whole decode comes at zrq_get_info's length; the words have their low bits
// cleared below the word length; the floats are the words over 2^31; options
// are refused once decoding began; the info never changes, but for the
// length of a decoder that can seek once a read meets the end of the stream
// or its damage: what the decode yields from then on.
#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_options.h"
#include "zorvex.h"

namespace {

// A violated promise: the message, then abort() for libFuzzer to record the
// input.
#define API_CHECK(cond, ...)                                          \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "api_fuzzer: %s failed: ", #cond);         \
      std::fprintf(stderr, __VA_ARGS__);                              \
      std::fprintf(stderr, "\n");                                     \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

constexpr size_t kMaxRead = 65536;       // sample frames of the largest read
constexpr size_t kCanaryWords = 8;       // checked behind every read
constexpr int32_t kCanary = 0x5A5A5A5A;
constexpr uint64_t kFrameBudget = 1u << 20;  // sample frames per input, both decoders together
constexpr int kMaxCalls = 48;
constexpr uint32_t kDelay = 481;

// splitmix64: the calls of an input follow from its bytes alone.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
};

// The input behind the callbacks.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
  size_t maxRead;  // bytes per read at most
};

long SourceRead(void* user, void* buffer, size_t n) {
  Source& s = *static_cast<Source*>(user);
  size_t left = s.position < s.size ? s.size - s.position : 0;
  if (n > left) n = left;
  if (n > s.maxRead) n = s.maxRead;
  if (n) std::memcpy(buffer, s.data + s.position, n);
  s.position += n;
  return long(n);
}

long long SourceSeek(void* user, long long offset, int whence) {
  Source& s = *static_cast<Source*>(user);
  const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)s.position
                         : whence == SEEK_END ? (long long)s.size : -1;
  if (base < 0 || offset < -base || offset > (1ll << 62)) return -1;
  s.position = size_t(base + offset);
  return (long long)s.position;
}

// ZRQ_FUZZ_TRACE=1 in the environment shows every call, for replaying a
// finding.
bool Trace = false;
#define TRACE(...)                           \
  do {                                       \
    if (Trace) std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

bool IsStreamError(long code) { return code == ZRQ_EBROKEN || code == ZRQ_ETRUNCATED; }

// What a decoder has promised so far.
struct Model {
  zrq_decoder* d = nullptr;
  zrq_info info;
  bool canSeek = true;
  bool boundOnly = false;  // opened with ZRQ_OPEN_BOUND_ONLY
  bool started = false;
  uint64_t position = 0;
  uint64_t start = 0;   // the last seek's position, or 0
  bool ended = false;   // a read gave 0 or an error; `ending` is what it gave
  long ending = 0;
};

bool SameText(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

void CheckInfo(const zrq_info& i) {
  API_CHECK(i.stream_version >= 4 && i.stream_version <= 7, "version %d", i.stream_version);
  API_CHECK(i.sample_rate == 44100 && i.channels == 2, "%d Hz, %d channels", i.sample_rate, i.channels);
  API_CHECK(i.max_band >= 0 && i.max_band <= 31, "max band %d", i.max_band);
  API_CHECK(i.length <= uint64_t(i.frame_count) * 1152, "length %llu of %u frames",
            (unsigned long long)i.length, i.frame_count);
  API_CHECK(i.profile_label != nullptr, "no profile label");
  API_CHECK((i.profile_name != nullptr) == (i.profile >= 0 && i.profile <= 4), "profile %d, name %p", i.profile,
            (const void*)i.profile_name);
  const bool tagged = i.has_tag != 0;
  API_CHECK((i.genre_label != nullptr) == tagged, "genre %p, has_tag %d", (const void*)i.genre_label, i.has_tag);
  API_CHECK(!i.genre || SameText(i.genre, i.genre_label), "genre %s, its label %s", i.genre, i.genre_label);
  API_CHECK((i.genre_index >= 0) == tagged && i.genre_index <= 255, "genre byte %d", i.genre_index);
  for (const char* text : {i.title_utf8, i.artist_utf8, i.album_utf8, i.year_utf8, i.comment_utf8})
    API_CHECK((text != nullptr) == tagged && (!text || std::strlen(text) <= 60), "tag text %p", (const void*)text);
  API_CHECK(i.title[30] == 0 && i.artist[30] == 0 && i.album[30] == 0 && i.year[4] == 0 && i.comment[30] == 0,
            "tag field without its zero byte");
  API_CHECK(i.peak_level >= 0 && i.peak_level <= 65535, "peak level %d", i.peak_level);
  for (unsigned char b : i.reserved) API_CHECK(b == 0, "reserved byte %u", unsigned(b));
}

bool SameInfo(const zrq_info& a, const zrq_info& b) {
  return a.stream_version == b.stream_version && a.frame_count == b.frame_count && a.length == b.length &&
         a.length_exact == b.length_exact && a.sample_rate == b.sample_rate && a.channels == b.channels &&
         a.bitrate_kbps == b.bitrate_kbps && a.profile == b.profile && SameText(a.profile_label, b.profile_label) &&
         SameText(a.profile_name, b.profile_name) &&
         a.intensity_stereo == b.intensity_stereo && a.mid_side == b.mid_side && a.max_band == b.max_band &&
         a.peak_level == b.peak_level && a.clip_factor == b.clip_factor && a.has_tag == b.has_tag &&
         SameText(a.title, b.title) && SameText(a.artist, b.artist) && SameText(a.album, b.album) &&
         SameText(a.year, b.year) && SameText(a.comment, b.comment) && a.track == b.track &&
         SameText(a.genre_label, b.genre_label) && SameText(a.genre, b.genre) && a.genre_index == b.genre_index &&
         SameText(a.title_utf8, b.title_utf8) && SameText(a.artist_utf8, b.artist_utf8) &&
         SameText(a.album_utf8, b.album_utf8) && SameText(a.year_utf8, b.year_utf8) &&
         SameText(a.comment_utf8, b.comment_utf8);
}

// The info after a read met the end of the stream or its damage (a read
// that gives fewer than asked, or none): nothing changes but, for a decoder
// that can seek, the length, which becomes what the decode yields: at the
// end what the length fields gave, where it was exact; at the damage where
// the good frames end, the position reached, unless the read started beyond
// them.
void Refresh(Model& m) {
  zrq_info now;
  API_CHECK(zrq_get_info(m.d, &now) == ZRQ_OK, "no info");
  zrq_info rest = now;
  rest.length = m.info.length;
  rest.length_exact = m.info.length_exact;
  API_CHECK(SameInfo(rest, m.info), "the info changed at the end");
  if (!m.canSeek) {
    API_CHECK(now.length == m.info.length && now.length_exact == m.info.length_exact, "the bound changed");
    return;
  }
  API_CHECK(now.length_exact == 1, "no exact length at the end");
  API_CHECK(now.length <= m.info.length, "length %llu beyond the one before, %llu", (unsigned long long)now.length,
            (unsigned long long)m.info.length);
  if (now.length != m.info.length)
    API_CHECK(now.length == m.position || (m.position == m.start && now.length <= m.start),
              "an end at %llu (read from %llu) gave the length %llu", (unsigned long long)m.position,
              (unsigned long long)m.start, (unsigned long long)now.length);
  m.info = now;
}

// A read's result against the model; moves the model on.
void Account(Model& m, long r, size_t asked) {
  API_CHECK(r <= long(asked), "a read of %zu returned %ld", asked, r);
  if (m.ended) API_CHECK(r == m.ending, "a read after the end gave %ld, not %ld again", r, m.ending);
  if (r > 0) {
    m.position += uint64_t(r);
    // The length is exact, or a bound (without seek callback).
    API_CHECK(m.position <= m.info.length, "position %llu beyond the length %llu", (unsigned long long)m.position,
              (unsigned long long)m.info.length);
    if (size_t(r) < asked) Refresh(m);
  } else if (r < 0 || asked > 0) {
    API_CHECK(r == 0 || IsStreamError(r), "read returned %ld", r);
    // The error's detail: the same code, a frame of the stream, and good
    // samples that end no later than where the decoder stands.
    zrq_error_detail detail;
    API_CHECK(zrq_last_error(m.d, &detail) == (r < 0 ? r : 0), "last error %d after a read gave %ld", detail.error, r);
    if (r < 0 && r != ZRQ_EREAD) {
      API_CHECK(detail.frame <= detail.frame_count && detail.frame_count == m.info.frame_count,
                "frame %u of %u (the header: %u)", detail.frame, detail.frame_count, m.info.frame_count);
      API_CHECK(detail.good_length <= m.position, "good samples up to %llu, read to %llu",
                (unsigned long long)detail.good_length, (unsigned long long)m.position);
      API_CHECK(std::strlen(detail.message) > 0, "no message");
    }
    if (!m.ended) Refresh(m);
    // A clean end comes at the length, or where a seek beyond it went.
    if (r == 0 && !m.ended && m.info.length_exact)
      API_CHECK(m.position == std::max(m.start, m.info.length), "clean end at %llu, length %llu, start %llu",
                (unsigned long long)m.position, (unsigned long long)m.info.length, (unsigned long long)m.start);
    m.ended = true;
    m.ending = r;
  }
  API_CHECK(zrq_tell(m.d) == m.position, "tell %llu, expected %llu", (unsigned long long)zrq_tell(m.d),
            (unsigned long long)m.position);
}

void CheckWords(const int32_t* w, size_t count, int bits) {
  const uint32_t low = bits >= 32 ? 0u : (1u << (32 - bits)) - 1u;
  for (size_t i = 0; i < count; ++i)
    API_CHECK((uint32_t(w[i]) & low) == 0 || w[i] == INT32_MAX, "word %d at %d bits", w[i], bits);
}

std::vector<int32_t> WordsA, WordsB;
std::vector<float> Floats;
std::vector<uint8_t> FromFloat;  // B's word was read as a float

// Reads n frames from A in one call and the same from B in pieces.
void ReadBoth(Model& a, Model& b, bool lockstep, size_t n, int bits, Rng& rng, uint64_t* budget) {
  for (size_t i = 0; i < kCanaryWords; ++i) WordsA[2 * n + i] = kCanary;
  a.started = true;
  const long ra = zrq_read_s32(a.d, WordsA.data(), n);
  TRACE("read %zu: A %ld (at %llu)\n", n, ra, (unsigned long long)zrq_tell(a.d));
  for (size_t i = 0; i < kCanaryWords; ++i) API_CHECK(WordsA[2 * n + i] == kCanary, "a read wrote beyond its end");
  Account(a, ra, n);
  if (ra > 0) CheckWords(WordsA.data(), 2 * size_t(ra), bits);

  // B: pieces of random sizes, as words or floats, until it has what A got.
  b.started = true;
  const size_t want = lockstep && ra > 0 ? size_t(ra) : n;
  size_t got = 0;
  long rb = 0;
  do {
    const size_t piece = want - got <= 1 ? want - got : 1 + size_t(rng.Below(want - got));
    const bool asFloat = rng.Next() & 1;
    for (size_t i = 0; i < kCanaryWords; ++i) WordsB[2 * (got + piece) + i] = kCanary;
    if (asFloat) {
      for (size_t i = 0; i < kCanaryWords; ++i) Floats[2 * (got + piece) + i] = 2.0f;
      rb = zrq_read_float(b.d, Floats.data() + 2 * got, piece);
      for (size_t i = 0; i < kCanaryWords; ++i)
        API_CHECK(Floats[2 * (got + piece) + i] == 2.0f, "a float read wrote beyond its end");
      for (long i = 0; i < 2 * rb; ++i) {
        const float f = Floats[2 * got + size_t(i)];
        API_CHECK(f >= -1.0f && f <= 1.0f, "float %g out of range", double(f));
        // The word the float stands for: exact, since a float has a 24-bit
        // mantissa and the word's scale is a power of two.
        WordsB[2 * got + size_t(i)] = f >= 1.0f ? INT32_MAX : int32_t(std::ldexp(double(f), 31));
        FromFloat[2 * got + size_t(i)] = 1;
      }
    } else {
      rb = zrq_read_s32(b.d, WordsB.data() + 2 * got, piece);
      for (size_t i = 0; i < kCanaryWords; ++i)
        API_CHECK(WordsB[2 * (got + piece) + i] == kCanary, "a read wrote beyond its end");
      if (rb > 0) CheckWords(WordsB.data() + 2 * got, 2 * size_t(rb), bits);
      for (long i = 0; i < 2 * rb; ++i) FromFloat[2 * got + size_t(i)] = 0;
    }
    TRACE("  B %s %zu: %ld (at %llu)\n", asFloat ? "float" : "s32", piece, rb, (unsigned long long)zrq_tell(b.d));
    Account(b, rb, piece);
    if (rb > 0) got += size_t(rb);
  } while (rb > 0 && got < want);
  *budget -= std::min<uint64_t>(*budget, got + (ra > 0 ? uint64_t(ra) : 0));

  if (!lockstep) return;
  // B must have given what A gave: the same count or the same ending.
  if (ra > 0) {
    API_CHECK(got == size_t(ra), "B read %zu where A read %ld", got, ra);
    // A read that gives fewer than asked has met the end or the damage
    // behind them, which B, asking for no more than they, has not: one read
    // more takes B there too, so that both know the same of the stream
    // (what a later seek beyond damage gives depends on it).
    if (size_t(ra) < n) {
      const long more = zrq_read_s32(b.d, WordsB.data() + 2 * got, 1);
      TRACE("  B s32 1: %ld (at %llu)\n", more, (unsigned long long)zrq_tell(b.d));
      API_CHECK(more <= 0, "B read %ld beyond where A ended", more);
      Account(b, more, 1);
    }
    for (size_t i = 0; i < 2 * got; ++i) {
      // A float is the word rounded to 24 significant bits, over 2^31.
      const bool same = FromFloat[i] ? float(double(WordsA[i]) / 2147483648.0) ==
                                           float(double(WordsB[i]) / 2147483648.0)
                                     : WordsA[i] == WordsB[i];
      API_CHECK(same, "word %zu: A %d, B %d%s", i, WordsA[i], WordsB[i], FromFloat[i] ? " (as float)" : "");
    }
  } else if (n > 0) {
    // (A read of nothing tells an error only once a read has met it: A may
    // have met it at the end of a read where B, reading in pieces, stopped
    // short of it.)
    API_CHECK(got == 0 && rb == ra, "A ended with %ld, B read %zu and ended with %ld", ra, got, rb);
  }
}

void Seek(Model& m, uint64_t target) {
  const int r = zrq_seek(m.d, target);
  TRACE("seek %llu: %d\n", (unsigned long long)target, r);
  m.started = true;
  if (!m.canSeek && target < m.position) {
    API_CHECK(r == ZRQ_ESEEK, "backward seek without seek callback gave %d", r);
    API_CHECK(zrq_tell(m.d) == m.position, "a refused seek moved the position");
    return;
  }
  API_CHECK(r == ZRQ_OK, "seek to %llu gave %d", (unsigned long long)target, r);
  API_CHECK(zrq_tell(m.d) == target, "tell %llu after a seek to %llu", (unsigned long long)zrq_tell(m.d),
            (unsigned long long)target);
  m.position = target;
  m.start = target;
  // With a seek callback the decode starts afresh; without one it went on
  // through what lies between, and an end it met there comes with the next
  // read.
  if (m.canSeek) m.ended = false;
}

uint64_t SeekTarget(const Model& m, Rng& rng) {
  const uint64_t length = m.info.length;
  switch (rng.Below(10)) {
    case 0: return 0;
    case 1: return length;
    case 2: return length ? length - 1 : 0;
    case 3: return length + rng.Below(3000);
    case 4: return m.position + rng.Below(5000);
    case 5: return m.position - std::min<uint64_t>(m.position, rng.Below(5000));
    case 6: {
      // Around a frame's first sample and the end of the filter's reach into it.
      const uint64_t k = rng.Below(uint64_t(m.info.frame_count) + 2);
      static const int kOffsets[] = {0, 1, 479, 480, -1};
      const int64_t at = int64_t(k * 1152) - kDelay + kOffsets[rng.Below(5)];
      return at < 0 ? 0 : uint64_t(at);
    }
    // Positions beyond any 32-bit count; the top of the 64-bit range has a
    // test of its own in tests/api.
    case 7: return rng.Below(uint64_t(1) << 40);
    default: return rng.Below(length + 1153);
  }
}

// The options of the input, on any decoder; the word length in force after.
int ApplyOptions(zrq_decoder* d, const zfuzz::DecodeOptions& o) {
  const int r = zrq_set_option(d, ZRQ_OPT_BITS, o.bits);
  API_CHECK(r == ((o.bits >= 1 && o.bits <= 32) ? ZRQ_OK : ZRQ_EINVAL), "bits %d gave %d", o.bits, r);
  API_CHECK(zrq_set_option(d, ZRQ_OPT_SHAPE, o.shaping) == ZRQ_OK, "shaping");
  API_CHECK(zrq_set_option(d, ZRQ_OPT_CLIP, o.clip) == ZRQ_OK, "clip");
  // A gain that is no finite number is refused, and the default stays.
  const int scale = zrq_set_option(d, ZRQ_OPT_SCALE, o.scale);
  API_CHECK(scale == (std::isfinite(o.scale) ? ZRQ_OK : ZRQ_EINVAL), "scale %g gave %d", double(o.scale), scale);
  if (o.dither >= 0.0) API_CHECK(zrq_set_option(d, ZRQ_OPT_DITHER, o.dither) == ZRQ_OK, "dither");
  return r == ZRQ_OK ? o.bits : 24;
}

// Up to `budget` sample frames from the decoder's current position, in reads
// of `chunk`, appended to words; the ending (0 or an error) when it came
// before, else 1. With `again`, a read that asks for more input ends the
// reads and sets it.
long ReadInto(zrq_decoder* d, std::vector<int32_t>& words, uint64_t budget, size_t chunk, bool* again) {
  static std::vector<int32_t> scratch;
  scratch.resize(2 * chunk + kCanaryWords);
  while (words.size() / 2 < budget) {
    const size_t n = std::min<uint64_t>(chunk, budget - words.size() / 2);
    for (size_t i = 0; i < kCanaryWords; ++i) scratch[2 * n + i] = kCanary;
    const long r = zrq_read_s32(d, scratch.data(), n);
    for (size_t i = 0; i < kCanaryWords; ++i)
      API_CHECK(scratch[2 * n + i] == kCanary, "a fed read wrote beyond its end");
    API_CHECK(r <= long(n), "a read of %zu returned %ld", n, r);
    if (r > 0) words.insert(words.end(), scratch.begin(), scratch.begin() + 2 * r);
    if (r == ZRQ_EAGAIN && again) {
      *again = true;
      return 1;
    }
    if (r <= 0) return r;
  }
  return 1;
}

// The stream fed in pieces against a memory decode of it.
void FeedPass(const uint8_t* data, size_t size, const zfuzz::DecodeOptions& o, Rng& rng) {
  int error = 1;
  zrq_decoder* whole = zrq_open_memory(data, size, &error);
  zrq_decoder* fed = zrq_open_feed(nullptr);
  API_CHECK(fed != nullptr, "no fed decoder");
  std::vector<int32_t> expected, got;
  long expectedEnding = error;
  if (whole) {
    ApplyOptions(whole, o);
    expectedEnding = ReadInto(whole, expected, kFrameBudget / 4, 4096, nullptr);
    zrq_close(whole);
  }
  ApplyOptions(fed, o);
  static const size_t kPieceLimits[] = {1, 64, 4096, 65536};
  const size_t pieceLimit = kPieceLimits[rng.Below(std::size(kPieceLimits))];
  const size_t chunk = 1 + size_t(rng.Below(5000));
  long ending = 1;
  size_t at = 0;
  while (at < size && ending > 0) {
    const size_t n = std::min<size_t>(size - at, 1 + size_t(rng.Below(pieceLimit)));
    const int r = zrq_feed(fed, data + at, n);
    at += n;
    if (r != ZRQ_OK) {
      API_CHECK(r == ZRQ_EFORMAT || r == ZRQ_EHEADER, "feed gave %d", r);
      ending = r;
      break;
    }
    bool again = false;
    ending = ReadInto(fed, got, kFrameBudget / 4, chunk, &again);
  }
  if (ending > 0) {
    const int r = zrq_feed_end(fed);
    API_CHECK(r == ZRQ_OK || r == ZRQ_EFORMAT || r == ZRQ_EHEADER, "feed end gave %d", r);
    ending = r != ZRQ_OK ? r : ReadInto(fed, got, kFrameBudget / 4, chunk, nullptr);
  }
  API_CHECK(ending != ZRQ_EAGAIN, "ZRQ_EAGAIN after the end was marked");
  TRACE("fed in pieces of up to %zu: %zu frames, ending %ld; memory: %zu frames, ending %ld\n", pieceLimit,
        got.size() / 2, ending, expected.size() / 2, expectedEnding);
  // A decode cut by the budget is compared as far as both got.
  if (expectedEnding <= 0 && ending <= 0) {
    API_CHECK(ending == expectedEnding, "fed decode ended with %ld, memory decode with %ld", ending, expectedEnding);
    API_CHECK(got.size() == expected.size(), "fed decode gave %zu frames, memory decode %zu", got.size() / 2,
              expected.size() / 2);
  }
  const size_t common = std::min(got.size(), expected.size());
  for (size_t i = 0; i < common; ++i)
    API_CHECK(got[i] == expected[i], "fed word %zu is %d, memory word %d", i, got[i], expected[i]);
  zrq_close(fed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fesetround(FE_TONEAREST);
  Trace = std::getenv("ZRQ_FUZZ_TRACE") != nullptr;
  WordsA.resize(2 * kMaxRead + kCanaryWords);
  WordsB.resize(2 * kMaxRead + kCanaryWords);
  Floats.resize(2 * kMaxRead + kCanaryWords);
  FromFloat.resize(2 * kMaxRead + kCanaryWords);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < zfuzz::kOptionBytes) return 0;
  const zfuzz::DecodeOptions o = zfuzz::ParseDecodeOptions(data);
  Rng rng{uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16 | uint64_t(data[7]) << 24};
  // A third of the inputs go to a source without seek callback.
  const bool lockstep = rng.Next() % 3 != 0;
  data += zfuzz::kOptionBytes;
  size -= zfuzz::kOptionBytes;
  FeedPass(data, size, o, rng);

  Model a, b;
  int errorA = 1, errorB = 1;
  a.d = zrq_open_memory(data, size, &errorA);
  Source source{data, size, 0, lockstep ? 1 + size_t(rng.Below(64)) : SIZE_MAX};
  const zrq_io io{SourceRead, lockstep ? SourceSeek : nullptr};
  b.boundOnly = lockstep && rng.Next() % 2 == 0;
  b.d = zrq_open_callbacks_ex(&io, &source, b.boundOnly ? ZRQ_OPEN_BOUND_ONLY : 0, &errorB);
  b.canSeek = lockstep;
  API_CHECK((a.d != nullptr) == (errorA == ZRQ_OK), "open gave %p and %d", (void*)a.d, errorA);
  API_CHECK(a.d || errorA == ZRQ_EFORMAT || errorA == ZRQ_EHEADER, "open refused with %d", errorA);
  API_CHECK((b.d != nullptr) == (errorB == ZRQ_OK), "callback open gave %p and %d", (void*)b.d, errorB);
  API_CHECK(errorA == errorB, "memory open %d, callback open %d", errorA, errorB);
  if (!a.d) return 0;
  TRACE("opened: %s, %s\n", lockstep ? "lockstep" : "without seek", o.shaping ? "shaping" : "no shaping");

  API_CHECK(zrq_get_info(a.d, &a.info) == ZRQ_OK, "no info");
  API_CHECK(zrq_get_info(b.d, &b.info) == ZRQ_OK, "no info");
  CheckInfo(a.info);
  CheckInfo(b.info);
  API_CHECK(a.info.length_exact == 1, "memory length not exact");
  const uint64_t openedLength = a.info.length;
  if (b.boundOnly) {
    API_CHECK(b.info.length_exact == 0 && b.info.length >= a.info.length, "bound %llu, exact %d, length %llu",
              (unsigned long long)b.info.length, b.info.length_exact, (unsigned long long)a.info.length);
    zrq_info rest = b.info;
    rest.length = a.info.length;
    rest.length_exact = a.info.length_exact;
    API_CHECK(SameInfo(a.info, rest), "the two decoders' info differ");
  } else if (lockstep) {
    API_CHECK(SameInfo(a.info, b.info), "the two decoders' info differ");
  }

  // The settings, as the stream target's: a word length out of range is
  // refused and the default stays.
  int bits = 24;
  for (Model* m : {&a, &b}) bits = ApplyOptions(m->d, o);

  uint64_t budget = kFrameBudget;
  const int calls = 1 + int(rng.Below(kMaxCalls));
  for (int call = 0; call < calls && budget > 0; ++call) {
    const uint64_t kind = rng.Below(20);
    if (kind < 12) {
      static const size_t kSizes[] = {0, 1, 2, 1151, 1152, 1153, 4096};
      const size_t n = kind < 6 ? kSizes[rng.Below(std::size(kSizes))] : size_t(1 + rng.Below(kMaxRead));
      ReadBoth(a, b, lockstep, std::min<size_t>(n, budget), bits, rng, &budget);
    } else if (kind < 18) {
      const uint64_t target = SeekTarget(a, rng);
      Seek(a, target);
      Seek(b, target);
    } else if (kind == 18) {
      for (Model* m : {&a, &b}) {
        const int r = zrq_set_option(m->d, ZRQ_OPT_BITS, 16);
        API_CHECK(r == (m->started ? ZRQ_ESTATE : ZRQ_OK), "option gave %d, started %d", r, int(m->started));
        if (r == ZRQ_OK) bits = 16;
      }
    } else {
      zrq_info again;
      API_CHECK(zrq_get_info(a.d, &again) == ZRQ_OK && SameInfo(again, a.info), "the info changed");
      if (b.boundOnly) {
        // The length the memory decoder opened with, unless B's decode has
        // met the end or damage already; B reads on as before.
        const bool exact = b.info.length_exact;
        API_CHECK(zrq_find_length(b.d) == ZRQ_OK, "zrq_find_length failed");
        API_CHECK(zrq_get_info(b.d, &again) == ZRQ_OK && again.length_exact == 1, "no exact length found");
        API_CHECK(again.length == (exact ? b.info.length : openedLength), "found %llu, expected %llu",
                  (unsigned long long)again.length, (unsigned long long)(exact ? b.info.length : openedLength));
        API_CHECK(zrq_tell(b.d) == b.position, "zrq_find_length moved the position");
        b.info = again;
      }
    }
  }
  zrq_close(a.d);
  zrq_close(b.d);
  return 0;
}
