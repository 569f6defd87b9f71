// SPDX-License-Identifier: BSD-3-Clause
// Seeking in pull mode: after a seek to any sample frame, in time or in
// samples, the element gives the command line's words from there, with a
// segment and timestamps that start at that frame; the duration and the
// seeking range are known from the open and answered without waiting for
// anything; while downstream holds the stream up, the seek index goes ahead
// of the output; segment seeks loop without a gap; seeks while data flows
// and state changes at any moment neither crash nor hang.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "gst/gst_support.h"
#include "gst/http_server.h"
#include "zorvex.h"

namespace {

using gsttest::Pipeline;
using gsttest::StreamRecipe;
using gsttest::WordsOf;

GstClockTime SampleTime(uint64_t frame) { return gst_util_uint64_scale_int(frame, GST_SECOND, 44100); }

// An option set: the command line's switches and the same as properties of
// zrqdec.
struct OptionSet {
  const char* name;
  std::vector<std::string> switches;
  std::string properties;
};
const OptionSet kDefaults{"defaults", {}, ""};
const OptionSet kShaped{"bits16_shape", {"--bits", "16", "--shape"}, "bits=16 shape=true"};
const OptionSet kDithered{"bits8_dither", {"--bits", "8", "--dither", "0.5"}, "bits=8 dither=0.5"};
const OptionSet kClipped{"scale_clip", {"--scale", "0.7", "--clip"}, "scale=0.7 clip=true"};

// A stream in a file and the command line's whole decode of it.
struct SeekFile {
  TempDir dir;
  std::string path;
  int status = -1;  // the command line's exit status
  std::string ending;  // the message that ends its console text (an error's), as ConsoleEnding gives it
  std::vector<int32_t> words;
  uint64_t length = 0;  // sample frames of the whole decode
  explicit SeekFile(const std::string& bytes, const OptionSet& options = kDefaults) : path(dir.file("in.zrq")) {
    WriteFileBytes(path, bytes);
    gsttest::CliDecode cli = gsttest::CliWords(path, options.switches);
    status = cli.status;
    ending = gsttest::ConsoleEnding(cli.err);
    words = std::move(cli.words);
    length = words.size() / 2;
  }
  explicit SeekFile(const StreamRecipe& recipe, const OptionSet& options = kDefaults)
      : SeekFile(gsttest::EncodedStream(recipe), options) {}
  // The command line's words from sample frame `frame` on, and before it.
  std::vector<int32_t> From(uint64_t frame) const {
    return {words.begin() + ptrdiff_t(2 * std::min(frame, length)), words.end()};
  }
  std::vector<int32_t> Before(uint64_t frame) const {
    return {words.begin(), words.begin() + ptrdiff_t(2 * std::min(frame, length))};
  }
};

// filesrc (named "src") ! zrqdec (named "dec", with the properties) ! sink.
std::string Launch(const std::string& file, const std::string& sink = "fakesink name=sink sync=false",
                   const std::string& properties = "") {
  return "filesrc name=src location=" + file + " ! zrqdec name=dec " + properties + " ! " + sink;
}

bool Seek(Pipeline& p, GstFormat format, GstSeekFlags flags, uint64_t frame, int64_t stopFrame = -1) {
  p.DropMessages();
  const auto value = [&](uint64_t f) { return gint64(format == GST_FORMAT_TIME ? SampleTime(f) : f); };
  return gst_element_seek(p.element(), 1.0, format, flags, GST_SEEK_TYPE_SET, value(frame),
                          stopFrame < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                          stopFrame < 0 ? -1 : value(uint64_t(stopFrame)));
}

// Waits for the message and says whether it came.
bool Await(Pipeline& p, GstMessageType type) {
  GstMessage* m = p.Wait(GstMessageType(type | GST_MESSAGE_ERROR));
  const bool ok = m && GST_MESSAGE_TYPE(m) == type;
  if (m && !ok)
    if (const auto e = gsttest::ParseError(m)) ADD_FAILURE() << e->text;
  if (m) gst_message_unref(m);
  return ok;
}

// The buffers after the last segment: timestamps from `first` on, DISCONT on
// the first, each offset following the one before.
void ExpectTimestampsFrom(const gsttest::Recording& r, uint64_t first) {
  size_t start = 0, buffers = 0;
  for (size_t i = 0; i < r.events.size(); ++i) {
    if (r.events[i] == "segment") start = buffers;
    if (r.events[i] == "buffer") buffers++;
  }
  uint64_t next = first;
  for (size_t i = start; i < r.buffers.size(); ++i) {
    const gsttest::BufferRecord& b = r.buffers[i];
    ASSERT_EQ(b.offset, next) << "buffer " << i;
    EXPECT_EQ(b.offsetEnd - b.offset, b.bytes.size() / 8);
    EXPECT_EQ(b.pts, SampleTime(b.offset));
    EXPECT_EQ(b.duration, SampleTime(b.offsetEnd) - SampleTime(b.offset));
    EXPECT_EQ(b.discont, i == start) << "buffer " << i;
    next = b.offsetEnd;
  }
}

// From PAUSED, an accurate flushing seek, then playing to EOS: the command
// line's words from there, in a segment that starts there, with timestamps
// from there.
void SeekAndPlayToEos(Pipeline& p, const SeekFile& file, GstFormat format, uint64_t position) {
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  ASSERT_TRUE(Seek(p, format, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_EQ(p.PlayToEos(), "");
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), file.From(position));
  const gsttest::Recording r = p.Recorded();
  ASSERT_FALSE(r.segments.empty());
  EXPECT_EQ(r.segments.back().start, SampleTime(position));
  EXPECT_EQ(r.segments.back().time, SampleTime(position));
  ExpectTimestampsFrom(r, position);
}

struct SeekCase {
  StreamRecipe recipe;
  GstFormat format;
  OptionSet options;
};
std::string CaseName(const SeekCase& c) {
  return Name(c.recipe) + (c.format == GST_FORMAT_TIME ? "_time_" : "_samples_") + c.options.name;
}
void PrintTo(const SeekCase& c, std::ostream* os) { *os << CaseName(c); }

class Seeks : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seeks, EveryPositionOfTheTableGivesTheCommandLinesWordsFromThere) {
  const SeekCase& c = GetParam();
  const SeekFile file(c.recipe, c.options);
  // More than one checkpoint of the index (one before every 64th frame).
  ASSERT_GT(file.length, 64u * 1152);
  // First the middle, beyond every checkpoint the open's preroll has
  // recorded; then the start, inside the first frame, the end of the first
  // frame's output (its 671 samples), a frame boundary of the stream and of
  // the output, around the first sample frame of frame 64 (where the second
  // checkpoint stands), 900 sample frames before the end, the last one and
  // the end.
  const uint64_t checkpoint = 64 * 1152 - 481;
  const uint64_t positions[] = {file.length / 2, 0,          100,           671,
                                3 * 1152 - 481,  3 * 1152,   checkpoint - 1, checkpoint,
                                checkpoint + 1,  file.length - 900,          file.length - 1,
                                file.length};
  Pipeline p(Launch(file.path, "fakesink name=sink sync=false", c.options.properties));
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  for (const uint64_t position : positions) {
    SCOPED_TRACE("seek to " + std::to_string(position));
    SeekAndPlayToEos(p, file, c.format, position);
    EXPECT_EQ(p.Recorded().events.back(), "eos");

    gint64 at = -1;
    ASSERT_TRUE(gst_element_query_position(p.Get("dec"), GST_FORMAT_DEFAULT, &at));
    EXPECT_EQ(uint64_t(at), file.length) << "after the end";
    p.Clear();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Seeks,
    ::testing::Values(SeekCase{{.version = 7}, GST_FORMAT_TIME, kDefaults},
                      SeekCase{{.version = 7}, GST_FORMAT_DEFAULT, kDefaults},
                      SeekCase{{.version = 7}, GST_FORMAT_TIME, kShaped},
                      SeekCase{{.version = 7}, GST_FORMAT_TIME, kDithered},
                      SeekCase{{.version = 7}, GST_FORMAT_DEFAULT, kClipped},
                      SeekCase{{.version = 5, .blockSize = 3}, GST_FORMAT_TIME, kDefaults},
                      SeekCase{{.version = 5, .blockSize = 3}, GST_FORMAT_DEFAULT, kShaped},
                      SeekCase{{.version = 4}, GST_FORMAT_DEFAULT, kDefaults},
                      SeekCase{{.version = 6, .midSide = true}, GST_FORMAT_TIME, kDefaults},
                      SeekCase{{.version = 6, .midSide = true}, GST_FORMAT_TIME, kShaped}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return CaseName(info.param); });

TEST(Queries, DurationPositionSeekingAndConversionAreExact) {
  const SeekFile file({.version = 7});
  Pipeline p(Launch(file.path));
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  GstElement* dec = p.Get("dec");
  gint64 value = -1;
  ASSERT_TRUE(gst_element_query_duration(dec, GST_FORMAT_DEFAULT, &value));
  EXPECT_EQ(uint64_t(value), file.length);
  ASSERT_TRUE(gst_element_query_duration(dec, GST_FORMAT_TIME, &value));
  EXPECT_EQ(uint64_t(value), SampleTime(file.length));
  ASSERT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_TIME, &value)) << "the pipeline asks the element";
  EXPECT_EQ(uint64_t(value), SampleTime(file.length));

  GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
  ASSERT_TRUE(gst_element_query(dec, seeking));
  gboolean seekable = FALSE;
  gint64 start = -1, end = -1;
  gst_query_parse_seeking(seeking, nullptr, &seekable, &start, &end);
  gst_query_unref(seeking);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(uint64_t(end), SampleTime(file.length));

  ASSERT_TRUE(gst_element_query_convert(dec, GST_FORMAT_DEFAULT, 44100 * 2 + 1, GST_FORMAT_TIME, &value));
  EXPECT_EQ(uint64_t(value), SampleTime(44100 * 2 + 1));
  ASSERT_TRUE(gst_element_query_convert(dec, GST_FORMAT_TIME, gint64(SampleTime(12345)), GST_FORMAT_DEFAULT, &value));
  EXPECT_EQ(value, 12345) << "a sample's time converts back to the sample";

  ASSERT_TRUE(Seek(p, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, 50000));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_TRUE(gst_element_query_position(dec, GST_FORMAT_DEFAULT, &value));
  EXPECT_GT(value, 50000) << "the prerolled buffer is out";
  EXPECT_LE(value, 50000 + 2 * 4096);
  ASSERT_TRUE(gst_element_query_position(dec, GST_FORMAT_TIME, &start));
  EXPECT_EQ(uint64_t(start), SampleTime(uint64_t(value)));

  // The segment is the element's own, in time, from the seek to the end.
  GstQuery* segment = gst_query_new_segment(GST_FORMAT_BYTES);
  ASSERT_TRUE(gst_element_query(dec, segment));
  gdouble rate = 0;
  GstFormat format = GST_FORMAT_UNDEFINED;
  gint64 stop = -1;
  gst_query_parse_segment(segment, &rate, &format, &start, &stop);
  gst_query_unref(segment);
  EXPECT_EQ(rate, 1.0);
  EXPECT_EQ(format, GST_FORMAT_TIME);
  EXPECT_EQ(uint64_t(start), SampleTime(50000));
  EXPECT_EQ(uint64_t(stop), SampleTime(file.length));
}

