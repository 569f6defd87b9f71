// SPDX-License-Identifier: BSD-3-Clause
// What the element sends downstream, run in this process: the events before
// the first buffer, the caps it chooses, buffers of 4096 sample frames with
// timestamps from the sample count, the tags, and the error messages; in
// push mode (GstHarness) the same words for every way of cutting the input.
#include <gst/check/gstharness.h>

#include <cmath>
#include <cstring>
#include <random>

#include "gst/gst_support.h"
#include "zorvex.h"

namespace {

using gsttest::Pipeline;
using gsttest::StreamRecipe;
using gsttest::WordsOf;

// Plays encoded streams through zrqdec and holds the result against words that the command line
// decodes from the same bytes. StreamFile puts the bytes on disk, gsttest::Pipeline plays them and
// records the sink pad, and the output and tag tests read that Recording after EOS. The error test
// reads the bus instead, and the push test feeds a GstHarness by hand. Expected times come from
// SampleTime, which scales a frame count at 44100 Hz to nanoseconds and rounds down: frame 4096
// gives 92879818.
GstClockTime SampleTime(uint64_t frame) { return gst_util_uint64_scale_int(frame, GST_SECOND, 44100); }

// dir has to stay declared before path: members are initialised in declaration order, and path is
// built from dir.
struct StreamFile {
  TempDir dir;
  std::string path;
  explicit StreamFile(const std::string& bytes) : path(dir.file("in.zrq")) { WriteFileBytes(path, bytes); }
};

// WordsOf copies bytes straight into int32_t, so the tests need the host's byte order: on a
// little-endian machine "S32" becomes "S32LE".
std::string NativeFormat(const char* base) {
  return std::string(base) + (G_BYTE_ORDER == G_LITTLE_ENDIAN ? "LE" : "BE");
}

TEST(Output, EventsCapsBuffersAndTimestamps) {
  const StreamFile file(gsttest::EncodedStream({.version = 7}));
  const std::vector<int32_t> words = gsttest::CliWords(file.path).words;
  Pipeline p("filesrc location=" + file.path + " ! zrqdec ! fakesink name=sink sync=false");
  ASSERT_EQ(p.PlayToEos(), "");
  const gsttest::Recording r = p.Recorded();

  // stream-start, caps, segment and tag before the first buffer; eos last.
  ASSERT_GE(r.events.size(), 6u);
  // The size check above keeps begin() + 5 inside the vector; six entries are the four events, one
  // buffer and eos.
  EXPECT_EQ(std::vector<std::string>(r.events.begin(), r.events.begin() + 5),
            (std::vector<std::string>{"stream-start", "caps", "segment", "tag", "buffer"}));
  EXPECT_EQ(r.events.back(), "eos");
  EXPECT_EQ(r.caps, std::vector<std::string>{"audio/x-raw, format=(string)" + NativeFormat("S32") +
                                             ", rate=(int)44100, channels=(int)2, layout=(string)interleaved"});
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_EQ(r.segments[0].format, GST_FORMAT_TIME);
  EXPECT_EQ(r.segments[0].start, 0u);
  // The exact length, which the open found.
  gint64 duration = -1;
  ASSERT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_TIME, &duration));
  // Two interleaved words make one frame, hence the division by 2.
  EXPECT_EQ(uint64_t(duration), SampleTime(words.size() / 2));

  std::string bytes;
  uint64_t next = 0;
  for (size_t i = 0; i < r.buffers.size(); ++i) {
    const gsttest::BufferRecord& b = r.buffers[i];
    const bool last = i + 1 == r.buffers.size();
    // The last buffer may be short, so its size is compared with itself and passes; the others
    // hold 4096 frames of two 4-byte words, 32768 bytes.
    EXPECT_EQ(b.bytes.size(), last ? b.bytes.size() : 4096u * 8) << "buffer " << i;
    // Offsets count frames, not bytes. Starting each buffer where the one before ended rules out
    // gaps and overlaps.
    EXPECT_EQ(b.offset, next);
    EXPECT_EQ(b.offsetEnd, next + b.bytes.size() / 8);
    // From the sample count: rounded durations never add up to a drift.
    EXPECT_EQ(b.pts, SampleTime(b.offset));
    // A duration is the difference of two rounded times, so pts plus duration is exactly the next
    // pts. For full buffers the first lasts 92879818 ns and the second, from 92879818 to
    // 185759637, lasts 92879819.
    EXPECT_EQ(b.duration, SampleTime(b.offsetEnd) - b.pts);
    EXPECT_EQ(b.discont, i == 0);
    next = b.offsetEnd;
    bytes += b.bytes;
  }
  // Covers the last buffer too, whose length the loop leaves open.
  EXPECT_EQ(WordsOf(bytes), words);
}

