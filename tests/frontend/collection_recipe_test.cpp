// The README's recipes for converting a large collection, run as written on a
// small tree: two folders, three streams, one name in both folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

// The shell blocks of the README's section on large collections.
std::vector<std::string> Recipes() {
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

// A short stream with its own signal, so that every output can be told apart.
std::string Stream(int seed) {
  zrq::StreamParams p;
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

TEST(CollectionRecipe, AStreamThatFailsShowsInTheStatus) {
  for (const std::string& recipe : Recipes()) {
    Tree tree;
    WriteFileBytes(tree.dir.file("music/b/x.zrq"), Stream(3).substr(0, 40));
    const RunResult r = RunRecipe(recipe, tree.dir.path());
    EXPECT_EQ(r.status, 123) << recipe;
    EXPECT_NE(r.err.find("zorvex: stream truncated in frame"), std::string::npos) << r.err;
  }
}

}  // namespace