// Bytes: no seeking there (no stream can be entered at a byte), and
// conversions to and from time at the file's average rate. Playing
// backwards is refused, in the seek as in what the answers promise.
TEST(Queries, BytesAndReversePlayback) {
  const SeekFile file({.version = 7});
  const double bytesPerSecond = double(ReadFileBytes(file.path).size()) * 44100 / double(file.length);
  Pipeline p(Launch(file.path));
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  GstElement* dec = p.Get("dec");

  GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_BYTES);
  ASSERT_TRUE(gst_element_query(dec, seeking)) << "answered by the element, not by upstream";
  gboolean seekable = TRUE;
  gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(seeking);
  EXPECT_FALSE(seekable);
  EXPECT_FALSE(gst_element_seek_simple(dec, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, 1000));

  gint64 bytes = -1, time = -1;
  ASSERT_TRUE(gst_element_query_convert(dec, GST_FORMAT_TIME, GST_SECOND, GST_FORMAT_BYTES, &bytes));
  // The rate is the bitrate the open shows, reckoned over the header's whole
  // frames: within a frame of the file's average over the exact length.
  EXPECT_NEAR(double(bytes), bytesPerSecond, bytesPerSecond * 1152 / double(file.length));
  ASSERT_TRUE(gst_element_query_convert(dec, GST_FORMAT_BYTES, bytes * 2, GST_FORMAT_TIME, &time));
  EXPECT_NEAR(double(time), 2.0 * GST_SECOND, 2.0 * GST_SECOND / double(bytes)) << "back, to the nanosecond a byte is";
  ASSERT_TRUE(gst_element_query_convert(dec, GST_FORMAT_DEFAULT, 44100, GST_FORMAT_BYTES, &time));
  EXPECT_EQ(time, bytes);

  EXPECT_FALSE(gst_element_seek(p.element(), -1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                                GST_SEEK_TYPE_SET, gint64(SampleTime(44100))));
  // Still playing forwards from where it was.
  ASSERT_EQ(p.PlayToEos(), "");
  EXPECT_EQ(p.Recorded().segments.back().rate, 1.0);
}

