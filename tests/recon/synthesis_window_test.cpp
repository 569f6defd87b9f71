// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "recon/synthesis_window.h"

using namespace zorvex;

namespace {

// Reads the window coefficients from a text file, one integer per line with blank and # lines
// skipped, so that the tests can check the file's symmetry and then compare the SynthesisWindowD
// table with it entry by entry.
std::vector<int32_t> ReadWindowFile() {
  std::ifstream in(ZORVEX_DATA_DIR "/synthesis_window.txt");
  std::vector<int32_t> d;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    d.push_back(std::stoi(line));
  }
  return d;
}

TEST(SynthesisWindowFile, HasTheStatedShape) {
  const std::vector<int32_t> d = ReadWindowFile();
  ASSERT_EQ(d.size(), 512u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], -1);
  EXPECT_EQ(d[256], 75038);
  for (int i = 1; i <= 255; ++i) {
    if (i == 64 || i == 128 || i == 192) {
      EXPECT_EQ(d[512 - i], d[i]) << "i = " << i;
      // Zero would equal its own negation and hide which symmetry holds. Elsewhere the mirrored
      // entry changes sign: d[1] is -1, so d[511] is 1.
      EXPECT_NE(d[i], 0) << "i = " << i;
    } else {
      EXPECT_EQ(d[512 - i], -d[i]) << "i = " << i;
    }
  }
}

TEST(SynthesisWindow, HoldsTheFileExactly) {
  const std::vector<int32_t> d = ReadWindowFile();
  ASSERT_EQ(d.size(), 512u);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(SynthesisWindowD[i], d[i]) << "D[" << i << "]";
}

}  // namespace
