// SPDX-License-Identifier: BSD-3-Clause
#include "api/api_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <regex>

#include "signals.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace api {

namespace {

// The words become part of the case names built by Name. The "?" is reached only by a value
// outside the enumeration.
const char* CodingName(Coding c) {
  switch (c) {
    case Coding::Plain: return "Plain";
    case Coding::MidSide: return "MidSide";
    case Coding::Intensity: return "Intensity";
    case Coding::LoudPeak: return "LoudPeak";
  }
  return "?";
}

// The options follow from version and coding alone, which is why that pair suffices as the key of
// the caches below. Another field of StreamCase that changes the encoding would have to join the
// keys.
zrq::PcmEncodeOptions EncodeOptions(const StreamCase& c) {
  zrq::PcmEncodeOptions o;
  o.version = c.version;
  o.snrDb = 50.0;
  switch (c.coding) {
    case Coding::Plain:
      break;
    case Coding::MidSide:
      // Blocks of three frames per length field: an SV6 stream's length must
      // then be counted, the length fields do not lead to its end.
      o.midSide = true;
      // An SV7 header has no block size field; its reader sets one frame per length field, so the
      // option is left alone there.
      if (c.version < 7) o.blockSize = 3;
      break;
    case Coding::Intensity:
      // SV4-SV6 place the first intensity band by the header's bitrate.
      o.intensity = true;
      // SV7 is left out because its header carries no bitrate.
      if (c.version < 7) o.bitrate = 128;
      break;
    case Coding::LoudPeak:
      // ClipFactorOf turns this into 27768.64 / 40001, about 0.694. Being below 1, it makes
      // clipping prevention lower the gain.
      o.peakLevel = 40000;
      break;
  }
  return o;
}

// One lock guards the caches of all three functions below. It is not recursive, so none of them
// may call another while holding it.
std::mutex CacheMutex;

}  // namespace

void PrintTo(const StreamCase& c, std::ostream* os) { *os << Name(c); }

std::string Name(const StreamCase& c) { return "SV" + std::to_string(c.version) + "_" + CodingName(c.coding); }

// Four versions with three codings each give 12 cases. The loud peak makes the 13th, for SV7
// alone, since the older headers have no peak level.
std::vector<StreamCase> AllStreamCases() {
  std::vector<StreamCase> cases;
  for (int version = 4; version <= 7; ++version)
    for (Coding coding : {Coding::Plain, Coding::MidSide, Coding::Intensity}) cases.push_back({version, coding});
  cases.push_back({7, Coding::LoudPeak});
  return cases;
}

// Encoding happens under the lock, so threads asking for the same case wait for one result. The
// reference stays valid after the lock is released, because map entries do not move and a stored
// one is not changed again.
const zrq::EncodedPcm& EncodedFrames(const StreamCase& c) {
  static std::map<std::pair<int, Coding>, zrq::EncodedPcm> cache;
  const std::lock_guard<std::mutex> lock(CacheMutex);
  const auto key = std::make_pair(c.version, c.coding);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // Louder than the generator makes it: a peak of half full scale, so that
    // a gain of 3 saturates.
    zrq::StereoSignal signal = zrq::MakeMusicLike(kSignalLength, 7 + uint32_t(c.version));
    // One peak over both channels gives one factor, which keeps the stereo balance. The peak lands
    // on 16384, and a gain of 3 takes it to 49152, beyond the 16-bit maximum of 32767. The signal
    // must not be silent, as the peak is the divisor.
    double peak = 0.0;
    for (size_t i = 0; i < kSignalLength; ++i)
      peak = std::max({peak, std::fabs(signal.left[i]), std::fabs(signal.right[i])});
    for (size_t i = 0; i < kSignalLength; ++i) {
      signal.left[i] *= 16384.0 / peak;
      signal.right[i] *= 16384.0 / peak;
    }
    it = cache.emplace(key, zrq::EncodePcmFrames(signal.left, signal.right, EncodeOptions(c))).first;
  }
  return it->second;
}

const std::string& EncodedStream(const StreamCase& c) {
  static std::map<std::pair<int, Coding>, std::string> cache;
  // This call comes before the lock below because EncodedFrames takes the same mutex; in the other
  // order the thread would block itself.
  const zrq::EncodedPcm& encoded = EncodedFrames(c);
  const std::lock_guard<std::mutex> lock(CacheMutex);
  // A first request inserts an empty string, and empty is what marks a stream not yet written.
  auto& bytes = cache[std::make_pair(c.version, c.coding)];
  if (bytes.empty()) bytes = zrq::WriteStream(encoded.params, encoded.frames);
  return bytes;
}

