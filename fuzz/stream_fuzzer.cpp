// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: arbitrary bytes decoded as one input stream by DecodeStream,
// the command line's decoding of one input.
//
// The first kOptionBytes bytes choose the settings (see fuzz_options.h); the
// rest is the stream. It sits in a memory-backed descriptor so that the tag
// reader can seek in it as in a file; the audio goes to /dev/null. Every input
// starts from a fresh decoder, as the program has when it reaches its first
// input, so a finding reproduces from its file alone.
#include <fcntl.h>
#include <fenv.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/decoder_record.h"
#include "api/run_decoder.h"
#include "decoder_state.h"
#include "fuzz_io.h"
#include "fuzz_options.h"
#include "frontend/decode_stream.h"
#include "frontend/interruption.h"
#include "recon/output_quantizer.h"
#include "core/stream_setup.h"

using namespace zorvex;

namespace {

// The command line's decoder for a run.
zrq_decoder* Decoder = nullptr;
int InputFd = -1;
int NullFd = -1;
int ReportFd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fesetround(FE_TONEAREST);
  Decoder = NewRunDecoder();
  if (!Decoder) abort();

  InputFd = memfd_create("zrq-fuzz-input", 0);
  NullFd = open("/dev/null", O_WRONLY);
  // The decoder's console text is noise here; sanitizer reports keep a copy
  // of the real standard error.
  ReportFd = dup(2);
  if (InputFd < 0 || NullFd < 0 || ReportFd < 0) abort();
  __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(ReportFd)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < zfuzz::kOptionBytes) return 0;
  const zfuzz::DecodeOptions o = zfuzz::ParseDecodeOptions(data);
  data += zfuzz::kOptionBytes;
  size -= zfuzz::kOptionBytes;

  DecoderState& d = Decoder->state;
  d = DecoderState{};
  PrepareDecoderState(d);
  d.Settings.Scale = o.scale;
  d.Settings.ClipPrevention = o.clip;
  d.Settings.OutputBits = o.bits;
  d.Settings.NoiseShaping = o.shaping;
  d.Settings.DitherFactor = float(o.dither);
  SetupOutputQuantizer(d.Quant, o.bits, o.shaping, o.dither);

  zfuzz::LoadMemoryFile(InputFd, data, size);

  dup2(NullFd, 2);
  StreamOutput sink;
  sink.Fd = NullFd;
  sink.Order = o.swap ? ByteOrder::Big : ByteOrder::Little;
  DecodeStream(Decoder, sink, kInterruptibleFdIo, FdUser(InputFd), o.start, o.duration);
  dup2(ReportFd, 2);
  return 0;
}