// F32 only when downstream takes nothing else: the words divided by 2^31.
TEST(Output, FloatWhenDownstreamAsksForIt) {
  const StreamFile file(gsttest::EncodedStream({.version = 6}));
  const std::vector<int32_t> words = gsttest::CliWords(file.path, {"--bits", "16"}).words;
  // The caps filter lets only F32 through, which forces the element's choice. bits=16 matches the
  // switch given to the command line, so both sides decode with the same option.
  Pipeline p("filesrc location=" + file.path + " ! zrqdec bits=16 ! audio/x-raw,format=" + NativeFormat("F32") +
             " ! fakesink name=sink sync=false");
  ASSERT_EQ(p.PlayToEos(), "");
  const gsttest::Recording r = p.Recorded();
  ASSERT_FALSE(r.caps.empty());
  EXPECT_NE(r.caps.back().find("format=(string)" + NativeFormat("F32")), std::string::npos) << r.caps.back();
  std::string bytes;
  for (const auto& b : r.buffers) bytes += b.bytes;
  // One 4-byte float for each word; the loop below relies on this to stay inside bytes.
  ASSERT_EQ(bytes.size(), words.size() * 4);
  size_t differ = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    float f;
    std::memcpy(&f, bytes.data() + 4 * i, 4);
    // Exact comparison works because dividing by a power of two adds no rounding here: -2147483648
    // gives -1.0 and 1073741824 gives 0.5. Mismatches are counted, so wrong output makes one
    // failure instead of one per sample.
    differ += f != float(words[i]) / 2147483648.0f;
  }
  EXPECT_EQ(differ, 0u);

  // Where downstream takes both, the words themselves.
  Pipeline both("filesrc location=" + file.path + " ! zrqdec ! audioconvert ! audio/x-raw,format=" +
                NativeFormat("F32") + " ! fakesink name=sink sync=false");
  ASSERT_EQ(both.PlayToEos(), "");
  // The description gives the decoder no name, so GStreamer numbers it, and the number depends on
  // how many were made earlier in the process. The search therefore goes by prefix.
  GstElement* dec = nullptr;
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(both.element()));
  GValue item = G_VALUE_INIT;
  // The GValue holds a reference to the element until it is reset. dec stays usable afterwards
  // because the pipeline in both owns the element until the test ends.
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* e = GST_ELEMENT(g_value_get_object(&item));
    if (g_str_has_prefix(GST_OBJECT_NAME(e), "zrqdec")) dec = e;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  ASSERT_NE(dec, nullptr);
  GstPad* src = gst_element_get_static_pad(dec, "src");
  ASSERT_NE(src, nullptr);
  // Read while the pipeline is still playing, since PlayToEos does not stop it, so the pad still
  // has its negotiated caps.
  GstCaps* caps = gst_pad_get_current_caps(src);
  ASSERT_NE(caps, nullptr);
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), NativeFormat("S32").c_str());
  gst_caps_unref(caps);
  gst_object_unref(src);
}

std::string TagString(GstTagList* tags, const char* tag) {
  gchar* value = nullptr;
  if (!tags || !gst_tag_list_get_string(tags, tag, &value)) return "<none>";
  std::string s = value;
  g_free(value);
  return s;
}

// The tag's texts as GStreamer reads every ID3v1 tag, id3demux's way: text
// that is valid UTF-8 stays as it is, other text is Latin-1; trailing spaces
// go; the year's leading digits make the date; genres by GStreamer's names.
struct TagCase {
  const char* name;
  std::optional<zrq::TagData> tag;
  // Expected: title, artist, album, comment, genre, year (0: none), track (0: none).
  const char *title, *artist, *album, *comment, *genre;
  int year;
  guint track;
};
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

const TagCase kTagCases[] = {
    {"latin1",
     zrq::TagData{"Ni\xf1o   ", "Motörhead", "\xc0 la carte", "2003", "fin de si\xe8" "cle", 12, 17},
     "Ni\xc3\xb1o", "Mot\xc3\xb6rhead", "\xc3\x80 la carte", "fin de si\xc3\xa8" "cle", "Rock", 2003, 12},
    {"no_track_unknown_genre", zrq::TagData{"T", "", "", "19x9", "c", -1, 200}, "T", "<none>", "<none>", "c",
     "<none>", 19, 0},
    {"full_fields", zrq::TagData{std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c'), "0000",
                                 std::string(30, 'd'), -1, 147},
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "cccccccccccccccccccccccccccccc",
     "dddddddddddddddddddddddddddddd", "Synthpop", 0, 0},
    {"no_tag", std::nullopt, "<none>", "<none>", "<none>", "<none>", "<none>", 0, 0},
};