// What the element pulls from upstream (the element named "src"): the
// offset of every range, and a hold under which a pull does not return.
class Pulls {
 public:
  explicit Pulls(GstElement* src) : pad_(gst_element_get_static_pad(src, "src")) {
    probe_ = gst_pad_add_probe(pad_, GstPadProbeType(GST_PAD_PROBE_TYPE_PULL | GST_PAD_PROBE_TYPE_BUFFER), Probe,
                               this, nullptr);
  }
  ~Pulls() {
    Release();
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
  }
  Pulls(const Pulls&) = delete;
  Pulls& operator=(const Pulls&) = delete;

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    offsets_.clear();
  }
  std::vector<guint64> Offsets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return offsets_;
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
  }

 private:
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Pulls*>(data);
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->offsets_.push_back(info->offset);
    self->released_.wait(lock, [self] { return !self->held_; });
    return GST_PAD_PROBE_OK;
  }
  GstPad* pad_;
  gulong probe_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<guint64> offsets_;
  bool held_ = false;
};

// Holds the streaming thread inside its push of the first buffer out of the
// element named "dec", until released.
class FirstBufferHold {
 public:
  explicit FirstBufferHold(GstElement* dec) : pad_(gst_element_get_static_pad(dec, "src")) {
    probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, Probe, this, nullptr);
  }
  ~FirstBufferHold() {
    Release();
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
  }
  FirstBufferHold(const FirstBufferHold&) = delete;
  FirstBufferHold& operator=(const FirstBufferHold&) = delete;

  // Waits (up to 10 s) until the streaming thread is held.
  bool AwaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<FirstBufferHold*>(data);
    std::unique_lock<std::mutex> lock(self->mutex_);
    if (self->held_) return GST_PAD_PROBE_OK;
    self->held_ = true;
    self->changed_.notify_all();
    self->changed_.wait(lock, [self] { return self->released_; });
    return GST_PAD_PROBE_OK;
  }
  GstPad* pad_;
  gulong probe_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

