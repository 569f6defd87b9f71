// SPDX-License-Identifier: BSD-3-Clause
#include "gst/gst_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

#include "signals.h"

namespace gsttest {

// Every Pipeline constructor calls this, as do tests that build a harness without one. call_once
// makes repeated calls free, and a second thread waits until the first has finished gst_init.
void InitGst() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Also the key of the caches in EncodedFrames and EncodedStream: a field that changes the encoding
// but is left out here would make two recipes share one stream. Fields at their usual value add
// nothing, so version 4 with block size 5 gives "SV4_block5".
std::string Name(const StreamRecipe& s) {
  std::string name = "SV" + std::to_string(s.version);
  if (s.midSide) name += "_ms";
  if (s.intensity) name += "_intensity";
  if (s.bitrate) name += "_bitrate" + std::to_string(s.bitrate);
  if (s.blockSize != 1) name += "_block" + std::to_string(s.blockSize);
  if (s.length != StreamRecipe{}.length) name += "_len" + std::to_string(s.length);
  if (s.seed != 1) name += "_seed" + std::to_string(s.seed);
  return name;
}

void PrintTo(const StreamRecipe& s, std::ostream* os) { *os << Name(s); }

namespace {

// Length and seed are not passed on here: they shape the signal, which EncodedFrames makes itself.
zrq::PcmEncodeOptions EncodeOptions(const StreamRecipe& s) {
  zrq::PcmEncodeOptions o;
  o.version = s.version;
  o.snrDb = 40.0;  // a few hundred kbit/s: frames of ordinary size
  o.midSide = s.midSide;
  o.intensity = s.intensity;
  o.bitrate = s.bitrate;
  o.blockSize = s.blockSize;
  return o;
}

// The reference outlives the lock because std::map never moves its nodes and nothing is erased.
// The lock is held while encoding, so a second caller with the same recipe waits and then finds
// the result.
const zrq::EncodedPcm& EncodedFrames(const StreamRecipe& s) {
  static std::mutex mutex;
  static std::map<std::string, zrq::EncodedPcm> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(Name(s));
  if (it == cache.end()) {
    const zrq::StereoSignal signal = zrq::MakeMusicLike(s.length, s.seed);
    it = cache.emplace(Name(s), zrq::EncodePcmFrames(signal.left, signal.right, EncodeOptions(s))).first;
  }
  return it->second;
}

}  // namespace

const std::string& EncodedStream(const StreamRecipe& s) {
  static std::mutex mutex;
  static std::map<std::string, std::string> cache;
  // Fetched before this function takes its own lock, so the two cache mutexes are never held
  // together.
  const zrq::EncodedPcm& frames = EncodedFrames(s);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(Name(s));
  if (it == cache.end()) it = cache.emplace(Name(s), zrq::WriteStream(frames.params, frames.frames)).first;
  return it->second;
}

std::string StreamWith(const StreamRecipe& s, const std::optional<zrq::TagData>& tag,
                       const std::vector<std::pair<uint32_t, int32_t>>& lengthFieldDelta,
                       std::optional<size_t> truncateTo) {
  // A copy, because the cached frames serve other tests too. Only the writing is repeated for each
  // tag or damage, not the encoding.
  zrq::EncodedPcm e = EncodedFrames(s);
  e.params.tag = tag;
  e.params.lengthFieldDelta = lengthFieldDelta;
  e.params.truncateTo = truncateTo;
  return zrq::WriteStream(e.params, e.frames);
}

// The byte E9 is a Latin-1 letter and not valid UTF-8 at the end of a text, so a reader has to
// convert the title.
const zrq::TagData kCorpusTag{"Caf\xe9", "Artist", "Album", "2001", "comment", 7, 13};

namespace {

// The characters of signal, each encoded once per version: ten frames of it,
// of which a stream takes the first few.
struct Character {
  const char* name;
  double gain;
  bool midSide, intensity;
  uint32_t bitrate;  // SV4-SV6 header field; above 160 kbit/s intensity starts at band 16
};
// The position in this table picks the character in MakeCorpusStream and seeds its signal, so
// reordering or adding entries changes the streams and names of the corpus.
const Character kCharacters[] = {
    {"music", 1.0, false, false, 0},
    {"quiet", 0.002, false, false, 0},
    {"loud", 2.8, false, false, 0},
    {"ms", 1.0, true, false, 0},
    {"intensity16", 1.0, false, true, 200},
};

// The block size is not part of the key, since it is set only when the stream is written. The
// whole corpus therefore needs at most 4 versions times 5 characters, 20 encodings.
const zrq::EncodedPcm& CharacterFrames(int version, size_t character) {
  static std::mutex mutex;
  static std::map<std::pair<int, size_t>, zrq::EncodedPcm> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find({version, character});
  if (it == cache.end()) {
    const Character& c = kCharacters[character];
    zrq::StereoSignal signal = zrq::MakeMusicLike(10 * 1152, 5 + uint32_t(character));
    // Gain may push samples out of the 16-bit range: with gain 2.8, a sample of 20000 would be
    // 56000 and is held at 32767.
    for (std::vector<double>* channel : {&signal.left, &signal.right})
      for (double& x : *channel) x = std::clamp(x * c.gain, -32767.0, 32767.0);
    zrq::PcmEncodeOptions o;
    o.version = version;
    o.snrDb = 40.0;
    o.midSide = c.midSide;
    // Version 7 is encoded without intensity, though its streams still carry the character's name.
    o.intensity = c.intensity && version != 7;
    o.bitrate = c.bitrate;
    it = cache.emplace(std::make_pair(version, character), zrq::EncodePcmFrames(signal.left, signal.right, o)).first;
  }
  return it->second;
}

// All variation comes from mix, so every run builds the same streams. Version 7, block size 1, 1
// frame: mix is 49 + 3 + 1 = 53, character 53 % 5 = 3 ("ms"), last frame 1 + 20617 % 1152 = 1034
// samples, 26 is even so tagged, 13 is odd so ".bin": "SV7_frames1_ms_tagged.bin".
CorpusStream MakeCorpusStream(int version, uint32_t blockSize, uint32_t frames) {
  const uint32_t mix = uint32_t(version) * 7 + blockSize * 3 + frames;
  const size_t character = mix % std::size(kCharacters);
  zrq::EncodedPcm e = CharacterFrames(version, character);
  // frames must be at most 10, the number encoded; a larger value would append empty frames.
  e.frames.resize(frames);
  e.params.blockSize = blockSize;
  // SV6 and SV7: a last frame from nearly empty to full.
  e.params.lastFrameSamples = int(1 + (mix * 389) % 1152);
  // The tag follows bit 1 of mix and the extension bit 2, so eight consecutive values of mix cover
  // all four combinations.
  const bool tagged = (mix / 2) % 2 == 0;
  if (tagged) e.params.tag = kCorpusTag;
  const char* extension = (mix / 4) % 2 == 0 ? ".zrq" : ".bin";
  std::string name = "SV" + std::to_string(version);
  if (version != 7) name += "_block" + std::to_string(blockSize);
  name += "_frames" + std::to_string(frames) + "_" + kCharacters[character].name;
  if (tagged) name += "_tagged";
  name += extension;
  return {name, version, blockSize, frames, tagged, zrq::WriteStream(e.params, e.frames)};
}

}  // namespace

// Built on the first call and kept: 10 streams of version 7, and for each of versions 4 to 6 11 *
// 10 + 52 = 162, together 496.
const std::vector<CorpusStream>& Corpus() {
  static const std::vector<CorpusStream> corpus = [] {
    std::vector<CorpusStream> streams;
    for (uint32_t frames = 1; frames <= 10; ++frames) streams.push_back(MakeCorpusStream(7, 1, frames));
    for (int version = 4; version <= 6; ++version)
      for (uint32_t blockSize = 1; blockSize <= 63; ++blockSize) {
        if (blockSize <= 11) {
          for (uint32_t frames = 1; frames <= 10; ++frames)
            streams.push_back(MakeCorpusStream(version, blockSize, frames));
        } else {
          // One stream for each larger block size, its frame count taken from the last digit:
          // block size 12 gets 3 frames, 63 gets 4.
          streams.push_back(MakeCorpusStream(version, blockSize, 1 + blockSize % 10));
        }
      }
    return streams;
  }();
  return corpus;
}

// The starts are tried in this order, so a broken frame wins over a truncation wherever each
// stands in the text. The result has no "zorvex: " prefix, and is empty if none of them occurs.
std::string ConsoleEnding(const std::string& err) {
  for (const char* start : {"zorvex: broken frame ", "zorvex: stream truncated ", "zorvex: Invalid "}) {
    const size_t at = err.find(start);
    if (at == std::string::npos) continue;
    const size_t from = at + std::strlen("zorvex: ");
    // Without a carriage return find gives npos, and the huge count that results makes substr run
    // to the end.
    return err.substr(from, err.find('\r', from) - from);
  }
  return "";
}

// Words are in the machine's byte order. One to three bytes left over at the end are dropped: 10
// bytes give 2 words.
std::vector<int32_t> WordsOf(const std::string& bytes) {
  std::vector<int32_t> words(bytes.size() / 4);
  // The data pointer of an empty vector may be null, which memcpy must not get even for zero
  // bytes.
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// The status is returned unchecked, so a decode that fails still gives the words written before
// the failure, together with its messages.
CliDecode CliWords(const std::string& file, const std::vector<std::string>& switches) {
  std::vector<std::string> args = {"--raw"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back(file);
  args.push_back("-");
  const RunResult r = RunZorvexBinary(args);
  return {r.status, WordsOf(r.out), r.err};
}

std::string Tool(const char* name) {
  static const std::map<std::string, std::string> tools = {
      {"gst-launch-1.0", ZORVEX_GST_LAUNCH},       {"gst-inspect-1.0", ZORVEX_GST_INSPECT},
      {"gst-typefind-1.0", ZORVEX_GST_TYPEFIND},   {"gst-discoverer-1.0", ZORVEX_GST_DISCOVERER},
      {"gst-play-1.0", ZORVEX_GST_PLAY},
      {"metaflac", ZORVEX_METAFLAC},               {"flac", ZORVEX_FLAC},
  };
  const auto it = tools.find(name);
  // CMake leaves a path ending in NOTFOUND for a program it did not find; that, an empty path and
  // an unknown name all give "".
  if (it == tools.end() || it->second.empty() || it->second.find("NOTFOUND") != std::string::npos) return "";
  return it->second;
}

// Throws for a missing tool, so a caller that wants to skip instead asks Tool first.
RunResult RunTool(const char* name, const std::vector<std::string>& args, const std::string& stdinData) {
  const std::string path = Tool(name);
  if (path.empty()) throw std::runtime_error(std::string(name) + " is not installed");
  return RunProgram(path, args, stdinData);
}

Pipeline::Pipeline(const std::string& description) {
  InitGst();
  GError* error = nullptr;
  pipeline_ = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return an element and an error together, so the two are checked
  // separately. After a failure pipeline_ may be null, which the other methods allow for.
  if (error) {
    ADD_FAILURE() << "cannot make '" << description << "': " << error->message;
    g_error_free(error);
  }
  if (!pipeline_) return;
  bus_ = gst_element_get_bus(pipeline_);
  if (GstElement* sink = Get("sink")) RecordAt(sink);
}

// Takes over the caller's reference to the pipeline, which the destructor drops; the sink is only
// borrowed.
Pipeline::Pipeline(GstElement* pipeline, GstElement* sink) : pipeline_(pipeline) {
  bus_ = gst_element_get_bus(pipeline_);
  RecordAt(sink);
}

void Pipeline::RecordAt(GstElement* sink) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  // Flush events are not included in the downstream events and must be asked for by name. The
  // probe keeps a bare this, so the object must stay at its address while the pipeline runs.
  gst_pad_add_probe(pad,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                    GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                    Probe, this, nullptr);
  gst_object_unref(pad);
}

Pipeline::~Pipeline() {
  if (pipeline_) {
    // Going to NULL stops the streaming threads, so Probe is no longer called on an object being
    // destroyed; GStreamer also requires this state before the last reference goes.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  if (bus_) gst_object_unref(bus_);
}

// The pointer is borrowed: it is valid while the bin holds the element, and the caller must not
// unref it.
GstElement* Pipeline::Get(const char* name) const {
  // A description of a single element gives that element itself, not a bin.
  if (!pipeline_ || !GST_IS_BIN(pipeline_)) return nullptr;
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
  if (e) gst_object_unref(e);  // the bin keeps it
  return e;
}

// A change may finish asynchronously, so this waits up to 10 s for it. A live pipeline that
// reports no preroll counts as false.
bool Pipeline::SetState(GstState state) {
  if (!pipeline_) return false;
  if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) return false;
  GstState now;
  return gst_element_get_state(pipeline_, &now, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS &&
         now == state;
}

// Messages of other types that come before the match are thrown away. The caller owns the result,
// which is null after 10 s without a match.
GstMessage* Pipeline::Wait(GstMessageType types) {
  if (!bus_) return nullptr;
  return gst_bus_timed_pop_filtered(bus_, 10 * GST_SECOND, types);
}

void Pipeline::DropMessages() {
  while (GstMessage* m = bus_ ? gst_bus_pop(bus_) : nullptr) {
    if (const auto e = ParseError(m)) ADD_FAILURE() << "error from " << e->source << ": " << e->text;
    gst_message_unref(m);
  }
}

// Returns an empty string for a clean end, otherwise the reason. The pipeline stays in PLAYING, so
// a test can still query it.
std::string Pipeline::PlayToEos() {
  if (!SetState(GST_STATE_PLAYING)) {
    GstMessage* m = Wait(GST_MESSAGE_ERROR);
    std::string why = "the pipeline did not start";
    if (const auto e = ParseError(m)) why += ": " + e->text;
    if (m) gst_message_unref(m);
    return why;
  }
  GstMessage* m = Wait(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!m) return "no EOS within 10 s";
  std::string why;
  if (const auto e = ParseError(m)) why = "error: " + e->text;
  gst_message_unref(m);
  return why;
}

// Runs on the streaming threads, while the test reads the recording from its own; mutex_ guards
// both sides.
GstPadProbeReturn Pipeline::Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* self = static_cast<Pipeline*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  Recording& r = self->recording_;
  // The macro is a plain cast of the probe's data, so the type must confirm that it is a buffer.
  if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info); b && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
    BufferRecord rec{GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b), GST_BUFFER_OFFSET_END(b),
                     GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT), std::string()};
    rec.bytes.resize(gst_buffer_get_size(b));
    gst_buffer_extract(b, 0, rec.bytes.data(), rec.bytes.size());
    r.buffers.push_back(std::move(rec));
    // Listed among the events to keep the order between the two; the n-th "buffer" entry belongs
    // to the n-th element of buffers.
    r.events.push_back("buffer");
    self->recorded_.notify_all();
    return GST_PAD_PROBE_OK;
  }
  GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
  if (!e) return GST_PAD_PROBE_OK;
  r.events.push_back(GST_EVENT_TYPE_NAME(e));
  switch (GST_EVENT_TYPE(e)) {
    case GST_EVENT_SEGMENT: {
      const GstSegment* s;
      gst_event_parse_segment(e, &s);
      // The segment belongs to the event, so it is copied. The caps and tags parsed below are
      // borrowed too and are not unreffed.
      r.segments.push_back(*s);
      break;
    }
    case GST_EVENT_CAPS: {
      GstCaps* caps;
      gst_event_parse_caps(e, &caps);
      gchar* text = gst_caps_to_string(caps);
      r.caps.push_back(text);
      g_free(text);
      break;
    }
    case GST_EVENT_TAG: {
      GstTagList* tags;
      gst_event_parse_tag(e, &tags);
      // Later tag events are merged into the first, a newer value replacing the older one of the
      // same tag.
      if (!r.tags) r.tags.reset(gst_tag_list_copy(tags), gst_tag_list_unref);
      else gst_tag_list_insert(r.tags.get(), tags, GST_TAG_MERGE_REPLACE);
      break;
    }
    case GST_EVENT_FLUSH_STOP:
      r.flushes++;
      break;
    default:
      break;
  }
  return GST_PAD_PROBE_OK;
}

