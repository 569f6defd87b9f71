// SPDX-License-Identifier: BSD-3-Clause
// Seeking in pull mode: after a seek to any sample frame, in time or in
// samples, the element gives what zrq_seek + zrq_read_s32 give from there,
// with a segment and timestamps that start at that frame; segment seeks loop
// without a gap; seeks while data flows and state changes at any moment
// neither crash nor hang.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "gst/gst_support.h"
#include "gst/http_server.h"

namespace {

using gsttest::Pipeline;
using gsttest::StreamRecipe;
using gsttest::WordsOf;

GstClockTime SampleTime(uint64_t frame) { return gst_util_uint64_scale_int(frame, GST_SECOND, 44100); }

struct SeekFile {
  TempDir dir;
  std::string path;
  uint64_t length = 0;  // sample frames of the whole decode
  explicit SeekFile(const StreamRecipe& recipe) : path(dir.file("in.zrq")) {
    WriteFileBytes(path, gsttest::EncodedStream(recipe));
    length = gsttest::CliWords(path).words.size() / 2;
  }
};

std::string Launch(const std::string& file, const std::string& sink = "fakesink name=sink sync=false") {
  return "filesrc location=" + file + " ! zrqdec name=dec ! " + sink;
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

// From PAUSED, an accurate flushing seek, then playing to EOS: the words of
// zrq_seek + zrq_read_s32 from there, in a segment that starts there, with
// timestamps from there.
void SeekAndPlayToEos(Pipeline& p, const SeekFile& file, GstFormat format, uint64_t position) {
  ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
  ASSERT_TRUE(Seek(p, format, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position));
  ASSERT_TRUE(Await(p, GST_MESSAGE_ASYNC_DONE));
  ASSERT_EQ(p.PlayToEos(), "");
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), gsttest::LibraryWordsFrom(file.path, position));
  const gsttest::Recording r = p.Recorded();
  ASSERT_FALSE(r.segments.empty());
  EXPECT_EQ(r.segments.back().start, SampleTime(position));
  EXPECT_EQ(r.segments.back().time, SampleTime(position));
  ExpectTimestampsFrom(r, position);
}

struct SeekCase {
  StreamRecipe recipe;
  GstFormat format;
};
void PrintTo(const SeekCase& c, std::ostream* os) {
  *os << Name(c.recipe) << (c.format == GST_FORMAT_TIME ? " in time" : " in samples");
}

class Seeks : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seeks, EveryPositionOfTheTableGivesTheLibrarysWords) {
  const SeekCase& c = GetParam();
  const SeekFile file(c.recipe);
  ASSERT_GT(file.length, 10000u);
  // The start, inside the first frame, the end of the first frame's output
  // (its 671 samples), a frame boundary of the stream and of the output, the
  // middle, 900 sample frames before the end, the last one and the end.
  const uint64_t positions[] = {0,    100,  671, 3 * 1152 - 481, 3 * 1152, file.length / 2, file.length - 900,
                                file.length - 1, file.length};
  Pipeline p(Launch(file.path));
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

INSTANTIATE_TEST_SUITE_P(Formats, Seeks,
                         ::testing::Values(SeekCase{{.version = 7}, GST_FORMAT_TIME},
                                           SeekCase{{.version = 7}, GST_FORMAT_DEFAULT},
                                           SeekCase{{.version = 5, .blockSize = 3}, GST_FORMAT_TIME},
                                           SeekCase{{.version = 4}, GST_FORMAT_DEFAULT},
                                           SeekCase{{.version = 6, .midSide = true}, GST_FORMAT_TIME}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                           return Name(info.param.recipe) +
                                  (info.param.format == GST_FORMAT_TIME ? "_time" : "_samples");
                         });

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
  // The rate comes from the length known at the open (whole frames): within
  // a frame of the exact one.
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

// Looping: a flushing segment seek, then at each segment-done a seek without
// flush; the pieces follow each other without a gap in running time.
TEST(SegmentSeeks, LoopWithoutFlushingAndWithoutGaps) {
  const SeekFile file({.version = 7});
  const std::vector<int32_t> all = gsttest::LibraryWordsFrom(file.path, 0);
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
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), gsttest::LibraryWordsFrom(file.path, position));
  ExpectTimestampsFrom(r, position);
}

// Push mode with a source that seeks in bytes, a web server through
// souphttpsrc and a file behind a queue: decodebin's zrqdec says it can seek,
// and a seek in time, forwards and back, gives the library's words from there
// (upstream starts again from the first byte, and the element decodes
// forward to the target).
TEST(PushSeeks, ThroughASourceThatSeeksInBytes) {
  const SeekFile file({.version = 6, .blockSize = 2});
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
// still gives the right words.
TEST(Robustness, RandomStateChangesAndSeeksNeitherCrashNorHang) {
  const SeekFile file({.version = 6});
  // The same steps on every run, so that a failure repeats; ZORVEX_TEST_SEED
  // chooses others.
  const char* given = std::getenv("ZORVEX_TEST_SEED");
  const uint32_t seed = given ? uint32_t(std::strtoul(given, nullptr, 10)) : 20260429u;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Pipeline p(Launch(file.path, "identity sleep-time=2000 ! fakesink name=sink sync=false"));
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
  EXPECT_EQ(WordsOf(p.BytesAfterLastSegment()), gsttest::LibraryWordsFrom(file.path, position));
}

}  // namespace