// The duration and the seeking range come from the open: at the first
// buffer they are exact, and they are answered while the streaming thread
// is held inside its push of that buffer and upstream gives no byte, so no
// query waits for a decode, a count or a read.
TEST(Queries, AnsweredAtOnceWhileTheStreamingThreadAndUpstreamAreHeld) {
  const SeekFile file({.version = 7});
  Pipeline p(Launch(file.path));
  Pulls pulls(p.Get("src"));
  FirstBufferHold hold(p.Get("dec"));
  gst_element_set_state(p.element(), GST_STATE_PAUSED);
  ASSERT_TRUE(hold.AwaitHeld());
  pulls.Hold();
  pulls.Clear();

  struct Answers {
    bool ok = true;
    gint64 samples = -1, time = -1, pipeline = -1, start = -1, end = -1;
    gboolean seekable = FALSE;
  };
  auto asked = std::async(std::launch::async, [&] {
    Answers a;
    GstElement* dec = p.Get("dec");
    a.ok = gst_element_query_duration(dec, GST_FORMAT_DEFAULT, &a.samples) &&
           gst_element_query_duration(dec, GST_FORMAT_TIME, &a.time) &&
           gst_element_query_duration(p.element(), GST_FORMAT_TIME, &a.pipeline);
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    a.ok = gst_element_query(dec, seeking) && a.ok;
    gst_query_parse_seeking(seeking, nullptr, &a.seekable, &a.start, &a.end);
    gst_query_unref(seeking);
    return a;
  });
  const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const std::vector<guint64> pulled = pulls.Offsets();
  pulls.Release();
  hold.Release();
  ASSERT_TRUE(answered) << "the queries waited";
  const Answers a = asked.get();
  EXPECT_TRUE(pulled.empty()) << "upstream was read meanwhile";
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(uint64_t(a.samples), file.length);
  EXPECT_EQ(uint64_t(a.time), SampleTime(file.length));
  EXPECT_EQ(uint64_t(a.pipeline), SampleTime(file.length));
  EXPECT_TRUE(a.seekable);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(uint64_t(a.end), SampleTime(file.length));

  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_EQ(p.PlayToEos(), "");
  std::string bytes;
  for (const gsttest::BufferRecord& b : p.Recorded().buffers) bytes += b.bytes;
  EXPECT_EQ(WordsOf(bytes), file.words);
}

