// SPDX-License-Identifier: BSD-3-Clause
// zrqenc: turns PCM WAVE files (or a synthesised test signal) into ZRQ
// streams for testing, demonstrating and benchmarking zorvex.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pcm_encoder.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"
#include "signals.h"
#include "wave_file.h"

namespace {

// Parses the command line, obtains a signal from a WAVE file or the synthesiser, encodes it in
// memory and writes the stream out. The output is created only once encoding has succeeded, so a
// rejected input leaves an existing output file as it was. The read and write loops report failure
// through their result and errno, which main turns into a message. The exit status is 0 for
// success or help, 1 for a failed run and 2 for a wrong command line.
constexpr const char* kUsage =
    "zrqenc: test-stream encoder for zorvex (ZRQ streams, 44100 Hz stereo)\n"
    "usage: zrqenc [options] input.wav output.zrq\n"
    "       zrqenc [options] --demo SECONDS output.zrq\n"
    "  input.wav       16- or 32-bit PCM WAVE, 44100 Hz, mono or stereo (\"-\": standard input)\n"
    "  output.zrq      the stream to write (\"-\": standard output)\n"
    "options:\n"
    "  --snr DB        target signal-to-noise ratio per band in dB (default 90)\n"
    "  --quality N     1..10, short for --snr 9*N (10 is the default 90 dB)\n"
    "  --sv N          stream version 4, 5, 6 or 7 (default 7)\n"
    "  --ms            code bands as mid/side where that saves bits\n"
    "  --intensity     intensity stereo from the stream's first intensity band on\n"
    "  --bitrate K     SV4-SV6 header bitrate field in kbit/s, 0..511 (default 0)\n"
    "  --blocksize N   SV4-SV6 frames per frame-length field, 1..63 (default 1)\n"
    "  --maxband N     header max band, 0..31 (default 0: from the bitrate, 31 at bitrate 0)\n"
    "  --demo SECONDS  encode a synthesised music-like signal of that length instead of a file\n"
    "  --help          show this text\n"
    "SV6/SV7 streams decode to exactly the input's length; SV4/SV5 streams carry no\n"
    "last-frame count and decode to the input followed by up to 1151 samples of silence.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "zrqenc: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "zrqenc: %s\n(zrqenc --help shows the options)\n", message.c_str());
  return 2;
}

// Appends blocks of up to 64 KiB until a read returns 0, the end of input, so pipes that deliver
// short pieces work too. A read interrupted by a signal is repeated; on any other error errno is
// left for the caller.
bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const long n = zorvex::ReadFd(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, size_t(n));
  }
}

// Continues after a partial write where it stopped: if 60 of 100 bytes were taken, the next call
// offers the 40 from offset 60. An empty string succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const long n = zorvex::WriteFd(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Accepts the text only if strtod consumes all of it, so "6x" and an empty argument fail. NaN
// fails as well, because both range comparisons are false for it. The bounds themselves are
// allowed.
bool ParseNumber(const char* text, double lo, double hi, double& value) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // reject a good number.
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && value >= lo && value <= hi;
}

}  // namespace

