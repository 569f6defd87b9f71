// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <string>

#include "signals.h"
#include "support/run_binary.h"
#include "wave_file.h"

namespace {

// Runs the encoder program as a separate process and checks what a caller sees of it: exit status,
// the exact text on the two output streams, and the leading words of the stream it writes. Inputs
// are synthetic waves built in memory, passed through a temporary folder or standard input, and
// header fields are read back as little-endian words. The last test starts no process: it hands
// wave bytes straight to the parser, with single header bytes altered to reach other formats.
RunResult RunZrqenc(const std::vector<std::string>& args, const std::string& stdinData = "") {
  return RunProgram(ZRQENC_BINARY, args, stdinData);
}

// Reads four bytes, lowest first; at + 4 must not pass the end, as nothing here checks it. The
// uint8_t step matters where char is signed: byte 0x80 would otherwise widen to 0xFFFFFF80 and
// overwrite the higher bytes.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return v;
}

std::string SmallWave(int bits = 16) {
  zrq::StereoSignal s = zrq::MakeTwoTone(5000, 440.0, 3000.0, 8000.0);
  return zrq::MakeWaveBytes(s, bits);
}

TEST(ZrqencCli, HelpDocumentsTheOptions) {
  const RunResult r = RunZrqenc({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"usage: zrqenc [options] input.wav output.zrq", "--snr", "--quality", "--sv", "--ms",
                             "--demo SECONDS", "\"-\": standard input"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_EQ(r.err, "");
}

// The manual page (doc/zrqenc.1, which roff spells with "\-") describes
// every option the program's own text lists.
TEST(ZrqencCli, ManualPageDescribesEveryOptionOfTheHelpText) {
  const RunResult r = RunZrqenc({"--help"});
  ASSERT_EQ(r.status, 0);
  std::string page = ReadFileBytes(std::string(ZORVEX_SOURCE_DIR) + "/doc/zrqenc.1");
  // Erasing the backslash leaves the '-' at the same index, so the search goes on from there and
  // "\-\-sv" ends up as "--sv".
  for (size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.erase(at, 1);
  size_t options = 0;
  // An option is taken from a "  --" in the help text up to the next space or line end, so the
  // match depends on that two-space indent.
  for (size_t at = 0; (at = r.out.find("  --", at)) != std::string::npos; ++options) {
    const size_t end = r.out.find_first_of(" \n", at + 2);
    const std::string option = r.out.substr(at + 2, end - at - 2);
    // The line break in front and the delimiter behind make it a whole entry: a longer option that
    // merely starts with the same letters does not count.
    const bool described = page.find("\n.B " + option + "\n") != std::string::npos ||
                           page.find("\n.BI " + option + " ") != std::string::npos;
    EXPECT_TRUE(described) << option << " has no entry in doc/zrqenc.1";
    at = end;
  }
  // Without a minimum, a changed help layout that yields no matches would let the loop pass having
  // checked nothing.
  EXPECT_GT(options, 5u) << r.out;
}

TEST(ZrqencCli, ErrorsNameTheProblemAndFail) {
  TempDir dir;
  const std::string missing = dir.file("missing.wav");
  RunResult r = RunZrqenc({missing, dir.file("out.zrq")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zrqenc: cannot open '" + missing + "': No such file or directory\n");

  // 48000 Hz is not a rate the format carries.
  std::string wave = SmallWave();
  // Bytes 24 and 25 are the low half of the sample rate, 0xBB80 = 48000. The upper half stays
  // zero, since 44100 fits in 16 bits too.
  wave[24] = char(0x80), wave[25] = char(0xBB);
  WriteFileBytes(dir.file("48k.wav"), wave);
  r = RunZrqenc({dir.file("48k.wav"), dir.file("out.zrq")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zrqenc: '" + dir.file("48k.wav") +
                       "' is not a supported WAVE file: sample rate 48000 Hz (only 44100 Hz is supported)\n");

  // No in.wav is created here, yet the message is about the value: options are judged before the
  // input is opened. Usage errors give status 2, file errors 1.
  r = RunZrqenc({"--sv", "8", "in.wav", "out.zrq"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zrqenc: invalid value '8' for --sv\n(zrqenc --help shows the options)\n");
}

TEST(ZrqencCli, WaveInStreamOut) {
  TempDir dir;
  for (int bits : {16, 32}) {
    WriteFileBytes(dir.file("in.wav"), SmallWave(bits));
    const RunResult r = RunZrqenc({dir.file("in.wav"), dir.file("out.zrq")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string stream = ReadFileBytes(dir.file("out.zrq"));
    // Guards the fixed-offset reads below, which need at least eight bytes.
    ASSERT_GT(stream.size(), 28u);
    EXPECT_EQ(stream.substr(0, 4), std::string("ZRQ\x07", 4));
    EXPECT_EQ(Word(stream, 4), 5u);  // 5000 samples = 4 * 1152 + 392: five frames
    EXPECT_EQ(stream.size() % 4, 0u);

    // Standard input to standard output gives the same bytes.
    const RunResult piped = RunZrqenc({"-", "-"}, SmallWave(bits));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, stream);
  }
}

TEST(ZrqencCli, OlderVersionsAndTheDemoSignal) {
  TempDir dir;
  WriteFileBytes(dir.file("in.wav"), SmallWave());
  ASSERT_EQ(RunZrqenc({"--sv", "5", "--bitrate", "200", "--blocksize", "2", dir.file("in.wav"), dir.file("o.zrq")}).status, 0);
  // The first word comes to 0x64000000 + 0x2800 + 2 = 0x64002802. For the frame count, five frames
  // would reach only 4 * 1152 - 481 = 4127 samples, while six reach 5279.
  const std::string sv5 = ReadFileBytes(dir.file("o.zrq"));
  // 9-bit bitrate 200, flags 0 0, 10-bit version 5, max band 0, block size 2.
  EXPECT_EQ(Word(sv5, 0), (200u << 23) | (5u << 11) | 2u);
  // SV5 has no last-frame count: (frames - 1) * 1152 - 481 >= 5000 takes 6 frames.
  EXPECT_EQ(Word(sv5, 4), 6u);

  ASSERT_EQ(RunZrqenc({"--demo", "1", dir.file("demo.zrq")}).status, 0);
  const std::string demo = ReadFileBytes(dir.file("demo.zrq"));
  EXPECT_EQ(demo.substr(0, 4), std::string("ZRQ\x07", 4));
  EXPECT_EQ(Word(demo, 4), 39u);  // 44100 = 38 * 1152 + 324
}

TEST(WaveFile, ParsesSixteenAndThirtyTwoBitAndDuplicatesMono) {
  zrq::StereoSignal s;
  // Whole numbers up to the 16-bit limits survive both sample widths unchanged, so the doubles can
  // be compared exactly.
  s.left = {1.0, -2.0, 32767.0};
  s.right = {-32768.0, 5.0, 0.0};
  for (int bits : {16, 32}) {
    zrq::StereoSignal back;
    std::string error;
    ASSERT_TRUE(zrq::ParseWave(zrq::MakeWaveBytes(s, bits), back, error)) << error;
    EXPECT_EQ(back.left, s.left);
    EXPECT_EQ(back.right, s.right);
  }
  // A mono file: one channel, block align 2.
  std::string mono = zrq::MakeWaveBytes(s, 16).substr(0, 44) + std::string("\x03\x00\xFD\xFF", 4);
  // Sets the low bytes of channel count, block align and data size. The four data bytes are then
  // two samples, 0x0003 = 3 and 0xFFFD = -3.
  mono[22] = 1, mono[32] = 2, mono[40] = 4;
  zrq::StereoSignal back;
  std::string error;
  ASSERT_TRUE(zrq::ParseWave(mono, back, error)) << error;
  EXPECT_EQ(back.left, (std::vector<double>{3.0, -3.0}));
  EXPECT_EQ(back.right, back.left);
  std::string eightBit = zrq::MakeWaveBytes(s, 16);
  eightBit[34] = 8;
  EXPECT_FALSE(zrq::ParseWave(eightBit, back, error));
  EXPECT_EQ(error, "8-bit samples (16 or 32 bits are supported)");
}

}  // namespace