// While downstream holds each buffer up, as a sink that plays in real time
// does (here identity's sleep-time, 30 ms a buffer), the element takes its
// seek index ahead of the output. A far seek then starts reading at the
// checkpoint before its target, as it does once a seek has been there
// before, instead of where the output's own checkpoints end; and the words
// before and after it are the command line's.
struct AheadCase {
  const char* name;
  StreamRecipe recipe;
  OptionSet options;
};
void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

class IndexAhead : public ::testing::TestWithParam<AheadCase> {};

TEST_P(IndexAhead, WhileDownstreamWaitsAFarSeekFindsItsCheckpoint) {
  const AheadCase& c = GetParam();
  const SeekFile file(c.recipe, c.options);
  const uint64_t target = file.length / 10 * 9;
  // Where a seek to the target starts reading once the index holds its
  // checkpoint: the second of two seeks there.
  guint64 checkpoint = 0;
  {
    Pipeline p(Launch(file.path, "fakesink name=sink sync=false", c.options.properties));
    Pulls pulls(p.Get("src"));
    ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
    for (int i = 0; i < 2; ++i) {
      pulls.Clear();
      ASSERT_TRUE(Seek(p, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, target));
      ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
    }
    ASSERT_FALSE(pulls.Offsets().empty());
    checkpoint = pulls.Offsets().front();
  }
  ASSERT_GT(checkpoint, 0u);

  Pipeline p(Launch(file.path, "identity name=slow sleep-time=30000 ! fakesink name=sink sync=false",
                    c.options.properties));
  Pulls pulls(p.Get("src"));
  ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
  // The index goes ahead after each push that waited: by the fifth buffer
  // four passes (of 512 frames and then of the frames 10 ms of parsing
  // take) have covered the stream.
  ASSERT_TRUE(p.WaitForBuffers(5));
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  std::string before;
  for (const gsttest::BufferRecord& b : p.Recorded().buffers) before += b.bytes;
  const std::vector<int32_t> played = WordsOf(before);
  EXPECT_EQ(played, file.Before(played.size() / 2)) << "the output around the passes ahead";

  pulls.Clear();
  ASSERT_TRUE(Seek(p, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, target));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_FALSE(pulls.Offsets().empty());
  EXPECT_EQ(pulls.Offsets().front(), checkpoint) << "the seek read from " << pulls.Offsets().front();

  g_object_set(p.Get("slow"), "sleep-time", 0u, nullptr);
  ASSERT_EQ(p.PlayToEos(), "");
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), file.From(target));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IndexAhead,
    ::testing::Values(AheadCase{"SV7", {.version = 7, .length = 20 * 44100}, kDefaults},
                      AheadCase{"SV7_bits16_shape", {.version = 7, .length = 20 * 44100}, kShaped},
                      AheadCase{"SV5_block3", {.version = 5, .length = 20 * 44100, .blockSize = 3}, kDefaults}),
    [](const ::testing::TestParamInfo<AheadCase>& info) { return info.param.name; });

