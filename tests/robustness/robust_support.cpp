// SPDX-License-Identifier: BSD-3-Clause
#include "robustness/robust_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "pcm_encoder.h"
#include "signals.h"
#include "stream_writer.h"
#include "support/run_binary.h"
#include "support/test_text.h"

namespace robust {

// Builds small in-memory streams for the robustness tests and judges what a run of the program
// leaves behind. The stream builders return bytes that a test writes to a file. After the run, the
// captured console text is cut into one report per input, and each report is held against the
// output bytes of that input, after those bytes pass a header check for a file or for a pipe. The
// functions share no mutable state, but a report must come from the splitter, since the final
// check relies on its parsed ending and trimmed text.
std::string SmallStream(int version) {
  const zrq::StereoSignal signal = zrq::MakeMusicLike(kSmallStreamSamples, 2024);
  zrq::PcmEncodeOptions options;
  options.version = version;
  options.snrDb = 24.0;
  options.midSide = true;
  // A low bitrate field keeps SV4-SV6 streams to bands 0..20; SV7 names its
  // highest band directly.
  options.bitrate = version < 7 ? 64 : 0;
  options.headerMaxBand = version < 7 ? 0 : 20;
  return zrq::EncodePcm(signal.left, signal.right, options);
}

// Silence comes from default-constructed frames; the count is cast to size_t, so it must not be
// negative.
std::string SilentSv7Stream(int frames) {
  zrq::StreamParams p;
  p.version = 7;
  p.headerMaxBand = 10;
  p.lastFrameSamples = 1152;
  return zrq::WriteStream(p, std::vector<zrq::FrameData>(size_t(frames)));
}

namespace {

// Reads a little-endian size field. The step through uint8_t keeps a byte such as 0xFF from being
// sign-extended where char is signed. There is no bounds check: callers first make sure of 44
// bytes, and the highest offset read is 40.
uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

::testing::AssertionResult WaveMatchesData(const std::string& bytes) {
  if (bytes.size() < 44)
    return ::testing::AssertionFailure() << "file of " << bytes.size() << " bytes has no header";
  if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
      bytes.compare(36, 4, "data") != 0)
    return ::testing::AssertionFailure() << "not a WAVE header";
  const size_t data = bytes.size() - 44;
  if (data % 8 != 0)
    return ::testing::AssertionFailure() << data << " data bytes are no whole sample frames";
  // For 1000 sample frames the data is 8000 bytes, so offset 40 must hold 8000 and offset 4 must
  // hold 8036. A bare 44-byte header with sizes 0 and 36 passes too.
  if (Le32(bytes, 40) != data || Le32(bytes, 4) != data + 36)
    return ::testing::AssertionFailure()
           << "header says RIFF " << Le32(bytes, 4) << ", data " << Le32(bytes, 40) << "; file has "
           << data << " data bytes";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PipedWaveIsWhole(const std::string& bytes) {
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0)
    return ::testing::AssertionFailure() << "no WAVE header in " << bytes.size() << " bytes";
  // A pipe cannot be rewound to fill in the sizes, so finished sizes here count as a failure.
  if (Le32(bytes, 4) != 0xFFFFFF00u || Le32(bytes, 40) != 0xFFFFFF00u)
    return ::testing::AssertionFailure() << "not the provisional header";
  if ((bytes.size() - 44) % 8 != 0)
    return ::testing::AssertionFailure() << bytes.size() - 44 << " data bytes are no whole frames";
  return ::testing::AssertionSuccess();
}

const char* EndingName(Ending e) {
  switch (e) {
    case Ending::Normal: return "final line";
    case Ending::BrokenFrame: return "broken frame";
    case Ending::Truncated: return "truncated stream";
    case Ending::Rejected: return "rejected header";
    case Ending::Other: break;
  }
  return "unrecognised ending";
}

// Text before the first announcement belongs to no report, and without an announcement the result
// is empty. Each ending pattern is anchored at the end of the slice, so anything printed after a
// known ending makes that input Other.
std::vector<InputReport> SplitInputs(const std::string& err) {
  static const std::string kAnnounce = "\r\ndecoding of ";
  static const std::regex kFinal(
      "\r *([0-9]+) Frames (.{12}) \\(runtime: [0-9]+\\.[0-9]{2} s  speed: [0-9]+\\.[0-9]{2}x\\)\r\n$");
  static const std::regex kBroken(
      "\r\n\r\nzorvex: broken frame ([0-9]+)/([0-9]+) \\(decoded size=[0-9]+, size in "
      "stream=[0-9]+\\)\r\n\r\n \\(runtime: [0-9]+\\.[0-9]{2} s  speed: [0-9]+\\.[0-9]{2}x\\)\r\n$");
  static const std::regex kTruncated(
      "\r\n\r\nzorvex: stream truncated in frame ([0-9]+)/([0-9]+)\r\n\r\n \\(runtime: [0-9]+\\.[0-9]{2} s  "
      "speed: [0-9]+\\.[0-9]{2}x\\)\r\n$");
  // Damaged frames often decode loud: the count of clipped samples follows the
  // runtime line on its own line; it is no ending of its own.
  static const std::regex kClipped(
      "zorvex: ([0-9]+) samples clipped; lower the level with --scale( or use --clip)?\r\n$");
  static const std::regex kRejected(
      "\\(32 Bit\\)\r\n\r\nzorvex: Invalid [^\r\n]*\r\n\r\n$");
  std::vector<InputReport> reports;
  size_t at = err.find(kAnnounce);
  while (at != std::string::npos) {
    const size_t next = err.find(kAnnounce, at + 1);
    InputReport r;
    // Each slice stops where the next announcement begins; the last one takes the rest of the
    // text.
    r.text = err.substr(at, next == std::string::npos ? std::string::npos : next - at);
    static const std::string kFile = "file '";
    if (r.text.compare(kAnnounce.size(), kFile.size(), kFile) == 0) {
      const size_t nameStart = kAnnounce.size() + kFile.size();
      // The name ends at a quote followed by a line break, so an apostrophe inside a file name
      // does not cut it short.
      const size_t nameEnd = r.text.find("'\r\n", nameStart);
      if (nameEnd != std::string::npos) r.name = r.text.substr(nameStart, nameEnd - nameStart);
    } else if (r.text.compare(kAnnounce.size(), 9, "<stdin>\r\n") == 0) {
      r.name = "<stdin>";
    }
    std::smatch m;
    if (std::regex_search(r.text, m, kClipped)) {
      // The count is read before the erase, because the match holds iterators into r.text.
      r.clipped = std::stoul(m[1]);
      // Removing the clipping line puts the runtime line last again, where the patterns below
      // expect it. It also takes away a "zorvex: " that EndingMatchesOutput would otherwise count
      // as an error message.
      r.text.erase(size_t(m.position(0)));
    }
    // A slice that fits none of these patterns, such as one that stops at a write error, keeps
    // Ending::Other.
    if (std::regex_search(r.text, m, kFinal)) {
      r.ending = Ending::Normal;
      r.detail = m[2];
    } else if (std::regex_search(r.text, m, kBroken)) {
      r.ending = Ending::BrokenFrame;
      r.detail = std::string(m[1]) + "/" + std::string(m[2]);
      r.brokenFrame = uint32_t(std::stoul(m[1]));
    } else if (std::regex_search(r.text, m, kTruncated)) {
      r.ending = Ending::Truncated;
      r.detail = std::string(m[1]) + "/" + std::string(m[2]);
      r.brokenFrame = uint32_t(std::stoul(m[1]));
    } else if (std::regex_search(r.text, m, kRejected)) {
      r.ending = Ending::Rejected;
    }
    reports.push_back(r);
    at = next;
  }
  return reports;
}

std::optional<std::string> OutputFile(const std::string& path) {
  // Tested first so that a missing file (nullopt) stays distinct from an existing empty one, which
  // EndingMatchesOutput does not accept as "no output".
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFileBytes(path);
}

::testing::AssertionResult EndingMatchesOutput(const InputReport& report, const std::optional<std::string>& output,
                                               bool piped) {
  auto fail = [&]() {
    std::string shown = report.text;
    // Carriage returns are shown as a visible \r, since raw ones would make a terminal overwrite
    // the failure text. The replacement contains no carriage return, so the search moves on and
    // the loop ends.
    for (size_t p = 0; (p = shown.find('\r', p)) != std::string::npos;) shown.replace(p, 1, "\\r");
    return ::testing::AssertionFailure() << "input '" << report.name << "' ("
                                         << EndingName(report.ending) << "), console text:\n"
                                         << shown << "\n";
  };
  // Only the ending's own message may name the program: no write error, no
  // second message.
  const size_t messages = CountOf(report.text, "zorvex: ");
  if (messages != (report.ending == Ending::Normal ? 0u : 1u)) return fail() << "unexpected message";
  // A pipe always yields a string, so an empty one stands for no output there. That is fine for
  // broken, truncated and rejected inputs, but not for a normal or unrecognised ending.
  if (!output || (piped && output->empty())) {
    if (report.ending == Ending::Normal) return fail() << "a stream decoded to its end made no output";
    if (report.ending == Ending::Other) return fail();
    return ::testing::AssertionSuccess();
  }
  const std::string& wave = *output;
  if (::testing::AssertionResult ok = piped ? PipedWaveIsWhole(wave) : WaveMatchesData(wave); !ok)
    return fail() << ok.message();
  switch (report.ending) {
    case Ending::Normal:
      // Ties the console to the file: the time captured from the final line must equal the one
      // computed from the sample frames present.
      if (report.detail != TimeText(WaveFrames(wave)))
        return fail() << "final line shows '" << report.detail << "' but the file holds "
                      << WaveFrames(wave) << " sample frames";
      return ::testing::AssertionSuccess();
    case Ending::BrokenFrame:
    case Ending::Truncated:
      // A header without samples passes the WAVE checks above, so it has to be refused here.
      if (WaveFrames(wave) == 0) return fail() << "a stream that wrote no sample made an output";
      return ::testing::AssertionSuccess();
    case Ending::Rejected:
      return fail() << "a rejected stream made an output";
    case Ending::Other: break;
  }
  // Reached for Ending::Other, which fails even when the output itself is well formed.
  return fail();
}

}  // namespace robust