// Counts from the start or the last Clear, and returns at once if enough buffers are already
// there.
bool Pipeline::WaitForBuffers(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, std::chrono::seconds(10), [&] { return recording_.buffers.size() >= count; });
}

// The copy shares its tag list with the recording, so the list stays valid until Clear or the
// pipeline's end, and a later tag event shows in earlier copies.
Recording Pipeline::Recorded() {
  std::lock_guard<std::mutex> lock(mutex_);
  return recording_;
}

// Events and buffers go together, which keeps the pairing that BytesAfterLastSegment relies on.
void Pipeline::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = Recording();
}

// For segment, buffer A, segment, buffer B the result is B's bytes. The index moves on for dropped
// buffers too, so it stays in step with the events.
std::string Pipeline::BytesAfterLastSegment() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string bytes;
  size_t buffer = 0;
  for (const std::string& e : recording_.events) {
    if (e == "segment") bytes.clear();
    if (e == "buffer") bytes += recording_.buffers[buffer++].bytes;
  }
  return bytes;
}

// Accepts null and other message types, so callers can pass the result of Wait unchecked. The
// message remains the caller's to unref.
std::optional<ErrorMessage> ParseError(GstMessage* message) {
  if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return std::nullopt;
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  ErrorMessage e{error->domain, error->code, error->message, GST_OBJECT_NAME(GST_MESSAGE_SRC(message))};
  g_error_free(error);
  g_free(debug);
  return e;
}

}  // namespace gsttest
