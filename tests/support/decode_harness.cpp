// SPDX-License-Identifier: BSD-3-Clause
#include "support/decode_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "api/decoder_record.h"
#include "api/run_decoder.h"
#include "decoder_state.h"
#include "frontend/decode_stream.h"
#include "frontend/interruption.h"
#include "core/stream_setup.h"
#include "support/test_decoder.h"
#include "support/test_files.h"

using namespace zorvex;

namespace {

int TempFd() {
  const int fd = TemporaryFd();
  EXPECT_GE(fd, 0);
  return fd;
}

std::string ReadAll(int fd) {
  std::string bytes;
  // Writing moved the offset to the end, so without this the read would return nothing.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  long r;
  while ((r = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, size_t(r));
  return bytes;
}

}  // namespace

void PrepareDecoder() { ResetTestState(); }

StreamRun DecodeBytes(const std::string& stream, double start, double duration, InputKind kind) {
  DecoderState& state = TestState();
  // The reset would lose a flag the test has set, so it is saved first and put back afterwards.
  const uint8_t clip = state.Settings.ClipPrevention;
  PrepareDecoder();
  state.Settings.ClipPrevention = clip;
  return DecodeWith(state, stream, start, duration, kind);
}

// Runs one decode on a copy of the given state and copies the result back, with descriptor 2
// pointed at a temp file meanwhile to catch the console text.
StreamRun DecodeWith(DecoderState& state, const std::string& stream, double start, double duration,
                     InputKind kind) {
  int inFd;
  std::thread feeder;
  int pipeEnds[2] = {-1, -1};
  if (kind == InputKind::File) {
    inFd = TempFd();
    EXPECT_EQ(size_t(write(inFd, stream.data(), unsigned(stream.size()))), stream.size());
    lseek(inFd, 0, SEEK_SET);
  } else {
    EXPECT_TRUE(OpenPipe(pipeEnds));
    inFd = pipeEnds[0];
    // A stream larger than the pipe's buffer would block a write made before the decoder reads, so
    // a thread feeds it. It refers to the caller's string, which is valid because the thread is
    // joined before the return.
    feeder = std::thread([&stream, fd = pipeEnds[1]] {
      size_t done = 0;
      while (done < stream.size()) {
        const long w = write(fd, stream.data() + done, unsigned(stream.size() - done));
        if (w <= 0) break;
        done += size_t(w);
      }
      // Closing the write end is what lets the reader, and the draining loop below, see the end of
      // the input.
      close(fd);
    });
  }
  const int outFd = TempFd();
  const int errFd = TempFd();
  // Keeps the real standard error so that it can be restored after the run.
  const int savedErr = dup(2);
  dup2(errFd, 2);

  StreamRun run;
  StreamOutput sink;
  sink.Fd = outFd;
  sink.Order = kHostByteOrder;
  run.result = 0;
  // The command line's decoder for a run, on the given record.
  zrq_decoder* decoder = NewRunDecoder();
  decoder->state = state;
  DecodeStream(decoder, sink, kInterruptibleFdIo, FdUser(inFd), start, duration);
  // The state must be taken out before the decoder is closed; the sample count and the tests read
  // this copy.
  state = decoder->state;
  zrq_close(decoder);
  run.result = state.Loop.HandedOut;

  dup2(savedErr, 2);
  close(savedErr);
  if (kind == InputKind::Pipe) {
    // Drain what the decoder left, so that the feeder can finish.
    char sink[4096];
    while (read(inFd, sink, sizeof sink) > 0) {
    }
    feeder.join();
  }
  close(inFd);
  run.out = ReadAll(outFd);
  run.err = ReadAll(errFd);
  close(outFd);
  close(errFd);
  return run;
}

bool StripRuntimeLine(std::string* err) {
  static const std::regex runtime(" \\(runtime: [0-9]+\\.[0-9]{2} s  speed: [0-9]+\\.[0-9]{2}x\\)\r\n$");
  std::smatch m;
  if (!std::regex_search(*err, m, runtime)) return false;
  // Erases from the blank before the bracket to the end, line end included. Without a match the
  // text is left unchanged.
  err->erase(size_t(m.position(0)));
  return true;
}

bool StripProgressLines(std::string* err, int* count, std::string* first) {
  // "\rFrame %-7lu%s %s (%4.1f%%)": the frame number left-aligned in seven
  // places, the 12-character time text, the state, the percentage.
  static const std::regex progress(
      "\rFrame ([0-9]+)( *)([ 0-9:-]{6}:[0-9]{2}\\.[0-9]{2}) (jumping|decoded) "
      "\\(([ 0-9][0-9]\\.[0-9]|100\\.0)%\\)");
  *count = 0;
  while (err->rfind("\rFrame ", 0) == 0) {
    // The search starts at 1 to pass the line's own carriage return.
    const std::string line = err->substr(0, err->find('\r', 1));
    std::smatch m;
    if (!std::regex_match(line, m, progress)) return false;
    const size_t numberField = m.length(1) + m.length(2);
    // The pattern allows any number of blanks, so the width is checked here: frame 42 needs 2
    // digits, 5 blanks and 12 characters of time, 19 in all.
    if (numberField + m.length(3) != std::max<size_t>(7, m.length(1)) + 12) return false;
    if (*count == 0) *first = line;
    ++*count;
    err->erase(0, line.size());
  }
  return true;
}
