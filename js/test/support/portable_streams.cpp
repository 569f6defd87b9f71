// SPDX-License-Identifier: BSD-3-Clause
// The streams whose words the native suite holds against checksums recorded
// on x86-64 (tests/e2e/portable_streams.h), written for the package's tests
// with that table, so that the WebAssembly build is checked against the
// recorded words too and not only against the native build of the same
// tree. Built from the project's sources when the tests start.
//
//   portable_streams FOLDER     writes FOLDER/NAME.zrq for every stream and
//                               prints the table as JSON
#include <cinttypes>
#include <cstdio>
#include <string>

#include "e2e/portable_streams.h"

using namespace zorvex;
using namespace zorvex::portable;

namespace {

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "\"0x%016" PRIx64 "\"", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: portable_streams FOLDER\n");
    return 2;
  }
  const std::vector<StreamCase> streams = Streams();
  std::printf("[\n");
  for (size_t s = 0; s < streams.size(); ++s) {
    const StreamCase& c = streams[s];
    const std::string bytes = zrq::WriteStream(c.params, Frames(c.params, c.seed));
    const std::string path = std::string(argv[1]) + "/" + c.name + ".zrq";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "portable_streams: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("  {\"name\": \"%s\", \"bytes\": %s, \"words\": [", c.name, Hex(kRecorded[s].bytes).c_str());
    for (size_t o = 0; o < kOptionCount; ++o) {
      std::printf("%s\n    {\"name\": \"%s\", \"switches\": [", o ? "," : "", kOptions[o].name);
      for (size_t i = 0; i < kOptions[o].switches.size(); ++i)
        std::printf("%s\"%s\"", i ? ", " : "", kOptions[o].switches[i].c_str());
      std::printf("], \"sum\": %s}", Hex(kRecorded[s].words[o]).c_str());
    }
    std::printf("]}%s\n", s + 1 < streams.size() ? "," : "");
  }
  std::printf("]\n");
  return 0;
}
