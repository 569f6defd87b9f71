// SPDX-License-Identifier: BSD-3-Clause
// Helpers of the C API tests: the streams they decode (made by the project's
// encoder), whole decodes through the library and through the command line,
// the command line's switches as library options, and byte sources behind
// the read/seek callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "zorvex.h"

namespace api {

struct DecoderCloser {
  void operator()(zrq_decoder* d) const { zrq_close(d); }
};
using Decoder = std::unique_ptr<zrq_decoder, DecoderCloser>;

// The PCM streams the tests share: every version with plain, mid/side and
// intensity stereo coding, and an SV7 stream whose header peak level is above
// full scale, so that clipping prevention lowers its gain.
enum class Coding { Plain, MidSide, Intensity, LoudPeak };
struct StreamCase {
  int version;
  Coding coding;
};
void PrintTo(const StreamCase& c, std::ostream* os);
std::string Name(const StreamCase& c);  // "SV7_MidSide"
std::vector<StreamCase> AllStreamCases();

// A music-like signal of kSignalLength sample frames, its peak at half full
// scale: five frames, the last one with 700 valid samples, so that SV6/SV7
// decodes end in the flush pass.
constexpr size_t kSignalLength = 4 * 1152 + 700;
// What the encoder makes of it (header parameters and frame data), and the
// stream bytes; made once per case.
const zrq::EncodedPcm& EncodedFrames(const StreamCase& c);
const std::string& EncodedStream(const StreamCase& c);

// The same codings of a longer music-like signal, kLongFrames frames (the
// last with 300 valid samples): more than two of the seek index's spans of
// 64 frames, so that seeks start from checkpoints the index recorded.
constexpr uint32_t kLongFrames = 150;
const std::string& EncodedLongStream(const StreamCase& c);

// Command-line switches ("--bits", "16", "--shape", ...) and a readable name.
struct OptionSet {
  const char* name;
  std::vector<std::string> switches;
};
void PrintTo(const OptionSet& o, std::ostream* os);
// Sets the options the switches stand for with zrq_set_option, in their
// order; the first error, or ZRQ_OK.
int ApplySwitches(zrq_decoder* d, const std::vector<std::string>& switches);

// A decode: the interleaved words and how it ended (0 at the end of the
// stream, otherwise the error code the read returned).
struct Decoded {
  std::vector<int32_t> words;
  long ending = 0;
};

// Reads to the end, `chunk` sample frames at a time. Checks on the way that
// no read returns more than asked for and that the error code that ends the
// stream is given again by the next reads.
Decoded ReadToEnd(zrq_decoder* d, size_t chunk = 4096);
// zrq_open_memory, the switches, ReadToEnd. A stream the library refuses
// gives no words and the open's error code as its ending.
Decoded DecodeMemory(const std::string& stream, const std::vector<std::string>& switches = {},
                     size_t chunk = 4096);

// How a fed decode cuts its input: pieces of `piece` bytes (0: random sizes
// from 1 to 9000, drawn with `seed`); after each piece it reads whatever is
// ready, in reads of `chunk` sample frames.
struct FeedPlan {
  size_t piece;
  uint32_t seed = 0;
  size_t chunk = 4096;
};
void PrintTo(const FeedPlan& plan, std::ostream* os);
// zrq_open_feed, the switches, the stream fed as the plan says, zrq_feed_end,
// then ReadToEnd. Checks on the way that a read gives ZRQ_EAGAIN only while
// the end is not marked, and never after delivering something. A rejected
// header gives no words and its error as the ending (also from zrq_feed).
Decoded DecodeFed(const std::string& stream, const std::vector<std::string>& switches, const FeedPlan& plan);

// The command line's decode of the stream: `zorvex --raw switches... in.zrq -`
// (or the stream on standard input with `piped`), its words from standard
// output in the machine's byte order, as the library returns them.
struct CliDecode {
  int status = -1;
  std::vector<int32_t> words;
  std::string err;  // the console text
};
CliDecode CliWords(const std::string& stream, const std::vector<std::string>& switches = {},
                   bool piped = false);

// The stream line of the command line's console text ("  128.0 kbps, 5
// Frames, 0:00.13, StreamVersion 7, Profile n.a."), its fields as shown.
struct StreamLine {
  bool found = false;
  std::string kbps;  // "%7.1f" of the bitrate
  uint32_t frames = 0;
  int version = 0;
  std::string profile;
};
StreamLine ParseStreamLine(const std::string& err);
// The bitrate as the stream line shows it.
std::string ShownKbps(double kbps);

// Equal word sequences; otherwise the lengths and the first difference.
::testing::AssertionResult SameWords(const std::vector<int32_t>& expected, const std::vector<int32_t>& got);
// The words from sample frame `frame` on.
std::vector<int32_t> From(const std::vector<int32_t>& words, uint64_t frame);

// Bytes behind the callbacks of zrq_open_callbacks: at most maxRead bytes per
// read; reads that reach byte failAt fail (-1), as a disk error would.
struct ByteSource {
  std::string data;
  size_t position = 0;
  size_t maxRead = SIZE_MAX;
  size_t failAt = SIZE_MAX;
  size_t reads = 0;  // calls of the read callback
};
// Opens the source with or without a seek callback.
Decoder OpenSource(ByteSource& source, bool withSeek, int* error);

// The sources that can seek, each of which the library reads its own way:
// bytes in memory where they are, a file through a view of it, callbacks
// through reads of their own.
enum class Opening { Memory, File, Callbacks };
const char* OpeningName(Opening how);
inline constexpr Opening kOpenings[] = {Opening::Memory, Opening::File, Opening::Callbacks};

// The bytes opened one of those ways with zrq_open_..._ex and the flags,
// kept (with their file or callbacks) as long as the decoder.
class OpenedStream {
 public:
  OpenedStream(const std::string& bytes, Opening how, unsigned flags = 0);
  ~OpenedStream();
  OpenedStream(const OpenedStream&) = delete;
  OpenedStream& operator=(const OpenedStream&) = delete;
  zrq_decoder* get() const { return decoder_.get(); }
  explicit operator bool() const { return bool(decoder_); }
  int error() const { return error_; }  // the open's

 private:
  ByteSource source_;
  std::string path_;
  struct Files;
  std::unique_ptr<Files> files_;
  Decoder decoder_;
  int error_ = 1;
};

}  // namespace api
