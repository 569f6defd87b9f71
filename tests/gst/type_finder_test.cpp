// SPDX-License-Identifier: BSD-3-Clause
// The audio/x-zrq type finder: gst-typefind-1.0 names every version the
// encoder writes, and the finder itself, called on bytes in memory, claims
// streams with the probabilities it should and nothing else: not WAVE, FLAC,
// MP3 or Ogg files, not random bytes, not random bytes behind a plausible
// SV4 to SV6 header.
#include <random>
#include <sstream>

#include "gst/gst_support.h"

namespace {

using gsttest::StreamRecipe;

// What the finder suggested for some bytes: the highest probability and its
// caps (0 and "" for none).
struct Verdict {
  guint probability = 0;
  std::string caps;
};

struct Input {
  const std::string* bytes;
  size_t available;  // bytes the finder may peek (what has arrived)
  bool lengthKnown;
  Verdict verdict;
};

const guint8* Peek(gpointer data, gint64 offset, guint size) {
  auto* in = static_cast<Input*>(data);
  if (offset < 0) {
    if (!in->lengthKnown) return nullptr;
    offset += gint64(in->bytes->size());
  }
  if (offset < 0 || uint64_t(offset) + size > in->available) return nullptr;
  return reinterpret_cast<const guint8*>(in->bytes->data()) + offset;
}

void Suggest(gpointer data, guint probability, GstCaps* caps) {
  auto* in = static_cast<Input*>(data);
  if (probability <= in->verdict.probability) return;
  gchar* text = gst_caps_to_string(caps);
  in->verdict = {probability, text};
  g_free(text);
}

guint64 Length(gpointer data) {
  auto* in = static_cast<Input*>(data);
  return in->lengthKnown ? in->bytes->size() : 0;
}

// Calls the registered finder on the bytes, of which `available` can be
// peeked; the length is known (pull mode) or not (push mode).
Verdict Find(const std::string& bytes, bool lengthKnown = true, size_t available = SIZE_MAX) {
  gsttest::InitGst();
  GstPluginFeature* feature =
      gst_registry_find_feature(gst_registry_get(), "audio/x-zrq", GST_TYPE_TYPE_FIND_FACTORY);
  if (!feature) {
    ADD_FAILURE() << "no type finder audio/x-zrq in the registry";
    return {};
  }
  Input in{&bytes, std::min(available, bytes.size()), lengthKnown, {}};
  GstTypeFind find = {Peek, Suggest, &in, Length, {}};
  gst_type_find_factory_call_function(GST_TYPE_FIND_FACTORY(feature), &find);
  gst_object_unref(feature);
  return in.verdict;
}

const StreamRecipe kStreams[] = {
    {.version = 4},
    {.version = 4, .bitrate = 300},
    {.version = 5},
    {.version = 5, .midSide = true, .blockSize = 3},
    {.version = 6},
    {.version = 6, .intensity = true, .blockSize = 2},
    {.version = 7},
    {.version = 7, .midSide = true},
};

TEST(TypeFinder, TypefindToolNamesEveryVersion) {
  REQUIRE_TOOL("gst-typefind-1.0");
  TempDir dir;
  for (const StreamRecipe& recipe : kStreams) {
    SCOPED_TRACE(Name(recipe));
    const std::string file = dir.file(Name(recipe) + ".zrq");
    WriteFileBytes(file, gsttest::EncodedStream(recipe));
    const RunResult r = gsttest::RunTool("gst-typefind-1.0", {file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file + " - audio/x-zrq, streamversion=(int)" + std::to_string(recipe.version) + "\n");
  }
}

// SV7 by its magic; SV4 to SV6 once two blocks of frames have passed their
// checks, also from the first bytes of a stream in push mode; one block
// passed is less sure.
TEST(TypeFinder, ClaimsStreamsWithTheirProbabilities) {
  for (const StreamRecipe& recipe : kStreams) {
    SCOPED_TRACE(Name(recipe));
    const std::string& stream = gsttest::EncodedStream(recipe);
    const std::string caps = "audio/x-zrq, streamversion=(int)" + std::to_string(recipe.version);
    const guint sure = recipe.version == 7 ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_NEARLY_CERTAIN;
    for (const bool lengthKnown : {true, false}) {
      const Verdict v = Find(stream, lengthKnown);
      EXPECT_EQ(v.probability, sure) << (lengthKnown ? "file" : "push");
      EXPECT_EQ(v.caps, caps);
    }
    // The first 64 KiB as they arrive in push mode.
    const Verdict prefix = Find(stream, false, 65536);
    EXPECT_EQ(prefix.probability, sure);
    EXPECT_EQ(Find(stream, true, 65536).probability, sure) << "a file whose end cannot be peeked yet";
  }

  // An SV5 stream in blocks of 3 frames, of which only the first block has
  // arrived, then not even that.
  const StreamRecipe blocks{.version = 5, .blockSize = 3};
  const std::string& stream = gsttest::EncodedStream(blocks);
  const size_t frameBytes = stream.size() / zrq::PlanFrames(blocks.length, blocks.version).frames;
  EXPECT_EQ(Find(stream.substr(0, 9 * frameBytes / 2), false).probability, guint(GST_TYPE_FIND_LIKELY));
  EXPECT_EQ(Find(stream.substr(0, frameBytes), false).probability, 0u);
}

// Files of the common formats, made by GStreamer's own encoders.
TEST(TypeFinder, ClaimsNoWaveFlacMp3OrOggFile) {
  REQUIRE_TOOL("gst-launch-1.0");
  TempDir dir;
  const std::pair<const char*, const char*> formats[] = {
      {"wav", "wavenc"},
      {"flac", "flacenc"},
      {"mp3", "lamemp3enc"},
      {"ogg", "vorbisenc ! oggmux"},
      {"opus", "opusenc ! oggmux"},
  };
  for (const auto& [extension, encoder] : formats) {
    SCOPED_TRACE(extension);
    const std::string file = dir.file(std::string("noise.") + extension);
    std::vector<std::string> args = {"-q", "audiotestsrc", "wave=white-noise", "num-buffers=100", "!",
                                     "audioconvert", "!"};
    std::istringstream words(encoder);
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), {"!", "filesink", "location=" + file});
    const RunResult made = gsttest::RunTool("gst-launch-1.0", args);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string bytes = ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 4096u);
    EXPECT_EQ(Find(bytes).probability, 0u) << Find(bytes).caps;
    EXPECT_EQ(Find(bytes, false).probability, 0u);
    // Every 4 KiB a fresh start, as a finder may see a stream that was cut.
    for (size_t at = 1; at + 1024 < bytes.size(); at += 4093)
      EXPECT_EQ(Find(bytes.substr(at)).probability, 0u) << "from byte " << at;
  }
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}