int main(int argc, char** argv) {
  argv = zorvex::Utf8Arguments(&argc, argv);
  zorvex::UseBinaryStandardStreams();
  zrq::PcmEncodeOptions options;
  std::vector<std::string> positional;
  // Negative means that no demo was asked for; the option accepts only lengths above 0, so the
  // later tests against 0.0 tell the two modes apart.
  double demoSeconds = -1.0;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool takesValue = arg == "--snr" || arg == "--quality" || arg == "--sv" || arg == "--bitrate" ||
                            arg == "--blocksize" || arg == "--maxband" || arg == "--demo";
    if (takesValue) {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      // The next argument is taken whatever it looks like, so "--snr -5" is reported as an invalid
      // value and not as an unknown option.
      const char* text = argv[++i];
      double v = 0.0;
      bool ok = true;
      if (arg == "--snr") {
        ok = ParseNumber(text, 0.0, 200.0, v);
        options.snrDb = v;
      } else if (arg == "--quality") {
        ok = ParseNumber(text, 1.0, 10.0, v);
        // Shares snrDb with --snr, so the later of the two options wins; quality 5 gives 45 dB.
        options.snrDb = 9.0 * v;
      } else if (arg == "--sv") {
        // The floor test demands a whole number: "7.0" passes, "6.5" does not.
        ok = ParseNumber(text, 4.0, 7.0, v) && v == std::floor(v);
        options.version = int(v);
      } else if (arg == "--bitrate") {
        ok = ParseNumber(text, 0.0, 511.0, v) && v == std::floor(v);
        options.bitrate = uint32_t(v);
      } else if (arg == "--blocksize") {
        ok = ParseNumber(text, 1.0, 63.0, v) && v == std::floor(v);
        options.blockSize = uint32_t(v);
      } else if (arg == "--maxband") {
        ok = ParseNumber(text, 0.0, 31.0, v) && v == std::floor(v);
        options.headerMaxBand = int(v);
      } else {
        // The range includes 0, hence the extra test that shuts it out.
        ok = ParseNumber(text, 0.0, 3600.0, v) && v > 0.0;
        demoSeconds = v;
      }
      if (!ok) return UsageError("invalid value '" + std::string(text) + "' for " + arg);
    } else if (arg == "--ms") {
      options.midSide = true;
    } else if (arg == "--intensity") {
      options.intensity = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return UsageError("unknown option " + arg);
    } else {
      // A lone "-" also lands here and later selects standard input or output by its position.
      positional.push_back(arg);
    }
  }

  const size_t wanted = demoSeconds > 0.0 ? 1 : 2;
  if (positional.size() != wanted) {
    if (argc == 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return UsageError(wanted == 1 ? "--demo takes one output name" : "expected an input and an output name");
  }
  // The output is the last name in both modes: the second of two, or the only one with --demo.
  const std::string outputName = positional.back();

  zrq::StereoSignal signal;
  if (demoSeconds > 0.0) {
    signal = zrq::MakeMusicLike(size_t(std::lround(demoSeconds * 44100.0)));
  } else {
    const std::string& inputName = positional[0];
    const int fd = inputName == "-" ? 0 : zorvex::OpenForReading(inputName.c_str());
    if (fd < 0) return Fail("cannot open '" + inputName + "': " + zorvex::ErrorText(errno));
    std::string bytes;
    const bool ok = ReadAll(fd, bytes);
    // Saved at once, because closing the descriptor may overwrite errno before the message is
    // built.
    const int readErrno = errno;
    if (fd != 0) zorvex::CloseFd(fd);
    if (!ok) return Fail("cannot read '" + inputName + "': " + zorvex::ErrorText(readErrno));
    std::string error;
    if (!zrq::ParseWave(bytes, signal, error)) return Fail("'" + inputName + "' is not a supported WAVE file: " + error);
  }

  std::string stream;
  try {
    stream = zrq::EncodePcm(signal.left, signal.right, options);
  } catch (const zrq::EncodeError& e) {
    return Fail(std::string("cannot encode: ") + e.what());
  }

  const int out = outputName == "-" ? 1 : zorvex::CreateForWriting(outputName.c_str());
  if (out < 0) return Fail("cannot create '" + outputName + "': " + zorvex::ErrorText(errno));
  const bool written = WriteAll(out, stream);
  const int writeErrno = errno;
  // A close that fails after a complete write still counts as a write error, since some systems
  // report delayed errors only then. The order of the tests matters: standard output is not
  // closed, a created file is closed even after a failed write, and in that case the saved error
  // of the write is the one reported below.
  if (out != 1 && !zorvex::CloseFd(out) && written) return Fail("cannot write '" + outputName + "': " + zorvex::ErrorText(errno));
  if (!written) return Fail("cannot write '" + outputName + "': " + zorvex::ErrorText(writeErrno));
  return 0;
}
