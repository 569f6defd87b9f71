// SPDX-License-Identifier: BSD-3-Clause
// The corpus sweep: every stream of the project's corpus (every version,
// block sizes 1 to 63, 1 to 10 frames, tagged and untagged, named .zrq or
// .bin) through decodebin from a file (pull mode) and from a source that only
// pushes, and through playbin, gives the command line's words and ends in
// EOS. Players find files by their content; these are found whatever their
// name, also behind the tag demuxer that takes a tagged one first.
#include "gst/gst_support.h"

namespace {

using gsttest::CorpusStream;
using gsttest::Pipeline;
using gsttest::WordsOf;

std::vector<int32_t> Played(Pipeline& p, const std::string& what) {
  const std::string ended = p.PlayToEos();
  EXPECT_EQ(ended, "") << what;
  std::string bytes;
  for (const gsttest::BufferRecord& b : p.Recorded().buffers) bytes += b.bytes;
  return WordsOf(bytes);
}

class Corpus : public ::testing::TestWithParam<int> {};

TEST_P(Corpus, DecodebinAndPlaybinGiveTheCommandLinesWords) {
  const int version = GetParam();
  TempDir dir;
  size_t streams = 0;
  for (const CorpusStream& c : gsttest::Corpus()) {
    if (c.version != version) continue;
    SCOPED_TRACE(c.name);
    streams++;
    const std::string file = dir.file(c.name);
    WriteFileBytes(file, c.bytes);
    const gsttest::CliDecode cli = gsttest::CliWords(file);
    ASSERT_EQ(cli.status, 0) << cli.err;

    Pipeline pulled("filesrc location=" + file + " ! decodebin ! fakesink name=sink sync=false");
    ASSERT_EQ(Played(pulled, "decodebin, pull mode"), cli.words);
    // A queue makes upstream push its bytes, as a pipe or the network does.
    Pipeline pushed("filesrc location=" + file + " ! queue ! decodebin ! fakesink name=sink sync=false");
    ASSERT_EQ(Played(pushed, "decodebin, push mode"), cli.words);

    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(playbin && sink);
    g_object_set(sink, "sync", FALSE, nullptr);
    g_object_set(playbin, "uri", ("file://" + file).c_str(), "audio-sink", sink, "video-sink",
                 gst_element_factory_make("fakesink", nullptr), nullptr);
    Pipeline played(playbin, sink);
    ASSERT_EQ(Played(played, "playbin"), cli.words);
  }
  EXPECT_GT(streams, 0u);
}

// Cut downloads: streams cut at many places, from a file and through a
// source that only pushes. Where the command line keeps good samples after
// at least one block check, decodebin finds the stream too and gives the
// same samples before its error.
TEST(CutStreams, GiveTheCommandLinesGoodSamplesThenTheirError) {
  TempDir dir;
  const gsttest::StreamRecipe recipes[] = {{.version = 5, .blockSize = 3}, {.version = 6, .blockSize = 2},
                                           {.version = 4}, {.version = 7}};
  for (const gsttest::StreamRecipe& recipe : recipes) {
    const std::string& whole = gsttest::EncodedStream(recipe);
    for (const size_t cut : {size_t(9001), size_t(13836), size_t(40000), whole.size() / 2, whole.size() - 5}) {
      SCOPED_TRACE(Name(recipe) + " cut to " + std::to_string(cut) + " bytes");
      const std::string file = dir.file("cut.zrq");
      WriteFileBytes(file, whole.substr(0, cut));
      const gsttest::CliDecode cli = gsttest::CliWords(file);
      ASSERT_EQ(cli.status, 2) << cli.err;
      // Good samples after a check: more than a block's worth of frames.
      ASSERT_GT(cli.words.size() / 2, recipe.blockSize * 1152);
      for (const char* via : {" ! ", " ! queue ! "}) {
        Pipeline p("filesrc location=" + file + via + "decodebin ! fakesink name=sink sync=false");
        // The error may come before the pipeline is playing, or after; its
        // text is the command line's message.
        const std::string said = gsttest::ConsoleEnding(cli.err);
        ASSERT_EQ(said.rfind("stream truncated in frame ", 0), 0u) << cli.err;
        EXPECT_NE(p.PlayToEos().find(said), std::string::npos) << via;
        std::string bytes;
        for (const gsttest::BufferRecord& b : p.Recorded().buffers) bytes += b.bytes;
        EXPECT_EQ(WordsOf(bytes), cli.words) << via;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Corpus, ::testing::Values(4, 5, 6, 7),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "SV" + std::to_string(info.param);
                         });

}  // namespace