// A stream damaged where the output has not yet come: the pass ahead meets
// the damage first, and the duration becomes the length of the good frames
// at once (the open, which follows the length fields, cannot see damage
// inside a frame); the output then ends at the damage with the command
// line's words and the error, as without the index.
TEST(IndexAheadOfDamage, MeetsItBeforeTheOutputWhichEndsThereAsBefore) {
  const SeekFile file(gsttest::StreamWith({.version = 7, .length = 10 * 44100}, std::nullopt, {{200, 3}}));
  ASSERT_EQ(file.status, 2);
  int error = 0;
  zrq_decoder* opened = zrq_open_file(file.path.c_str(), &error);
  ASSERT_NE(opened, nullptr);
  zrq_info info;
  zrq_get_info(opened, &info);
  zrq_close(opened);
  ASSERT_NE(info.length, file.length) << "the open's length is not already the good one";

  Pipeline p(Launch(file.path, "identity name=slow sleep-time=30000 ! fakesink name=sink sync=false"));
  ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
  ASSERT_TRUE(p.WaitForBuffers(5));
  gint64 duration = -1;
  ASSERT_TRUE(gst_element_query_duration(p.Get("dec"), GST_FORMAT_DEFAULT, &duration));
  EXPECT_EQ(uint64_t(duration), file.length);
  EXPECT_LT(p.Recorded().buffers.size() * 4096, file.length) << "the output is still before the damage";

  g_object_set(p.Get("slow"), "sleep-time", 0u, nullptr);
  GstMessage* m = p.Wait(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const auto e = gsttest::ParseError(m);
  if (m) gst_message_unref(m);
  ASSERT_TRUE(e) << "no error";
  ASSERT_EQ(file.ending.rfind("broken frame 200/", 0), 0u) << file.ending;
  EXPECT_EQ(e->text, file.ending);
  std::string bytes;
  for (const gsttest::BufferRecord& b : p.Recorded().buffers) bytes += b.bytes;
  EXPECT_EQ(WordsOf(bytes), file.words);
}

// Looping: a flushing segment seek, then at each segment-done a seek without
// flush; the pieces follow each other without a gap in running time.
TEST(SegmentSeeks, LoopWithoutFlushingAndWithoutGaps) {
  const SeekFile file({.version = 7});
  const std::vector<int32_t>& all = file.words;
  Pipeline p(Launch(file.path));
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  const std::pair<uint64_t, uint64_t> pieces[] = {{1000, 20000}, {5000, 9000}, {40000, 40000 + 4096 * 2 + 3}};
  ASSERT_TRUE(Seek(p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), pieces[0].first,
                   int64_t(pieces[0].second)));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
  for (size_t i = 1; i < std::size(pieces); ++i) {
    ASSERT_TRUE(Await(p, GST_MESSAGE_SEGMENT_DONE)) << "piece " << i - 1;
    ASSERT_TRUE(Seek(p, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_SEGMENT, pieces[i].first, int64_t(pieces[i].second)));
  }
  ASSERT_TRUE(Await(p, GST_MESSAGE_SEGMENT_DONE));

  // What came after the one flush: the pieces, each after its segment.
  const gsttest::Recording r = p.Recorded();
  EXPECT_EQ(r.flushes, 1u);
  std::vector<std::string> bytes;
  std::vector<GstSegment> segments;
  size_t buffer = 0, segment = 0;
  bool flushed = false;
  for (const std::string& e : r.events) {
    if (e == "flush-stop") flushed = true;
    if (e == "segment" && flushed) {
      segments.push_back(r.segments.at(segment));
      bytes.emplace_back();
    }
    if (e == "segment") segment++;
    if (e == "buffer" && flushed) bytes.back() += r.buffers[buffer].bytes;
    if (e == "buffer") buffer++;
  }
  ASSERT_EQ(segments.size(), std::size(pieces));
  GstClockTime running = 0;
  for (size_t i = 0; i < std::size(pieces); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    const auto [from, to] = pieces[i];
    EXPECT_EQ(WordsOf(bytes[i]), std::vector<int32_t>(all.begin() + 2 * from, all.begin() + 2 * to));
    const GstSegment& s = segments[i];
    EXPECT_EQ(gst_segment_to_running_time(&s, GST_FORMAT_TIME, s.start), running);
    running += SampleTime(to) - SampleTime(from);
  }
}