TEST(TypeFinder, ClaimsNoRandomBytes) {
  const uint32_t seed = 20250101;
  std::mt19937 random(seed);
  for (int i = 0; i < 3000; ++i) {
    const std::string bytes = RandomBytes(random, 512 + random() % 40000);
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i;
  }
}

// Random bytes behind a header that passes every quick test: version 4 to 6,
// a block size, a frame count that fits the size and a first length field of
// an ordinary frame. Only the decode's checks can refuse them.
TEST(TypeFinder, ClaimsNoRandomBytesBehindAPlausibleHeader) {
  const uint32_t seed = 7;
  std::mt19937 random(seed);
  for (int i = 0; i < 600; ++i) {
    const uint32_t version = 4 + random() % 3, blockSize = 1 + random() % 8, maxBand = random() % 32;
    std::string bytes = RandomBytes(random, 20000 + random() % 100000);
    const uint32_t frames = uint32_t(bytes.size() * 8 / 6000);
    const uint32_t length = 3000 + random() % 9000;
    // The header as 32-bit little-endian words, each from its most
    // significant bit down: bitrate 9, stereo flags 2, version 10,
    // band limit 5, block size 6; the frame count; the length field.
    const uint32_t w0 = (random() % 512) << 23 | (random() % 4) << 21 | version << 11 | maxBand << 6 | blockSize;
    uint32_t w1, w2 = uint32_t(random());
    if (version == 4) {
      w1 = (frames & 0xFFFF) << 16 | length >> 4;
      w2 = (w2 & 0x0FFFFFFF) | (length & 0xF) << 28;
    } else {
      w1 = frames;
      w2 = (w2 & 0xFFF) | length << 12;
    }
    const uint32_t words[3] = {w0, w1, w2};
    for (int k = 0; k < 12; ++k) bytes[size_t(k)] = char(words[k / 4] >> (8 * (k % 4)));
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i << ", SV" << version;
  }
}

}  // namespace