const std::string& EncodedLongStream(const StreamCase& c) {
  static std::map<std::pair<int, Coding>, std::string> cache;
  const std::lock_guard<std::mutex> lock(CacheMutex);
  std::string& bytes = cache[std::make_pair(c.version, c.coding)];
  if (bytes.empty()) {
    // The 300 samples past the whole frames keep the signal from ending on a frame boundary. The
    // seed base differs from that of EncodedFrames, so the two signals are not made from the same
    // seed.
    const zrq::StereoSignal signal = zrq::MakeMusicLike((kLongFrames - 1) * 1152 + 300, 31 + uint32_t(c.version));
    bytes = zrq::EncodePcm(signal.left, signal.right, EncodeOptions(c));
  }
  return bytes;
}

void PrintTo(const OptionSet& o, std::ostream* os) {
  *os << o.name << " (";
  for (size_t i = 0; i < o.switches.size(); ++i) *os << (i ? " " : "") << o.switches[i];
  *os << ")";
}

// Takes the same switch list that CliWords hands to the binary, so one option set can drive both
// decoders. It stops at the first error, and options set before that stay set.
int ApplySwitches(zrq_decoder* d, const std::vector<std::string>& switches) {
  struct Known {
    const char* name;
    int option;
    bool takesValue;
    double fixed;  // the value of a switch without one
  };
  static const Known kKnown[] = {
      {"--scale", ZRQ_OPT_SCALE, true, 0}, {"--clip", ZRQ_OPT_CLIP, false, 1},
      {"--noclip", ZRQ_OPT_CLIP, false, 0}, {"--bits", ZRQ_OPT_BITS, true, 0},
      {"--dither", ZRQ_OPT_DITHER, true, 0}, {"--shape", ZRQ_OPT_SHAPE, false, 1},
  };
  for (size_t i = 0; i < switches.size(); ++i) {
    const Known* k = nullptr;
    for (const Known& known : kKnown)
      if (switches[i] == known.name) k = &known;
    // A switch that needs a value but stands last in the list is refused here, before the lookup
    // of the next element would run past the end.
    if (!k || (k->takesValue && i + 1 >= switches.size())) {
      ADD_FAILURE() << "no option for the switch " << switches[i];
      return ZRQ_EINVAL;
    }
    // The increment consumes the value, so the loop goes on behind it: in "--bits 24 --shape",
    // index 0 takes the value at 1 and the next round sees index 2.
    const double value = k->takesValue ? std::strtod(switches[++i].c_str(), nullptr) : k->fixed;
    if (const int error = zrq_set_option(d, k->option, value)) return error;
  }
  return ZRQ_OK;
}

// Collects everything until a read returns zero or less and keeps that result as the ending: 0 for
// a regular end, otherwise the error code.
Decoded ReadToEnd(zrq_decoder* d, size_t chunk) {
  Decoded out;
  // A sample frame is two words, left then right, while chunk and the read's result count sample
  // frames.
  std::vector<int32_t> buffer(2 * chunk);
  for (;;) {
    const long n = zrq_read_s32(d, buffer.data(), chunk);
    if (n <= 0) {
      out.ending = n;
      break;
    }
    // Checked before the words are copied, since a larger count would make the insert read past
    // the buffer.
    if (size_t(n) > chunk) {
      ADD_FAILURE() << "a read of " << chunk << " sample frames returned " << n;
      out.ending = ZRQ_EINVAL;
      return out;
    }
    out.words.insert(out.words.end(), buffer.begin(), buffer.begin() + 2 * n);
  }
  // The end, or the error, stays.
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(zrq_read_s32(d, buffer.data(), chunk), out.ending) << "read " << again + 1 << " after the end";
  return out;
}

Decoded DecodeMemory(const std::string& stream, const std::vector<std::string>& switches, size_t chunk) {
  // Starts as a value other than ZRQ_OK, so the check after a successful open shows that the
  // opener really stored its result.
  int error = 1;
  const Decoder d(zrq_open_memory(stream.data(), stream.size(), &error));
  if (!d) {
    EXPECT_NE(error, ZRQ_OK);
    return {{}, error};
  }
  EXPECT_EQ(error, ZRQ_OK);
  const int set = ApplySwitches(d.get(), switches);
  EXPECT_EQ(set, ZRQ_OK) << zrq_strerror(set);
  return ReadToEnd(d.get(), chunk);
}

void PrintTo(const FeedPlan& plan, std::ostream* os) {
  if (plan.piece == 0) *os << "random pieces (seed " << plan.seed << ")";
  else *os << "pieces of " << plan.piece;
  *os << ", reads of " << plan.chunk;
}