// A flushing seek while buffers flow to a sink that plays in real time.
TEST(FlushingSeeks, WhileDataFlowsGiveTheWordsFromTheNewPosition) {
  const SeekFile file({.version = 7});
  Pipeline p(Launch(file.path, "fakesink name=sink sync=true"));
  ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
  // Playing, not only prerolled: more buffers than the one of the preroll.
  ASSERT_TRUE(p.WaitForBuffers(4));
  const uint64_t position = file.length - 44100 / 4;
  ASSERT_TRUE(Seek(p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position));
  GstMessage* m = p.Wait(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS);
  gst_message_unref(m);
  const gsttest::Recording r = p.Recorded();
  EXPECT_GE(r.flushes, 1u);
  const auto flush = std::find(r.events.begin(), r.events.end(), "flush-start");
  EXPECT_GE(std::count(r.events.begin(), flush, "buffer"), 4) << "buffers before the seek's flush";
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), file.From(position));
  ExpectTimestampsFrom(r, position);
}

// Push mode with a source that seeks in bytes, a web server through
// souphttpsrc and a file behind a queue: decodebin's zrqdec says it can seek,
// and a seek in time, forwards and back, gives the command line's words from there
// (upstream starts again from the first byte, and the element decodes
// forward to the target).
TEST(PushSeeks, ThroughASourceThatSeeksInBytes) {
  const SeekFile file(StreamRecipe{.version = 6, .blockSize = 2});
  gsttest::HttpServer server(ReadFileBytes(file.path));
  ASSERT_NE(server.Url("in.zrq"), "");
  gsttest::InitGst();
  std::vector<std::string> sources = {"filesrc location=" + file.path + " ! queue"};
  if (GstElementFactory* soup = gst_element_factory_find("souphttpsrc")) {
    gst_object_unref(soup);
    sources.push_back("souphttpsrc location=" + server.Url("in.zrq"));
  } else {
    ADD_FAILURE() << "souphttpsrc is not installed (gstreamer1.0-plugins-good)";
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    Pipeline p(source + " ! decodebin ! fakesink name=sink sync=false");
    ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    ASSERT_TRUE(gst_element_query(p.element(), seeking));
    gboolean seekable = FALSE;
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(seeking);
    EXPECT_TRUE(seekable);
    for (const uint64_t position : {file.length / 2, uint64_t(5000), file.length - 700}) {
      SCOPED_TRACE("seek to " + std::to_string(position));
      p.Clear();
      SeekAndPlayToEos(p, file, GST_FORMAT_TIME, position);
    }
    // Only flushing seeks: the stream must start again.
    EXPECT_FALSE(Seek(p, GST_FORMAT_TIME, GST_SEEK_FLAG_NONE, 1000));
  }
  // The first request and one for each seek, each from the first byte
  // (souphttpsrc asks for no range there).
  if (sources.size() > 1) {
    EXPECT_EQ(server.Ranges(), std::vector<std::string>(4, ""));
  }
}