class Tags : public ::testing::TestWithParam<TagCase> {};

TEST_P(Tags, TextsInUtf8CodecAndBitratesBeforeTheFirstBuffer) {
  const TagCase& c = GetParam();
  const StreamFile file(gsttest::StreamWith({.version = 7}, c.tag));
  int error = 0;
  zrq_decoder* d = zrq_open_file(file.path.c_str(), &error);
  ASSERT_NE(d, nullptr);
  zrq_info info;
  zrq_get_info(d, &info);
  zrq_close(d);

  Pipeline p("filesrc location=" + file.path + " ! zrqdec ! fakesink name=sink sync=false");
  ASSERT_EQ(p.PlayToEos(), "");
  const gsttest::Recording r = p.Recorded();
  GstTagList* tags = r.tags.get();
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(TagString(tags, GST_TAG_TITLE), c.title);
  EXPECT_EQ(TagString(tags, GST_TAG_ARTIST), c.artist);
  EXPECT_EQ(TagString(tags, GST_TAG_ALBUM), c.album);
  EXPECT_EQ(TagString(tags, GST_TAG_COMMENT), c.comment);
  EXPECT_EQ(TagString(tags, GST_TAG_GENRE), c.genre);
  EXPECT_EQ(TagString(tags, GST_TAG_AUDIO_CODEC), "ZRQ stream version 7");
  EXPECT_EQ(TagString(tags, GST_TAG_CONTAINER_FORMAT), "ZRQ");
  GstDateTime* date = nullptr;
  EXPECT_EQ(gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date), c.year != 0);
  if (date) {
    EXPECT_EQ(gst_date_time_get_year(date), c.year);
    EXPECT_FALSE(gst_date_time_has_month(date));
    gst_date_time_unref(date);
  }
  guint track = 0;
  EXPECT_EQ(gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &track), c.track != 0);
  EXPECT_EQ(track, c.track);
  guint bitrate = 0, nominal = 0;
  ASSERT_TRUE(gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate));
  ASSERT_TRUE(gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &nominal));
  EXPECT_EQ(bitrate, guint(std::lround(info.bitrate_kbps * 1000)));
  EXPECT_EQ(nominal, bitrate);

  // The same texts where the tag demuxer takes the tag first (the ID3
  // finder claims a tagged file it is not told is ZRQ by its name).
  const std::string bin = file.dir.file("in.bin");
  WriteFileBytes(bin, ReadFileBytes(file.path));
  Pipeline demuxed("filesrc location=" + bin + " ! decodebin ! fakesink name=sink sync=false");
  ASSERT_EQ(demuxed.PlayToEos(), "");
  GstTagList* other = demuxed.Recorded().tags.get();
  ASSERT_NE(other, nullptr);
  for (const char* tag : {GST_TAG_TITLE, GST_TAG_ARTIST, GST_TAG_ALBUM, GST_TAG_COMMENT, GST_TAG_GENRE})
    EXPECT_EQ(TagString(other, tag), TagString(tags, tag)) << tag;
  guint otherTrack = 0;
  gst_tag_list_get_uint(other, GST_TAG_TRACK_NUMBER, &otherTrack);
  EXPECT_EQ(otherTrack, track);
}

// GoogleTest builds test names from these, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, Tags, ::testing::ValuesIn(kTagCases),
                         [](const ::testing::TestParamInfo<TagCase>& info) { return info.param.name; });