// Alternates feeding and reading: after each piece it reads until the decoder asks for more, then
// marks the end of input and reads the rest. The result has the same form as that of DecodeMemory,
// so the two can be compared directly.
Decoded DecodeFed(const std::string& stream, const std::vector<std::string>& switches, const FeedPlan& plan) {
  int error = 1;
  const Decoder d(zrq_open_feed(&error));
  EXPECT_TRUE(d);
  if (!d) return {{}, ZRQ_ENOMEM};
  EXPECT_EQ(error, ZRQ_OK);
  const int set = ApplySwitches(d.get(), switches);
  EXPECT_EQ(set, ZRQ_OK) << zrq_strerror(set);
  Decoded out;
  std::vector<int32_t> buffer(2 * plan.chunk);
  std::mt19937 random(plan.seed);
  size_t at = 0;
  while (at < stream.size()) {
    // Random pieces are 1 to 9000 bytes long. The generator's sequence is fixed by the C++
    // standard, so a seed gives the same cuts on every platform.
    size_t n = plan.piece != 0 ? plan.piece : 1 + random() % 9000;
    // The last piece is cut to what is left: 10000 bytes in pieces of 4096 go in as 4096, 4096 and
    // 1808.
    if (n > stream.size() - at) n = stream.size() - at;
    const int fed = zrq_feed(d.get(), stream.data() + at, n);
    at += n;
    // The two accepted codes are the refusals of a stream's beginning. The read that follows must
    // report the same error, so a caller who overlooks the feed's result still learns of it.
    if (fed != ZRQ_OK) {
      EXPECT_TRUE(fed == ZRQ_EFORMAT || fed == ZRQ_EHEADER) << zrq_strerror(fed);
      out.ending = fed;
      EXPECT_EQ(zrq_read_s32(d.get(), buffer.data(), plan.chunk), fed);
      return out;
    }
    for (;;) {
      const long got = zrq_read_s32(d.get(), buffer.data(), plan.chunk);
      // Only this result leads to the next piece; a zero or another negative value ends the whole
      // decode.
      if (got == ZRQ_EAGAIN) break;
      if (got <= 0) {
        // The stream ended before its input: a broken frame, or the end of
        // the frames with input left over.
        out.ending = got;
        return out;
      }
      out.words.insert(out.words.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
  }
  // An input too short to be judged while it was fed can still be refused once its end is known,
  // hence the same checks as after a feed.
  const int ended = zrq_feed_end(d.get());
  if (ended != ZRQ_OK) {
    EXPECT_TRUE(ended == ZRQ_EFORMAT || ended == ZRQ_EHEADER) << zrq_strerror(ended);
    out.ending = ended;
    EXPECT_EQ(zrq_read_s32(d.get(), buffer.data(), plan.chunk), ended);
    return out;
  }
  // With the end marked, waiting for more input is no longer a valid answer. ReadToEnd also checks
  // that the ending repeats.
  Decoded rest = ReadToEnd(d.get(), plan.chunk);
  EXPECT_NE(rest.ending, ZRQ_EAGAIN) << "a read after the end was marked";
  out.words.insert(out.words.end(), rest.words.begin(), rest.words.end());
  out.ending = rest.ending;
  return out;
}

// Runs the command-line decoder with raw output to standard output and turns the bytes into words,
// comparable with those of the library. A piped stream arrives on standard input, which the
// decoder cannot seek in.
CliDecode CliWords(const std::string& stream, const std::vector<std::string>& switches, bool piped) {
  TempDir dir;
  std::vector<std::string> args{"--raw"};
  args.insert(args.end(), switches.begin(), switches.end());
  if (piped) {
    args.push_back("-");
  } else {
    WriteFileBytes(dir.file("in.zrq"), stream);
    args.push_back("in.zrq");
  }
  args.push_back("-");
  const RunResult run = RunZorvexBinary(args, piped ? stream : "", dir.path());
  CliDecode out;
  out.status = run.status;
  out.err = run.err;
  // Eight bytes are one sample frame: two channels of 32-bit words.
  EXPECT_EQ(run.out.size() % 8, 0u) << "no whole sample frames on standard output";
  out.words.resize(run.out.size() / 4);
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (!out.words.empty()) std::memcpy(out.words.data(), run.out.data(), out.words.size() * 4);
  return out;
}

StreamLine ParseStreamLine(const std::string& err) {
  // Static, so the expression is compiled once. It expects carriage returns before the newlines,
  // and a bitrate of at least seven characters, the width the stream line pads it to.
  static const std::regex line(
      "\r\n([ 0-9.]{7,}) kbps, ([0-9]+) Frames,[ 0-9:.]+, StreamVersion ([0-9]+), Profile ([^\r\n]*)\r\n");
  StreamLine out;
  std::smatch m;
  if (!std::regex_search(err, m, line)) return out;
  out.found = true;
  // Kept as text with its padding, so it can be compared exactly with the output of ShownKbps.
  out.kbps = m[1];
  out.frames = uint32_t(std::stoul(m[2]));
  out.version = std::stoi(m[3]);
  out.profile = m[4];
  return out;
}

// Uses the stream line's own format, so 128 becomes "  128.0" with two leading spaces.
std::string ShownKbps(double kbps) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.1f", kbps);
  return text;
}

::testing::AssertionResult SameWords(const std::vector<int32_t>& expected, const std::vector<int32_t>& got) {
  // Counts words, not sample frames: a first difference at word 5 is reported as sample frame 2,
  // right channel.
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  if (i == expected.size() && i == got.size()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "expected " << expected.size() / 2 << " sample frames, got " << got.size() / 2;
  // If one side ran out first, the shorter is a prefix of the longer and there is no differing
  // pair to print.
  if (i < expected.size() && i < got.size())
    failure << "; first difference in sample frame " << i / 2 << (i % 2 ? " (right)" : " (left)") << ": expected "
            << expected[i] << ", got " << got[i];
  else
    failure << "; equal over the common " << i / 2 << " sample frames";
  return failure;
}

// Drops the given number of sample frames, two words each, as a seek to that place would. A start
// at or behind the end gives an empty result.
std::vector<int32_t> From(const std::vector<int32_t>& words, uint64_t frame) {
  if (2 * frame >= words.size()) return {};
  return std::vector<int32_t>(words.begin() + std::ptrdiff_t(2 * frame), words.end());
}

namespace {

// Serves bytes up to failAt and fails from there on. With 100 bytes, failAt 60, maxRead 16 and
// position 50, a request for 32 gets 10, and the next one gets -1. At the end of the data it
// returns 0. Failed calls are counted in reads too.
long SourceRead(void* user, void* buffer, size_t n) {
  ByteSource& s = *static_cast<ByteSource*>(user);
  ++s.reads;
  if (s.position >= s.failAt) return -1;
  size_t left = s.position < s.data.size() ? s.data.size() - s.position : 0;
  // The check above guarantees that position is below failAt, so this unsigned difference cannot
  // wrap.
  if (s.failAt - s.position < left) left = s.failAt - s.position;
  if (n > left) n = left;
  if (n > s.maxRead) n = s.maxRead;
  std::memcpy(buffer, s.data.data() + s.position, n);
  s.position += n;
  return long(n);
}

long long SourceSeek(void* user, long long offset, int whence) {
  ByteSource& s = *static_cast<ByteSource*>(user);
  const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)s.position
                         : whence == SEEK_END ? (long long)s.data.size() : -1;
  // A target before the start, or an unknown whence, fails and leaves the position unchanged. A
  // target behind the end is accepted, as with fseek; SourceRead then finds nothing left.
  if (base < 0 || base + offset < 0) return -1;
  s.position = size_t(base + offset);
  return (long long)s.position;
}

}  // namespace

// The decoder gets the address of source, which must therefore outlive it and stay in place.
// Without the seek function it behaves like a pipe.
Decoder OpenSource(ByteSource& source, bool withSeek, int* error) {
  const zrq_io io{SourceRead, withSeek ? SourceSeek : nullptr};
  return Decoder(zrq_open_callbacks(&io, &source, error));
}

const char* OpeningName(Opening how) {
  switch (how) {
    case Opening::Memory: return "from memory";
    case Opening::File: return "from a file";
    case Opening::Callbacks: return "through callbacks";
  }
  return "?";
}

// Defined here so that the class declaration needs no TempDir. It is created only for
// Opening::File and keeps the directory alive as long as the decoder may read from it.
struct OpenedStream::Files {
  TempDir dir;
};

// A failed open leaves decoder_ empty and the reason in error_; the constructor itself checks
// neither.
OpenedStream::OpenedStream(const std::string& bytes, Opening how, unsigned flags) : source_{bytes} {
  switch (how) {
    case Opening::Memory:
      decoder_.reset(zrq_open_memory_ex(source_.data.data(), source_.data.size(), flags, &error_));
      break;
    case Opening::File:
      files_ = std::make_unique<Files>();
      path_ = files_->dir.file("stream.zrq");
      WriteFileBytes(path_, bytes);
      decoder_.reset(zrq_open_file_ex(path_.c_str(), flags, &error_));
      break;
    case Opening::Callbacks: {
      const zrq_io io{SourceRead, SourceSeek};
      // The callbacks keep working on source_ inside this object, so the object must stay at its
      // address while the decoder lives.
      decoder_.reset(zrq_open_callbacks_ex(&io, &source_, flags, &error_));
      break;
    }
  }
}

// The decoder goes first: on Windows an open file cannot be removed.
OpenedStream::~OpenedStream() { decoder_.reset(); }

}  // namespace api
