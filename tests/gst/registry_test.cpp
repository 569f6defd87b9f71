// SPDX-License-Identifier: BSD-3-Clause
// What the plugin registers, as gst-inspect-1.0 shows it. This suite runs
// first (the other tests wait for it), so it also fills the tests' registry.
#include <regex>

#include "gst/gst_support.h"

namespace {

using gsttest::RunTool;

TEST(GstRegistry, InspectShowsTheElementItsPadsAndTheCommandLineDefaults) {
  REQUIRE_TOOL("gst-inspect-1.0");
  const RunResult r = RunTool("gst-inspect-1.0", {"zrqdec"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& out = r.out;
  EXPECT_NE(out.find("Rank                     primary (256)"), std::string::npos) << out;
  EXPECT_NE(out.find("Klass                    Codec/Decoder/Audio"), std::string::npos);
  EXPECT_NE(out.find("Filename                 " ZORVEX_BUILD_DIR "/gst/libgstzorvex.so"), std::string::npos)
      << "the plugin of this build tree, not an installed one";
  EXPECT_NE(out.find("      audio/x-zrq\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(out, std::regex("format: \\{ \\(string\\)S32LE, \\(string\\)F32LE \\}")) ||
              std::regex_search(out, std::regex("format: \\{ \\(string\\)S32BE, \\(string\\)F32BE \\}")));
  EXPECT_TRUE(std::regex_search(out, std::regex("rate: 44100\\s+channels: 2\\s+layout: interleaved")));
  // Each property with its default, as the command line has them.
  const char* properties[] = {
      "bits +: .*\n.*\n +Integer. Range: 1 - 32 Default: 24",
      "clip +: .*\n.*\n +Boolean. Default: false",
      "dither +: .*\n.*\n +Double. Range: +-1 - .* Default: +-1",
      "scale +: .*\n.*\n +Double. Range: .* Default: +1",
      "shape +: .*\n.*\n +Boolean. Default: false",
  };
  for (const char* p : properties) EXPECT_TRUE(std::regex_search(out, std::regex(p))) << p;
}

TEST(GstRegistry, PluginHoldsTheElementAndTheTypeFinder) {
  REQUIRE_TOOL("gst-inspect-1.0");
  const RunResult r = RunTool("gst-inspect-1.0", {"zorvex"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("audio/x-zrq: zrq"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zrqdec: ZRQ audio decoder"), std::string::npos);
  // The counts are exact: registering a further element or type finder means changing this string.
  EXPECT_NE(r.out.find("+-- 1 elements\n  +-- 1 typefinders"), std::string::npos);
}

}  // namespace