// The element reads the tag as GStreamer reads every ID3v1 tag (id3demux's
// texts above); for a tag of Latin-1 texts, none of whose bytes happen to
// make UTF-8, and a genre GStreamer names as the library does, that gives
// the library's texts, which every other front end shows: characters above
// 0x7F, trailing blanks gone, an empty field none, an unknown genre none.
// (Bytes that make UTF-8 GStreamer reads as UTF-8, and a few genres it
// spells its own way, 147 "Synthpop" for one, as in the cases above; and a
// text that starts with the bytes FF FE, which it takes for UTF-16.)
TEST(TagTexts, AreTheLibrarysForLatin1Tags) {
  const zrq::TagData cases[] = {
      {"Ni\xf1o   ", "\xc0 la carte", "", "2003", "fin de si\xe8" "cle ", 12, 17},
      {"T", "", "", "1999", "", -1, 200},
      {"\xe9t\xe9 \xb0", "ascii", "Album", "1970", "x\xff", 3, 255},
  };
  for (const zrq::TagData& tag : cases) {
    SCOPED_TRACE(tag.title);
    const StreamFile file(gsttest::StreamWith({.version = 7}, tag));
    int error = 0;
    zrq_decoder* d = zrq_open_file(file.path.c_str(), &error);
    ASSERT_NE(d, nullptr);
    zrq_info info;
    zrq_get_info(d, &info);
    Pipeline p("filesrc location=" + file.path + " ! zrqdec ! fakesink name=sink sync=false");
    ASSERT_EQ(p.PlayToEos(), "");
    GstTagList* tags = p.Recorded().tags.get();
    ASSERT_NE(tags, nullptr);
    // GStreamer has no empty texts: an empty field is no tag.
    const auto library = [](const char* text) { return text && *text ? std::string(text) : std::string("<none>"); };
    EXPECT_EQ(TagString(tags, GST_TAG_TITLE), library(info.title_utf8));
    EXPECT_EQ(TagString(tags, GST_TAG_ARTIST), library(info.artist_utf8));
    EXPECT_EQ(TagString(tags, GST_TAG_ALBUM), library(info.album_utf8));
    EXPECT_EQ(TagString(tags, GST_TAG_COMMENT), library(info.comment_utf8));
    EXPECT_EQ(TagString(tags, GST_TAG_GENRE), library(info.genre));
    zrq_close(d);
  }
}

// The error message of a pipeline: domain, code, and as its text the
// command line's message for the same bytes.
struct ErrorCase {
  const char* name;
  std::string bytes;
  GQuark domain;
  int code;
  const char* text;  // how the text starts
  bool inFrames;     // the header was good and the frames ended badly
};

std::vector<ErrorCase> ErrorCases() {
  std::string wave = "RIFF";
  wave += std::string(40, '\x01');
  wave += std::string(20000, '\0');
  // Headers no stream can be decoded with: an SV7 header's highest band 40
  // (the low six bits of its twelfth byte), an SV5 header's block size 0
  // (the low six bits of its first).
  std::string maxBand = gsttest::StreamWith({.version = 7}, std::nullopt);
  maxBand[11] = char((uint8_t(maxBand[11]) & 0xC0) | 40);
  std::string blockSize = gsttest::StreamWith({.version = 5}, std::nullopt);
  blockSize[0] = char(uint8_t(blockSize[0]) & 0xC0);
  return {
      {"broken", gsttest::StreamWith({.version = 7}, std::nullopt, {{10, 5}}), GST_STREAM_ERROR,
       GST_STREAM_ERROR_DECODE, "broken frame 10/", true},
      {"truncated", gsttest::StreamWith({.version = 6}, std::nullopt, {}, 50001), GST_STREAM_ERROR,
       GST_STREAM_ERROR_DECODE, "stream truncated in frame ", true},
      {"not_zrq", wave, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "Invalid Bitstream or unknown StreamVersion (", false},
      {"sv7_magic_version6", "ZRQ\x06" + std::string(4000, '\x55'), GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
       "Invalid Bitstream or unknown StreamVersion (6)", false},
      {"max_band_40", maxBand, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
       "Invalid maximum band 40 in stream header (at most 31)", false},
      {"block_size_0", blockSize, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "Invalid block size 0 in stream header", false},
  };
}

// Plays the pipeline; its error, or nothing where it ended otherwise.
std::optional<gsttest::ErrorMessage> PlayToError(Pipeline& p) {
  gst_element_set_state(p.element(), GST_STATE_PLAYING);
  GstMessage* m = p.Wait(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const auto e = gsttest::ParseError(m);
  if (m) gst_message_unref(m);
  return e;
}

// In pull mode the duration of a damaged or cut stream is then the length of
// its good frames, what the command line writes.
TEST(Errors, DomainCodeAndTheCommandLinesTextInPullAndPushMode) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.name);
    const StreamFile file(c.bytes);
    const gsttest::CliDecode cli = gsttest::CliWords(file.path);
    const std::string said = gsttest::ConsoleEnding(cli.err);
    ASSERT_EQ(said.rfind(c.text, 0), 0u) << said;
    // Pull mode from the file; push mode from a source without random access.
    for (const bool pull : {true, false}) {
      const std::string source = "filesrc location=" + file.path + (pull ? "" : " ! queue");
      SCOPED_TRACE(source);
      Pipeline p(source + " ! zrqdec name=dec ! fakesink name=sink sync=false");
      const auto e = PlayToError(p);
      ASSERT_TRUE(e) << "no error message";
      EXPECT_EQ(e->source, "dec");
      EXPECT_EQ(e->domain, c.domain);
      EXPECT_EQ(e->code, c.code);
      EXPECT_EQ(e->text, said);
      if (pull && c.inFrames) {
        gint64 duration = -1;
        ASSERT_TRUE(gst_element_query_duration(p.Get("dec"), GST_FORMAT_DEFAULT, &duration));
        EXPECT_EQ(uint64_t(duration), cli.words.size() / 2);
      }
    }
  }
}

