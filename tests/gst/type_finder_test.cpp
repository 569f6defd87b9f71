// SPDX-License-Identifier: BSD-3-Clause
// The audio/x-zrq type finder: gst-typefind-1.0 names every version the
// encoder writes, and the finder itself, called on bytes in memory, claims
// streams with the probabilities it should and nothing else: not WAVE, FLAC,
// MP3 or Ogg files, not random bytes, not random bytes behind a plausible
// SV4 to SV6 header.
#include <cmath>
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

// SV7 by its magic; SV4 to SV6 with certainty where the whole stream is at
// hand and ends where the bytes end, once two blocks of frames have passed
// their checks where only its first bytes are (a long file, or a stream in
// push mode that has not all arrived); one block passed is less sure.
TEST(TypeFinder, ClaimsStreamsWithTheirProbabilities) {
  for (const StreamRecipe& recipe : kStreams) {
    SCOPED_TRACE(Name(recipe));
    const std::string& stream = gsttest::EncodedStream(recipe);
    const std::string caps = "audio/x-zrq, streamversion=(int)" + std::to_string(recipe.version);
    const guint prefix = recipe.version == 7 ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_NEARLY_CERTAIN;
    for (const bool lengthKnown : {true, false}) {
      const Verdict v = Find(stream, lengthKnown);
      EXPECT_EQ(v.probability, guint(GST_TYPE_FIND_MAXIMUM)) << (lengthKnown ? "file" : "push");
      EXPECT_EQ(v.caps, caps);
    }
    // The first 64 KiB as they arrive in push mode.
    EXPECT_EQ(Find(stream, false, 65536).probability, prefix);
    EXPECT_EQ(Find(stream, true, 65536).probability, prefix) << "a file whose end cannot be peeked yet";
    // What has arrived need not be a power of two, nor a whole word.
    EXPECT_EQ(Find(stream, false, 65536 + 4093).probability, prefix);
  }

  // An SV5 stream in blocks of 3 frames, of which only the first block has
  // arrived, then not even that.
  const StreamRecipe blocks{.version = 5, .blockSize = 3};
  const std::string& stream = gsttest::EncodedStream(blocks);
  const size_t frameBytes = stream.size() / zrq::PlanFrames(blocks.length, blocks.version).frames;
  EXPECT_EQ(Find(stream.substr(0, 9 * frameBytes / 2), false).probability, guint(GST_TYPE_FIND_LIKELY));
  EXPECT_EQ(Find(stream.substr(0, frameBytes), false).probability, 0u);

  // A long stream that ends in a tag is as certain as the ID3 finder's claim
  // on the tag's three letters, so that the stream is not taken for an ID3
  // container of raw audio.
  const std::string tagged = gsttest::StreamWith({.version = 5, .length = 30 * 44100}, gsttest::kCorpusTag);
  ASSERT_GT(tagged.size(), 1024u * 1024u) << "longer than the finder reads whole";
  EXPECT_EQ(Find(tagged).probability, guint(GST_TYPE_FIND_MAXIMUM));
  EXPECT_EQ(Find(tagged.substr(0, tagged.size() - 128)).probability, guint(GST_TYPE_FIND_NEARLY_CERTAIN));
}

