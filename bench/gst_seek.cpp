// SPDX-License-Identifier: BSD-3-Clause
// Times what a player waits for in GStreamer on a long stream, for
// bench/run.sh: filesrc ! zrqdec ! fakesink, the plugin from GST_PLUGIN_PATH.
//
//   gst_seek FILE [REPS]
//
// - open: from the change to PAUSED to the preroll (async-done), and the
//   duration query of the pipeline right after it (the one a player or
//   gst-discoverer-1.0 makes);
// - the first far seek after the open (to 90 % of the stream, flushing,
//   accurate), while paused: the seek call and the time to the preroll at
//   the target;
// - a seek (to 10 %) while that first far seek is still being served: the
//   call, which flushes the other out, and the time to its preroll;
// - 20 seeks to positions spread over the stream in a shuffled order, one
//   pipeline: the slowest and the median preroll;
// - a player: playing in real time (fakesink sync=true) for a few seconds,
//   then the same far seek: the seek call and the preroll.
//
// Each figure is the fastest of REPS (default 3) runs on new pipelines: on a
// machine shared with others, the run least disturbed.
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPositions = 20;
constexpr double kPlaySeconds = 4.0;

double NowMs() { return double(g_get_monotonic_time()) / 1e3; }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "gst_seek: %s\n", what);
  std::exit(1);
}

// Waits for async-done (or fails on an error or after 30 s).
void AwaitAsyncDone(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  gst_object_unref(bus);
  if (!m || GST_MESSAGE_TYPE(m) != GST_MESSAGE_ASYNC_DONE) Fail("no preroll");
  gst_message_unref(m);
}

GstElement* NewPipeline(const char* path, bool sync) {
  const std::string description = std::string("filesrc location=\"") + path + "\" ! zrqdec ! fakesink sync=" +
                                  (sync ? "true" : "false");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) Fail(error ? error->message : "no pipeline");
  return pipeline;
}

struct Opened {
  double prerollMs, durationMs;
  gint64 duration;
};

Opened Open(GstElement* pipeline) {
  Opened o{};
  const double t0 = NowMs();
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  AwaitAsyncDone(pipeline);
  const double t1 = NowMs();
  if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &o.duration)) Fail("no duration");
  const double t2 = NowMs();
  o.prerollMs = t1 - t0;
  o.durationMs = t2 - t1;
  return o;
}

struct Seeked {
  double callMs, prerollMs;
};

// A flushing, accurate seek in time; the call, and the time to its preroll
// (unless told not to wait for it).
Seeked Seek(GstElement* pipeline, gint64 time, bool await = true) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_flushing(bus, TRUE);  // drops what is there (old async-done, ...)
  gst_bus_set_flushing(bus, FALSE);
  gst_object_unref(bus);
  const double t0 = NowMs();
  if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                               time))
    Fail("seek refused");
  const double t1 = NowMs();
  if (!await) return {t1 - t0, 0.0};
  AwaitAsyncDone(pipeline);
  return {t1 - t0, NowMs() - t0};
}

void Close(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gst_seek FILE [REPS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  gst_init(nullptr, nullptr);

  double preroll = 1e30, duration = 1e30, farCall = 1e30, far = 1e30, slowest = 1e30, median = 1e30;
  double playCall = 1e30, play = 1e30, overCall = 1e30, over = 1e30;
  gint64 length = 0;
  std::mt19937 random(1);
  for (int r = 0; r < reps; ++r) {
    GstElement* p = NewPipeline(path, false);
    const Opened o = Open(p);
    length = o.duration;
    preroll = std::min(preroll, o.prerollMs);
    duration = std::min(duration, o.durationMs);
    const Seeked s = Seek(p, length / 10 * 9);
    farCall = std::min(farCall, s.callMs);
    far = std::min(far, s.prerollMs);
    Close(p);

    p = NewPipeline(path, false);
    Open(p);
    Seek(p, length / 10 * 9, false);
    const Seeked o2 = Seek(p, length / 10);
    overCall = std::min(overCall, o2.callMs);
    over = std::min(over, o2.prerollMs);
    Close(p);

    p = NewPipeline(path, false);
    Open(p);
    std::vector<gint64> positions;
    for (int i = 0; i < kPositions; ++i) positions.push_back(length / kPositions * i + length / (2 * kPositions));
    std::shuffle(positions.begin(), positions.end(), random);
    std::vector<double> times;
    for (const gint64 at : positions) times.push_back(Seek(p, at).prerollMs);
    slowest = std::min(slowest, *std::max_element(times.begin(), times.end()));
    median = std::min(median, Median(times));
    Close(p);

    p = NewPipeline(path, true);
    Open(p);
    gst_element_set_state(p, GST_STATE_PLAYING);
    g_usleep(gulong(kPlaySeconds * 1e6));
    const Seeked q = Seek(p, length / 10 * 9);
    playCall = std::min(playCall, q.callMs);
    play = std::min(play, q.prerollMs);
    Close(p);
  }
  std::printf("stream of %.1f s; fastest of %d runs, in ms\n", double(length) / GST_SECOND, reps);
  std::printf("open to preroll %.1f, then the duration query %.3f\n", preroll, duration);
  std::printf("first seek after the open, to 90 %% while paused: the call %.3f, to its preroll %.1f\n", farCall, far);
  std::printf("a seek to 10 %% while that one is served: the call %.3f, to its preroll %.1f\n", overCall, over);
  std::printf("%d seeks spread over the stream, shuffled, one pipeline: preroll slowest %.1f, median %.1f\n",
              kPositions, slowest, median);
  std::printf("playing in real time for %.0f s, then the seek to 90 %%: the call %.3f, to its preroll %.1f\n",
              kPlaySeconds, playCall, play);
  return 0;
}