// Through decodebin, which drops the errors of an element while it tries it:
// a stream damaged in its very first frame fails as soon as it opens, and
// its error must come after decodebin's trial, from pull and push mode
// alike, every time.
TEST(Errors, DamageInTheFirstFrameReachesTheApplicationThroughDecodebin) {
  const StreamFile file(gsttest::StreamWith({.version = 7}, std::nullopt, {{0, 3}}));
  const std::string said = gsttest::ConsoleEnding(gsttest::CliWords(file.path).err);
  ASSERT_EQ(said.rfind("broken frame 0/", 0), 0u) << said;
  for (const std::string& source : {"filesrc location=" + file.path, "filesrc location=" + file.path + " ! queue"})
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(source + ", run " + std::to_string(i));
      Pipeline p(source + " ! decodebin ! fakesink name=sink sync=false");
      const auto e = PlayToError(p);
      ASSERT_TRUE(e) << "no error message";
      EXPECT_EQ(e->text, said);
    }
}

// Push mode through the harness: the input in pieces of random sizes.
TEST(PushMode, EveryCuttingGivesTheCommandLinesWordsAndEvents) {
  gsttest::InitGst();
  const uint32_t seed = 99;
  std::mt19937 random(seed);
  for (const StreamRecipe& recipe : {StreamRecipe{.version = 7}, StreamRecipe{.version = 4, .blockSize = 5}}) {
    const std::string& stream = gsttest::EncodedStream(recipe);
    const StreamFile file(stream);
    const std::vector<int32_t> words = gsttest::CliWords(file.path).words;
    for (const size_t largest : {size_t(1), size_t(100), size_t(5000), size_t(200000)}) {
      SCOPED_TRACE(Name(recipe) + ", pieces up to " + std::to_string(largest) + " bytes, seed " + std::to_string(seed));
      GstHarness* h = gst_harness_new_with_padnames("zrqdec", "sink", "src");
      gst_harness_set_src_caps_str(h, "audio/x-zrq");
      GstElement* dec = h->element;
      std::string bytes;
      const auto pullAll = [&] {
        while (gst_harness_buffers_in_queue(h) > 0) {
          GstBuffer* b = gst_harness_pull(h);
          const size_t size = gst_buffer_get_size(b);
          bytes.resize(bytes.size() + size);
          gst_buffer_extract(b, 0, bytes.data() + bytes.size() - size, size);
          gst_buffer_unref(b);
        }
      };
      for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(stream.size() - at, 1 + size_t(random()) % largest);
        ASSERT_EQ(gst_harness_push(h, gst_buffer_new_memdup(stream.data() + at, n)), GST_FLOW_OK) << "at " << at;
        at += n;
        pullAll();
      }
      ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
      pullAll();
      EXPECT_EQ(WordsOf(bytes), words);

      // The length, an estimate while the stream came, is exact at its end.
      gint64 duration = -1;
      ASSERT_TRUE(gst_element_query_duration(dec, GST_FORMAT_DEFAULT, &duration));
      EXPECT_EQ(uint64_t(duration), words.size() / 2);

      // No seeking from a pipe; events as in pull mode, then EOS.
      GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
      GstPad* src = gst_element_get_static_pad(dec, "src");
      ASSERT_TRUE(gst_pad_query(src, seeking));
      gboolean seekable = TRUE;
      gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
      gst_query_unref(seeking);
      gst_object_unref(src);
      EXPECT_FALSE(seekable);
      std::vector<std::string> events;
      while (GstEvent* e = gst_harness_try_pull_event(h)) {
        events.push_back(GST_EVENT_TYPE_NAME(e));
        gst_event_unref(e);
      }
      EXPECT_EQ(events, (std::vector<std::string>{"stream-start", "caps", "segment", "tag", "eos"}));
      gst_harness_teardown(h);
    }
  }
}

}  // namespace