// Random state changes and seeks, flushing or not, at random moments while
// a slowed stream decodes: every change completes, and at the end a seek
// still gives the right words. Downstream holds each buffer 2 ms, or 25 ms,
// which the element counts as waiting and uses to take its index ahead of
// the output.
class Robustness : public ::testing::TestWithParam<int> {};

TEST_P(Robustness, RandomStateChangesAndSeeksNeitherCrashNorHang) {
  const SeekFile file({.version = 6});
  // The same steps on every run, so that a failure repeats; ZORVEX_TEST_SEED
  // chooses others.
  const char* given = std::getenv("ZORVEX_TEST_SEED");
  const uint32_t seed = given ? uint32_t(std::strtoul(given, nullptr, 10)) : 20260429u;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Pipeline p(Launch(file.path,
                    "identity sleep-time=" + std::to_string(GetParam()) + " ! fakesink name=sink sync=false"));
  const GstState states[] = {GST_STATE_NULL, GST_STATE_READY, GST_STATE_PAUSED, GST_STATE_PLAYING};
  std::string steps;  // what was done, for the message of a failure
  for (int i = 0; i < 60; ++i) {
    const uint32_t op = random() % 6;
    if (op < 3) {
      const GstState state = states[random() % 4];
      steps += std::string(" ") + gst_element_state_get_name(state);
      ASSERT_NE(gst_element_set_state(p.element(), state), GST_STATE_CHANGE_FAILURE) << "step " << i << steps;
      ASSERT_NE(gst_element_get_state(p.element(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_ASYNC)
          << "step " << i << ": no state change within 10 s:" << steps;
    } else {
      // A seek without flush waits for the streaming thread, which a paused
      // sink holds: as in every GStreamer pipeline, only while playing. (No
      // segment seeks here: after their segment-done a sink that is paused
      // waits for data until the next seek, by design.)
      GstState state = GST_STATE_NULL;
      gst_element_get_state(p.element(), &state, nullptr, 0);
      const GstSeekFlags flags = op == 5 && state == GST_STATE_PLAYING ? GST_SEEK_FLAG_NONE : GST_SEEK_FLAG_FLUSH;
      const uint64_t frame = random() % (file.length + 2000);
      const GstFormat format = random() % 2 ? GST_FORMAT_TIME : GST_FORMAT_DEFAULT;
      const bool done = Seek(p, format, flags, frame);
      steps += std::string(" seek") + (flags == GST_SEEK_FLAG_NONE ? "" : "-flush") + "(" +
               std::to_string(frame) + (done ? ")" : " refused)");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    // Drop what the bus holds (EOS, segment-done) so that it cannot grow.
    SCOPED_TRACE("step " + std::to_string(i));
    p.DropMessages();
  }
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  const uint64_t position = file.length - 30000;
  ASSERT_TRUE(Seek(p, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, position));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_EQ(p.PlayToEos(), "");
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), file.From(position));
}

INSTANTIATE_TEST_SUITE_P(HeldFor, Robustness, ::testing::Values(2000, 25000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param / 1000) + "ms";
                         });

}  // namespace
