// SPDX-License-Identifier: BSD-3-Clause
// What a desktop player does with playbin: a bus watch in its main loop that
// stops the pipeline on an error, and an about-to-finish handler (which
// playbin calls in the streaming thread) that waits for the main loop before
// it queues the next track. A cut or damaged stream must end in its error,
// after its good samples, and leave the main loop free; a whole one plays to
// EOS through the handler.
#include <chrono>
#include <condition_variable>

#include "gst/gst_support.h"

namespace {

using gsttest::Pipeline;
using gsttest::WordsOf;

struct PlayerCase {
  const char* name;
  gsttest::StreamRecipe recipe;
  std::vector<std::pair<uint32_t, int32_t>> lengthFieldDelta;
  std::optional<size_t> truncateTo;
  bool fails;
};
void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

const PlayerCase kPlayerCases[] = {
    {"SV7_whole", {.version = 7}, {}, std::nullopt, false},
    {"SV7_truncated", {.version = 7}, {}, 70001, true},
    {"SV6_damaged", {.version = 6}, {{30, 2}}, std::nullopt, true},
    {"SV5_truncated_in_a_block", {.version = 5, .blockSize = 3}, {}, 50000, true},
};

// How long the test waits for the main loop before it calls it stuck.
constexpr auto kStuck = std::chrono::seconds(15);

struct Player {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GstElement* playbin = nullptr;
  std::mutex mutex;
  std::condition_variable ranCond;
  bool ran = false;        // the main loop ran what about-to-finish asked of it
  bool stuck = false;      // it did not within kStuck
  int aboutToFinish = 0;
  std::string ending;      // "eos", "error: ...", or "nothing"

  static void AboutToFinish(GstElement*, gpointer data) {
    auto* p = static_cast<Player*>(data);
    std::unique_lock<std::mutex> lock(p->mutex);
    p->aboutToFinish++;
    p->ran = false;
    g_main_context_invoke(p->context, +[](gpointer d) -> gboolean {
      auto* q = static_cast<Player*>(d);
      std::lock_guard<std::mutex> l(q->mutex);
      q->ran = true;
      q->ranCond.notify_all();
      return G_SOURCE_REMOVE;
    }, p);
    if (!p->ranCond.wait_for(lock, kStuck, [p] { return p->ran; })) p->stuck = true;
  }

  static gboolean OnMessage(GstBus*, GstMessage* m, gpointer data) {
    auto* p = static_cast<Player*>(data);
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
      p->ending = "error: " + gsttest::ParseError(m)->text;
      // Where the player stops the pipeline: here, in its main thread.
      gst_element_set_state(p->playbin, GST_STATE_NULL);
      g_main_loop_quit(p->loop);
    } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
      p->ending = "eos";
      g_main_loop_quit(p->loop);
    }
    return G_SOURCE_CONTINUE;
  }
};

class Players : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(Players, EndWithoutHangingTheMainLoop) {
  const PlayerCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.file("track.zrq");
  WriteFileBytes(file, gsttest::StreamWith(c.recipe, std::nullopt, c.lengthFieldDelta, c.truncateTo));
  const gsttest::CliDecode cli = gsttest::CliWords(file);
  ASSERT_EQ(cli.status, c.fails ? 2 : 0) << cli.err;

  gsttest::InitGst();
  Player player;
  player.context = g_main_context_new();
  g_main_context_push_thread_default(player.context);
  player.loop = g_main_loop_new(player.context, FALSE);
  player.playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  g_object_set(player.playbin, "uri", ("file://" + file).c_str(), "audio-sink", sink, "video-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  g_signal_connect(player.playbin, "about-to-finish", G_CALLBACK(Player::AboutToFinish), &player);
  {
    Pipeline p(player.playbin, sink);
    GstBus* bus = gst_element_get_bus(player.playbin);
    gst_bus_add_watch(bus, Player::OnMessage, &player);
    player.ending = "nothing";
    GSource* guard = g_timeout_source_new_seconds(guint(kStuck.count()));
    g_source_set_callback(guard, +[](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, player.loop, nullptr);
    g_source_attach(guard, player.context);
    gst_element_set_state(player.playbin, GST_STATE_PLAYING);
    g_main_loop_run(player.loop);
    g_source_destroy(guard);
    g_source_unref(guard);

    {
      std::lock_guard<std::mutex> lock(player.mutex);
      EXPECT_FALSE(player.stuck) << "about-to-finish waited for the main loop for " << kStuck.count() << " s";
      EXPECT_EQ(player.aboutToFinish, c.fails ? 0 : 1);
    }
    if (c.fails) {
      EXPECT_EQ(player.ending.rfind("error: ", 0), 0u) << player.ending;
    } else {
      EXPECT_EQ(player.ending, "eos");
    }
    std::string bytes;
    for (const gsttest::BufferRecord& b : p.Recorded().buffers) bytes += b.bytes;
    EXPECT_EQ(WordsOf(bytes), cli.words) << "the good samples, before the error";
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
  }
  g_main_loop_unref(player.loop);
  g_main_context_pop_thread_default(player.context);
  g_main_context_unref(player.context);
}

INSTANTIATE_TEST_SUITE_P(Tracks, Players, ::testing::ValuesIn(kPlayerCases),
                         [](const ::testing::TestParamInfo<PlayerCase>& info) { return info.param.name; });

}  // namespace
