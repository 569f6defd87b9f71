// SPDX-License-Identifier: BSD-3-Clause
// Helpers of the GStreamer plugin's tests: streams made by the project's
// encoder, the command line's words for them, GStreamer's own tools, and
// pipelines run in this process with everything that reaches their sink
// recorded.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "stream_writer.h"
#include "support/run_binary.h"

namespace gsttest {

// gst_init, once per process; the plugin comes from GST_PLUGIN_PATH.
void InitGst();

// A stream of the encoder's music-like signal. Streams are kept per process,
// made on first use.
struct StreamRecipe {
  int version = 7;
  size_t length = 3 * 44100 + 300;  // sample frames of the signal
  bool midSide = false;
  bool intensity = false;
  uint32_t bitrate = 0;    // SV4-SV6 header bitrate field
  uint32_t blockSize = 1;  // SV4-SV6
  uint32_t seed = 1;
};
std::string Name(const StreamRecipe& s);  // "SV5_ms_block3"
void PrintTo(const StreamRecipe& s, std::ostream* os);
const std::string& EncodedStream(const StreamRecipe& s);

// A stream written from the encoder's frames with a tag and deliberate damage
// (see zrq::StreamParams).
std::string StreamWith(const StreamRecipe& s, const std::optional<zrq::TagData>& tag,
                       const std::vector<std::pair<uint32_t, int32_t>>& lengthFieldDelta = {},
                       std::optional<size_t> truncateTo = std::nullopt);

// The corpus every stream path is swept with: every version, SV4 to SV6
// with every block size from 1 to 63, 1 to 10 frames, tagged and untagged,
// named .zrq or .bin, in a few characters of signal (music-like, quiet,
// loud, mid/side, intensity stereo from band 16). Block sizes up to 11 meet
// every frame count; each larger one, which always leaves the frames in one
// unfinished block, meets one frame count. Made once per process.
struct CorpusStream {
  std::string name;  // "SV5_block7_frames3_quiet_tagged.bin": also its file name
  int version;
  uint32_t blockSize, frames;
  bool tagged;
  std::string bytes;
};
const std::vector<CorpusStream>& Corpus();
// The tag the tagged ones end with.
extern const zrq::TagData kCorpusTag;

// `zorvex --raw switches... file -`: status, words, console text.
struct CliDecode {
  int status = -1;
  std::vector<int32_t> words;
  std::string err;
};
CliDecode CliWords(const std::string& file, const std::vector<std::string>& switches = {});

// The command line's message for a stream it refuses or that ends badly
// ("broken frame 3/8 (decoded size=..., size in stream=...)", "stream
// truncated in frame 5/8", "Invalid Bitstream or unknown StreamVersion
// (6)"), from its console text; "" where there is none.
std::string ConsoleEnding(const std::string& err);

std::vector<int32_t> WordsOf(const std::string& bytes);

// The installed GStreamer tools, or "" where one is missing.
std::string Tool(const char* name);
// Skips the test when a tool is missing (the machine lacks its package).
#define REQUIRE_TOOL(name)                                                       \
  do {                                                                           \
    if (::gsttest::Tool(name).empty()) GTEST_SKIP() << name " is not installed"; \
  } while (0)

RunResult RunTool(const char* name, const std::vector<std::string>& args, const std::string& stdinData = "");

// What reached a sink pad, in order: events by name and buffers.
struct BufferRecord {
  GstClockTime pts, duration;
  guint64 offset, offsetEnd;
  bool discont;
  std::string bytes;
};
struct Recording {
  std::vector<std::string> events;  // "stream-start", "caps", "segment", "tag", "buffer", "eos", ...
  std::vector<BufferRecord> buffers;
  std::vector<GstSegment> segments;
  std::vector<std::string> caps;
  std::shared_ptr<GstTagList> tags;  // the tags of all tag events, merged
  size_t flushes = 0;           // flush-stop events
};

// A pipeline from a gst-launch description, with a probe on the sink pad of
// the element named "sink" that records what arrives there.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description);
  // A pipeline made in code, recording at the sink pad of `sink` (which the
  // pipeline holds or will hold, as playbin does its audio sink).
  Pipeline(GstElement* pipeline, GstElement* sink);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GstElement* element() const { return pipeline_; }
  GstElement* Get(const char* name) const;  // unowned

  // Changes the state and waits for it (up to 10 s); false on failure.
  bool SetState(GstState state);
  // The next bus message of these types, waiting up to 10 s; null on time-out.
  // The caller unrefs it.
  GstMessage* Wait(GstMessageType types);
  // Drops the messages the bus holds (an old async-done would answer a wait
  // for the next one); fails the test on an error among them.
  void DropMessages();
  // Plays to EOS; "" when it got there, else what stopped it.
  std::string PlayToEos();

  // Waits (up to 10 s) until the sink has had at least `count` buffers;
  // false if it has not.
  bool WaitForBuffers(size_t count);

  // A copy of what was recorded so far; Clear() forgets it.
  Recording Recorded();
  void Clear();
  // The bytes of the buffers after the last segment event.
  std::string BytesAfterLastSegment();

 private:
  void RecordAt(GstElement* sink);
  static GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  GstElement* pipeline_ = nullptr;
  GstBus* bus_ = nullptr;
  std::mutex mutex_;
  std::condition_variable recorded_;
  Recording recording_;
};

// The decode's error message: domain, code and text.
struct ErrorMessage {
  GQuark domain = 0;
  int code = 0;
  std::string text;
  std::string source;  // the name of the element that posted it
};
std::optional<ErrorMessage> ParseError(GstMessage* message);

}  // namespace gsttest