// Every stream of the corpus, also those whose frames never reach a block
// check (fewer frames than the block size, or an SV4 or SV5 stream whose only
// check would be on its last frame), with certainty: from a file, as a tag
// demuxer hands over the bytes before the tag, and from a pipe once it has
// given everything. Before that, a pipe's first bytes are claimed only on a
// block check passed.
TEST(TypeFinder, ClaimsEveryStreamOfTheCorpusWhole) {
  for (const gsttest::CorpusStream& c : gsttest::Corpus()) {
    SCOPED_TRACE(c.name);
    const std::string caps = "audio/x-zrq, streamversion=(int)" + std::to_string(c.version);
    const std::string untagged = c.tagged ? c.bytes.substr(0, c.bytes.size() - 128) : c.bytes;
    for (const std::string* bytes : {&c.bytes, &untagged})
      for (const bool lengthKnown : {true, false}) {
        const Verdict v = Find(*bytes, lengthKnown);
        ASSERT_EQ(v.probability, guint(GST_TYPE_FIND_MAXIMUM))
            << (bytes == &untagged ? "without its tag, " : "") << (lengthKnown ? "file" : "pipe");
        ASSERT_EQ(v.caps, caps);
      }
    if (c.version == 7) continue;
    // All but its last word, in a pipe: with fewer frames than a block there
    // is no check to go by, only the first frames decoding (where there are
    // two of them before the cut).
    if (c.frames < c.blockSize) {
      const guint cut = Find(c.bytes, false, untagged.size() - 4).probability;
      EXPECT_EQ(cut, c.frames > 2 ? guint(GST_TYPE_FIND_POSSIBLE + 10) : 0u) << "cut";
    }
  }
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

// Many more files of other formats, made in this process by GStreamer's own
// encoders and muxers (those installed): each in several signals, lengths,
// rates and channel counts, short ones among them, which the finder reads
// whole. None is claimed, nor is any of them as a pipe gives its first bytes.
TEST(TypeFinder, ClaimsNoneOfManyFilesOfOtherFormats) {
  const char* formats[] = {
      "wavenc",
      "flacenc",
      "lamemp3enc",
      "vorbisenc ! oggmux",
      "opusenc ! oggmux",
      "speexenc ! oggmux",
      "flacenc ! oggmux",
      "wavpackenc",
      "twolamemp2enc",
      "mulawenc ! wavenc",
      "alawenc ! avimux",
      "flacenc ! matroskamux",
      "aiffmux",
      "gsmenc",
  };
  const char* waves[] = {"white-noise", "sine", "silence", "ticks", "pink-noise"};
  const char* shapes[] = {"rate=44100,channels=2", "rate=8000,channels=1", "rate=48000,channels=2",
                          "rate=22050,channels=1"};
  const int buffers[] = {1, 4, 30, 120};
  gsttest::InitGst();
  TempDir dir;
  size_t made = 0;
  for (const char* format : formats) {
    std::istringstream words(format);
    bool installed = true;
    for (std::string w; words >> w;)
      if (w != "!" && !gst_registry_check_feature_version(gst_registry_get(), w.c_str(), 1, 0, 0)) installed = false;
    if (!installed) continue;
    for (size_t i = 0; i < std::size(waves) * std::size(buffers); ++i) {
      const char* wave = waves[i % std::size(waves)];
      const int count = buffers[i / std::size(waves)];
      const char* shape = shapes[(i + made) % std::size(shapes)];
      const std::string file = dir.file("other" + std::to_string(made++));
      gsttest::Pipeline p("audiotestsrc wave=" + std::string(wave) + " num-buffers=" + std::to_string(count) +
                          " samplesperbuffer=" + std::to_string(200 + 97 * i) + " ! audio/x-raw," + shape +
                          " ! audioconvert ! audioresample ! " + format + " ! filesink name=sink location=" + file);
      const std::string ended = p.PlayToEos();
      if (!ended.empty()) continue;  // an encoder that takes no such shape
      const std::string bytes = ReadFileBytes(file);
      SCOPED_TRACE(std::string(format) + ", " + wave + ", " + shape + ", " + std::to_string(bytes.size()) + " bytes");
      ASSERT_EQ(Find(bytes).probability, 0u) << Find(bytes).caps;
      ASSERT_EQ(Find(bytes, false).probability, 0u);
      ASSERT_EQ(Find(bytes, false, bytes.size() / 2).probability, 0u);
    }
  }
  EXPECT_GT(made, 200u) << "files of other formats made";
}

// Random bytes of every order of size, from a header's 12 bytes to beyond
// what the finder reads whole.
TEST(TypeFinder, ClaimsNoRandomBytesOfAnySize) {
  const uint32_t seed = 31;
  std::mt19937 random(seed);
  for (int i = 0; i < 400; ++i) {
    const size_t size = size_t(12 * std::pow(2.0, (i % 200) * 17.0 / 200));
    const std::string bytes = RandomBytes(random, size);
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i << ", " << size << " bytes";
    ASSERT_EQ(Find(bytes, false).probability, 0u) << "seed " << seed << ", case " << i << ", " << size << " bytes";
  }
}

TEST(TypeFinder, ClaimsNoRandomBytes) {
  const uint32_t seed = 20250101;
  std::mt19937 random(seed);
  for (int i = 0; i < 3000; ++i) {
    const std::string bytes = RandomBytes(random, 512 + random() % 40000);
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i;
  }
}

// Writes an SV4 to SV6 header over the first 12 bytes, random in the fields
// that do not matter. The header is read as 32-bit little-endian words, each
// from its most significant bit down: bitrate 9, stereo flags 2, version 10,
// band limit 5, block size 6; the frame count; the first length field.
void WriteOldHeader(std::string& bytes, std::mt19937& random, uint32_t version, uint32_t blockSize,
                    uint32_t frames, uint32_t length) {
  const uint32_t maxBand = random() % 32;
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
}

// Random bytes behind a header that passes every quick test: version 4 to 6,
// a block size, a frame count that fits the size and a first length field of
// an ordinary frame. Only the decode's checks can refuse them.
TEST(TypeFinder, ClaimsNoRandomBytesBehindAPlausibleHeader) {
  const uint32_t seed = 7;
  std::mt19937 random(seed);
  for (int i = 0; i < 600; ++i) {
    const uint32_t version = 4 + random() % 3, blockSize = 1 + random() % 8;
    std::string bytes = RandomBytes(random, 20000 + random() % 100000);
    const uint32_t frames = uint32_t(bytes.size() * 8 / 6000);
    WriteOldHeader(bytes, random, version, blockSize, frames, 3000 + random() % 9000);
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i << ", SV" << version;
  }
}

// The same for streams whose frames would all lie in one block that never
// reaches its check: few frames (1 to 10), a larger block size, and a file
// size such frames could fill. Here only the whole decode, which must end in
// the file's last word, refuses them (a decode that merely ends without an
// error would take nearly all). That is all the evidence such a stream has:
// about one in 20000 of these headers is claimed, but a header like them is
// itself one in millions of files.
TEST(TypeFinder, ClaimsNoRandomBytesBehindAHeaderWithoutBlockChecks) {
  const uint32_t seed = 12;
  std::mt19937 random(seed);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t version = 4 + random() % 3, frames = 1 + random() % 10;
    const uint32_t blockSize = frames + 1 + random() % (63 - frames);
    std::string bytes = RandomBytes(random, 12 + frames * (200 + random() % 1500));
    WriteOldHeader(bytes, random, version, blockSize, frames, 1000 + random() % 9000);
    ASSERT_EQ(Find(bytes).probability, 0u) << "seed " << seed << ", case " << i << ", SV" << version;
  }
}

}  // namespace
