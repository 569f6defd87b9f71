// SPDX-License-Identifier: BSD-3-Clause
// The README's recipes for converting a large collection, run as written on a
// small tree: two folders, three streams, one name in both folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "support/run_binary.h"

// The recipes are lines for a POSIX shell (find, xargs, jq, flac): Windows
// has none of them, and its test only says so.
#ifdef _WIN32
TEST(CollectionRecipe, RunsWhereThereIsAPosixShell) {
  GTEST_SKIP() << "the README's recipes are POSIX shell lines (find, xargs, jq, flac)";
}
#else
namespace {

namespace fs = std::filesystem;

// The shell blocks of the README's section on large collections: the two
// that decode every stream, then the check and the conversion to FLAC.
std::vector<std::string> AllRecipes() {
  const std::string readme = ReadFileBytes(std::string(ZORVEX_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("\n## Converting a large collection");
  const size_t end = readme.find("\n## ", section + 1);
  std::vector<std::string> blocks;
  for (size_t at = readme.find("```sh\n", section); at < end; at = readme.find("```sh\n", at)) {
    at += 6;
    const size_t close = readme.find("```", at);
    blocks.push_back(readme.substr(at, close - at));
    at = close + 3;
  }
  return blocks;
}

std::vector<std::string> Recipes() {
  std::vector<std::string> blocks = AllRecipes();
  EXPECT_EQ(blocks.size(), 4u);
  blocks.resize(2);
  return blocks;
}

// A short stream with its own signal, so that every output can be told apart.
std::string Stream(int seed, std::optional<zrq::TagData> tag = {}) {
  zrq::StreamParams p;
  p.tag = tag;
  p.headerMaxBand = 6;
  p.lastFrameSamples = 300 + seed;
  std::vector<zrq::FrameData> frames(3);
  for (zrq::FrameData& f : frames)
    for (int b = 0; b < 4; ++b) {
      f.classL[b] = f.classR[b] = 3;
      for (int g = 0; g < 3; ++g) f.scfL[b][g] = f.scfR[b][g] = int16_t(20 + b);
      for (int s = 0; s < 36; ++s) f.smpL[b][s] = f.smpR[b][s] = (s * seed + b) % 7 - 3;
    }
  return zrq::WriteStream(p, frames);
}

struct Tree {
  TempDir dir;
  std::vector<std::string> names = {"a/x.zrq", "a/y.zrq", "b/x.zrq"};
  Tree() {
    int seed = 1;
    for (const std::string& n : names) {
      fs::create_directories(fs::path(dir.file("music/" + n)).parent_path());
      WriteFileBytes(dir.file("music/" + n), Stream(seed++));
    }
  }
  // What zorvex writes for one of the streams alone.
  std::string Alone(const std::string& name) const {
    const RunResult r = RunZorvexBinary({"music/" + name, "alone.wav"}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    return ReadFileBytes(dir.file("alone.wav"));
  }
};

RunResult RunRecipe(const std::string& recipe, const std::string& cwd) {
  const std::string bin = fs::path(ZORVEX_BINARY).parent_path().string();
  return RunProgram("/bin/sh", {"-c", "PATH=\"$0:$PATH\"; " + recipe, bin}, "", cwd);
}

TEST(CollectionRecipe, EachOutputLandsNextToItsInputOrInTheMirroredTree) {
  const std::vector<std::string> recipes = Recipes();
  ASSERT_EQ(recipes.size(), 2u);
  const struct {
    std::string (*output)(const std::string& name);
  } places[] = {{[](const std::string& n) { return "music/" + n + ".wav"; }},
                {[](const std::string& n) { return "out/" + n + ".wav"; }}};
  for (size_t i = 0; i < recipes.size(); ++i) {
    SCOPED_TRACE(recipes[i]);
    Tree tree;
    const RunResult r = RunRecipe(recipes[i], tree.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // --quiet
    for (const std::string& name : tree.names) {
      const std::string out = tree.dir.file(places[i].output(name));
      ASSERT_TRUE(fs::exists(out)) << out;
      EXPECT_EQ(ReadFileBytes(out), tree.Alone(name)) << name;
    }
  }
}

// A stream cut in its first frame fails the run, its error line names it,
// and an older output of its name stays as it was.
TEST(CollectionRecipe, AStreamThatFailsShowsInTheStatus) {
  const std::vector<std::string> recipes = Recipes();
  const char* const olderOutputs[] = {"music/b/x.zrq.wav", "out/b/x.zrq.wav"};
  for (size_t i = 0; i < recipes.size(); ++i) {
    const std::string& recipe = recipes[i];
    Tree tree;
    WriteFileBytes(tree.dir.file("music/b/x.zrq"), Stream(3).substr(0, 40));
    fs::create_directories(fs::path(tree.dir.file(olderOutputs[i])).parent_path());
    WriteFileBytes(tree.dir.file(olderOutputs[i]), "an older output");
    const RunResult r = RunRecipe(recipe, tree.dir.path());
    EXPECT_EQ(r.status, 123) << recipe;
    // The error line names the stream (as the recipe gave it).
    EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)zorvex: music/(\\./)?b/x\\.zrq: stream truncated in frame 0/3\r\n")))
        << r.err;
    EXPECT_EQ(ReadFileBytes(tree.dir.file(olderOutputs[i])), "an older output");
  }
}

// The check shows the streams that are not whole, and nothing else.
TEST(CollectionRecipe, TheCheckShowsOnlyTheStreamsThatNeedALook) {
  const std::string recipe = AllRecipes().at(2);
  ASSERT_NE(recipe.find("zorvex --test"), std::string::npos) << recipe;
  Tree tree;
  RunResult r = RunRecipe(recipe, tree.dir.path());
  EXPECT_EQ(r.status, 1) << "grep finds no line: " << r.out;
  EXPECT_EQ(r.out, "");
  WriteFileBytes(tree.dir.file("music/b/x.zrq"), Stream(3).substr(0, 40));
  WriteFileBytes(tree.dir.file("music/a/none.zrq"), "");
  r = RunRecipe(recipe, tree.dir.path());
  EXPECT_EQ(r.status, 0);
  // find's order is the directory's; each line stands for itself.
  const std::string cut = "music/b/x.zrq: stream truncated in frame 0/3\n";
  const std::string none = "music/a/none.zrq: not a ZRQ stream\n";
  EXPECT_TRUE(r.out == cut + none || r.out == none + cut) << r.out;
  EXPECT_EQ(r.err, "");
}

// The tools the conversion to FLAC runs, or the first that is missing.
std::optional<std::string> MissingFlacTool() {
  for (const char* tool : {"jq", "flac", "metaflac"})
    if (RunProgram("/bin/sh", {"-c", std::string("command -v ") + tool}).status != 0) return tool;
  return std::nullopt;
}

std::string FlacRecipe() {
  const std::string recipe = AllRecipes().at(3);
  EXPECT_NE(recipe.find("flac"), std::string::npos) << recipe;
  return recipe;
}

std::string FlacOf(const std::string& name) { return "music/" + name.substr(0, name.size() - 4) + ".flac"; }

// The FLAC file holds the words zorvex writes at 24 bits.
void ExpectTheWordsOf(const Tree& tree, const std::string& name) {
  const std::string flac = tree.dir.file(FlacOf(name));
  ASSERT_TRUE(fs::exists(flac));
  const RunResult decoded = RunProgram(
      "/bin/sh", {"-c", "exec flac -d -s -c --force-raw-format --endian=little --sign=signed \"$0\"", flac});
  const RunResult words =
      RunZorvexBinary({"--quiet", "--bits", "24", "--pack", "--raw-le", "music/" + name, "-"}, "", tree.dir.path());
  ASSERT_EQ(words.status, 0);
  EXPECT_GT(words.out.size(), 0u);
  EXPECT_TRUE(decoded.out == words.out) << "the FLAC file holds other words";
}

// The conversion to FLAC, with jq and flac as the README runs them: each
// file decodes to the words zorvex writes at 24 bits, and carries the tag's
// fields as Vorbis comments, Latin-1 texts in UTF-8, quotes and all.
TEST(CollectionRecipe, TheConversionToFlacKeepsTheWordsAndTheTags) {
  if (const auto tool = MissingFlacTool()) GTEST_SKIP() << *tool << " is not installed (Debian packages jq and flac)";
  Tree tree;
  zrq::TagData tag{"It's \"Caf\xE9\"", "The Band  ", "", "1999", "$(no) `shell` here", 7, 80};
  WriteFileBytes(tree.dir.file("music/a/y.zrq"), Stream(2, tag));
  // A stream that is not whole is left out and said so, and the loop's
  // status says that not every stream was converted; its older FLAC file
  // stays as it was.
  WriteFileBytes(tree.dir.file("music/b/cut.zrq"), Stream(4).substr(0, 60));
  WriteFileBytes(tree.dir.file("music/b/cut.flac"), "an older FLAC file");
  const RunResult r = RunRecipe(FlacRecipe(), tree.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "music/b/cut.zrq: stream truncated in frame 0/3\n");
  EXPECT_EQ(ReadFileBytes(tree.dir.file("music/b/cut.flac")), "an older FLAC file");
  for (const std::string& name : tree.names) {
    SCOPED_TRACE(name);
    const std::string flac = tree.dir.file(FlacOf(name));
    ExpectTheWordsOf(tree, name);
    const RunResult tags = RunProgram("/bin/sh", {"-c", "exec metaflac --export-tags-to=- \"$0\"", flac});
    EXPECT_EQ(tags.out, name == "a/y.zrq" ? "TITLE=It's \"Caf\xC3\xA9\"\nARTIST=The Band\nDATE=1999\n"
                                            "COMMENT=$(no) `shell` here\nTRACKNUMBER=7\nGENRE=Folk\n"
                                          : "");
  }
}

// A decode that fails although --info found the stream whole (here its
// output meets a full disk) gets no FLAC file (a pipe into flac would have
// encoded what came and ended well) and a line that names the stream; the
// others are converted all the same, and the loop's status says that one
// was not.
TEST(CollectionRecipe, TheConversionToFlacReportsADecodeThatFails) {
  if (const auto tool = MissingFlacTool()) GTEST_SKIP() << *tool << " is not installed (Debian packages jq and flac)";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill the disk with";
  Tree tree;
  fs::create_symlink("/dev/full", tree.dir.file("music/b/x.part.raw"));
  const RunResult r = RunRecipe(FlacRecipe(), tree.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "zorvex: music/b/x.zrq: write error: No space left on device\a\r\nmusic/b/x.zrq: not converted\n");
  EXPECT_FALSE(fs::exists(tree.dir.file("music/b/x.flac")));
  for (const auto& entry : fs::recursive_directory_iterator(tree.dir.file("music")))
    EXPECT_NE(entry.path().extension(), ".raw") << entry.path() << " was left behind";
  for (const std::string name : {"a/x.zrq", "a/y.zrq"}) {
    SCOPED_TRACE(name);
    ExpectTheWordsOf(tree, name);
  }
}

}  // namespace
#endif
