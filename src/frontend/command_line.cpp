#include "frontend/command_line.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "frontend/console.h"
#include "output/containers.h"
#include "recon/output_quantizer.h"
#include "frontend/decode_stream.h"
#include "stream/stream_setup.h"
#include "stream/input_source.h"

namespace {

constexpr const char* kBanner = "ZRQ/ZRC Decoder SV7 ? 3DNow/SSE";
constexpr char kPathSeparator = '/';
constexpr int kPathBytes = 260;

// Every container this program writes declares 32-bit words, 44100 Hz, stereo;
// --bits only decides how many low bits of each word are cleared.
constexpr unsigned kContainerBits = 32;
constexpr double kContainerRate = 44100.0;
constexpr unsigned kContainerChannels = 2;

constexpr const char* kUsage =
    "\r%s\n"
    "\n"
    "usage:\n"
    "  zorvex [switches] <Input_File> <Output_File>\n"
    "  zorvex [switches] <List_of_Input_Files> <Output_File>\n"
    "  zorvex [switches] <List_of_Input_Files> <Output_Directory>\n"
    "\n"
    "switches:\n"
    "  --start x   start decoding at x sec (x>0) or at |x|%% of the file (x<0)\n"
    "  --dur x     decode a sequence of x sec duration\n"
    "  --clip      activate clipping prevention\n"
    "  --noclip    deactivate clipping prevention (dflt)\n"
    "  --scale x   additional scale signal by x\n"
    "  --wav       write Microsoft's WAVE file (dflt)\n"
    "  --aiff      write Apple's AIFF file\n"
    "  --raw       write RAW file in native byte order\n"
    "  --raw-le    write RAW file in little endian byte order\n"
    "  --raw-be    write RAW file in big endian byte order\n"
    "  --bits x    output with x bits (dflt: 24)\n"
    "  --dither x  dithering factor (dflt: 1.25 if no shaping, useful 0.0-1.7)\n"
    "  --shape     enable noise shaping (dflt: no)\n"
    "\n"
    "special files:\n"
    "  -           standard input or standard output\n"
    "\n"
    "examples:\n"
    "  zorvex /music/album/track01.zrq track01.wav\n"
    "  zorvex \"Live at the Hall.zrq\" ../encores/*.zrq - | aplay\n"
    "  zorvex --start -50%% --duration -5%% *.zrq - | aplay\n"
    "  zorvex --noclip *.zrq . && cdrecord -v -audio *.wav\n";

enum class OutputMode { ToDirectory, FileNew, FileActive, StdoutNew, StdoutActive };

enum class SwitchId {
  Start, Duration, Scale, NoClip, Clip, Bits, Dither, Shape, Wav, Aiff, RawLe, RawBe, Raw,
};

struct Switch {
  const char* name;
  int prefix;  // characters that must match; anything may follow them
  bool takesValue;
  SwitchId id;
};

// Tried in this order, first match wins: "--raw-le" and "--raw-be" come
// before "--raw", whose three-character prefix would catch them too.
constexpr Switch kSwitches[] = {
    {"--start", 4, true, SwitchId::Start},     {"--duration", 4, true, SwitchId::Duration},
    {"--scale", 4, true, SwitchId::Scale},     {"--noclip", 4, false, SwitchId::NoClip},
    {"--clip", 4, false, SwitchId::Clip},      {"--bits", 4, true, SwitchId::Bits},
    {"--dither", 4, true, SwitchId::Dither},   {"--shape", 4, false, SwitchId::Shape},
    {"--wav", 3, false, SwitchId::Wav},        {"--aiff", 3, false, SwitchId::Aiff},
    {"--raw-le", 7, false, SwitchId::RawLe},   {"--raw-be", 7, false, SwitchId::RawBe},
    {"--raw", 3, false, SwitchId::Raw},
};

struct Output {
  OutputMode mode;
  int fd = -1;
  const char* name = nullptr;     // the output argument, for messages
  const char* dirPath = nullptr;  // ToDirectory only
  HeaderWriter writeHeader = WriteWaveHeader;
  uint8_t swapOnWrite = 0;  // big-endian sample words
  const char* extension = "wav";
  uint32_t total = 0;  // sample frames written to the current output, modulo 2^32
};

// Everything one run of the program keeps: one decoder for all inputs (so
// that the output quantizer's dither and shaping state carries from input to
// input), the output and the position settings.
struct Run {
  std::unique_ptr<DecoderState> decoder = std::make_unique<DecoderState>();
  Output out;
  double start = 0.0;     // seconds; -p means p percent of each stream
  double duration = 0.0;  // seconds or percent as for start; 0 means to the end
  char path[kPathBytes];  // name of the current directory output
};

// Double precision, round to nearest, every exception masked: the output
// words depend on exact IEEE double rounding.
void SetupFloatingPoint() {
#if defined(__x86_64__) || defined(__i386__)
  // Only x87 code (long double) sees the precision control; SSE arithmetic
  // is double precision already.
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = fpu_control_t((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  _FPU_SETCW(cw);
#endif
  fesetround(FE_TONEAREST);
  fedisableexcept(FE_ALL_EXCEPT);
}

bool IsHelpRequest(const char* arg) {
  return strcmp(arg, "-h") == 0 || strcmp(arg, "-?") == 0 || strcmp(arg, "--help") == 0;
}

const Switch* FindSwitch(const char* arg) {
  // strncmp stops at the argument's end, so a shorter argument never matches.
  for (const Switch& s : kSwitches)
    if (strncmp(arg, s.name, size_t(s.prefix)) == 0) return &s;
  return nullptr;
}

// Read like the C library reads numbers: leading blanks skipped, the longest
// valid prefix counted, 0 when there is none.
int32_t ReadInteger(const char* text) {
  const long v = strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

void SelectFormat(Run& run, HeaderWriter writer, uint8_t swap, const char* extension) {
  run.out.writeHeader = writer;
  run.out.swapOnWrite = swap;
  run.out.extension = extension;
}

void SetupQuantizer(DecoderState& d, double factor) {
  SetupOutputQuantizer(d.Quant, d.Settings.OutputBits, d.Settings.NoiseShaping, factor);
}

void ApplySwitch(Run& run, SwitchId id, const char* value) {
  DecoderState& d = *run.decoder;
  DecoderSettings& settings = d.Settings;
  switch (id) {
    case SwitchId::Start:
      run.start = value[0] == 'm' ? -50.0 : strtod(value, nullptr);
      break;
    case SwitchId::Duration:
      run.duration = strtod(value, nullptr);
      break;
    case SwitchId::Scale:
      settings.Scale = float(strtod(value, nullptr));
      break;
    case SwitchId::NoClip:
      settings.ClipPrevention = 0;
      break;
    case SwitchId::Clip:
      settings.ClipPrevention = 1;
      break;
    case SwitchId::Bits:
      settings.OutputBits = ReadInteger(value);
      SetupQuantizer(d, settings.DitherFactor);
      break;
    case SwitchId::Dither: {
      // The quantizer gets the factor as read; the setting keeps it as float.
      const double factor = strtod(value, nullptr);
      settings.DitherFactor = float(factor);
      SetupQuantizer(d, factor);
      break;
    }
    case SwitchId::Shape:
      settings.NoiseShaping = 1;
      SetupQuantizer(d, settings.DitherFactor);
      break;
    case SwitchId::Wav:
      SelectFormat(run, WriteWaveHeader, 0, "wav");
      break;
    case SwitchId::Aiff:
      SelectFormat(run, WriteAiffHeader, 1, "aiff");
      break;
    case SwitchId::RawLe:
      SelectFormat(run, WriteNoHeader, 0, "pcm.le");
      break;
    case SwitchId::RawBe:
      SelectFormat(run, WriteNoHeader, 1, "pcm.be");
      break;
    case SwitchId::Raw:
      SelectFormat(run, WriteNoHeader, 0, "pcm");
      break;
  }
}

void WriteProvisionalHeader(const Output& out, int fd) {
  out.writeHeader(fd, kContainerBits, kContainerRate, kContainerChannels, kUnknownFrames);
}

// A pipe cannot seek and keeps its provisional header; a file (or standard
// output redirected to one) gets the header again with the true count.
void WriteFinalHeaderAndClose(const Output& out, int fd) {
  if (lseek(fd, 0, SEEK_SET) == 0)
    out.writeHeader(fd, kContainerBits, kContainerRate, kContainerChannels, out.total);
  close(fd);
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, kPathSeparator);
  return slash ? slash + 1 : path;
}

// The input's own extension stays: song.zrq becomes song.zrq.wav.
// Returns 0, or the exit status 3 after the message.
int CreateDirectoryOutput(Run& run, const char* input) {
  Output& out = run.out;
  const int length = snprintf(run.path, sizeof run.path, "%s%c%s.%s", out.dirPath,
                              kPathSeparator, BaseName(input), out.extension);
  if (length < 0 || length >= int(sizeof run.path)) {
    ConsoleMessage("\nzorvex: Can't create output file '%s': %s\n", run.path, strerror(ENAMETOOLONG));
    return 3;
  }
  out.fd = open(run.path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) {
    ConsoleMessage("\nzorvex: Can't create output file '%s': %s\n", run.path, strerror(errno));
    return 3;
  }
  WriteProvisionalHeader(out, out.fd);
  out.total = 0;
  ConsoleMessage("         to file '%s' (32 Bit)\n", run.path);
  return 0;
}

// What the output needs before an input is decoded into it.
// Returns 0, or the exit status when the run must end.
int PrepareOutput(Run& run, const char* input) {
  Output& out = run.out;
  switch (out.mode) {
    case OutputMode::ToDirectory:
      return CreateDirectoryOutput(run, input);
    case OutputMode::FileNew:
      WriteProvisionalHeader(out, out.fd);
      out.mode = OutputMode::FileActive;
      ConsoleMessage("         to file '%s' (32 Bit)\n", out.name);
      return 0;
    case OutputMode::FileActive:
      ConsoleMessage("         to file '%s' (32 Bit)\n", out.name);
      return 0;
    case OutputMode::StdoutNew:
      // Descriptors carry bytes untranslated on this platform; nothing to switch.
      out.fd = 1;
      WriteProvisionalHeader(out, out.fd);
      out.mode = OutputMode::StdoutActive;
      ConsoleMessage("         to <stdout> (32 Bit)\n");
      return 0;
    case OutputMode::StdoutActive:
      ConsoleMessage("         to <stdout> (32 Bit)\n");
      return 0;
  }
  return 0;
}

void FinishRun(Run& run) {
  Output& out = run.out;
  switch (out.mode) {
    case OutputMode::ToDirectory:
    case OutputMode::StdoutNew:
      break;
    case OutputMode::FileNew:
      close(out.fd);  // stays an empty file
      break;
    case OutputMode::FileActive:
    case OutputMode::StdoutActive:
      WriteFinalHeaderAndClose(out, out.fd);
      break;
  }
}

// An early end (status 1 or 3) leaves a single output as it is: provisional
// header and the samples so far. Its descriptor is released all the same.
int StopRun(Run& run, int status) {
  if (run.out.mode == OutputMode::FileNew || run.out.mode == OutputMode::FileActive) close(run.out.fd);
  return status;
}

// Returns 0, or the exit status when the run must end.
int DecodeInput(Run& run, const char* input) {
  int inFd;
  if (strcmp(input, "-") == 0) {
    inFd = 0;
    ConsoleMessage("\ndecoding of <stdin>\n");
  } else {
    inFd = open(input, O_RDONLY);
    if (inFd < 0) {
      ConsoleMessage("\nzorvex: Can't open input file '%s': %s\n", input, strerror(errno));
      return 1;
    }
    ConsoleMessage("\ndecoding of file '%s'\n", input);
  }
  if (const int status = PrepareOutput(run, input)) {
    if (inFd != 0) close(inFd);
    return status;
  }
  Output& out = run.out;
  out.total += DecodeStream(*run.decoder, {out.fd, out.swapOnWrite}, FdInputSource(inFd), run.start, run.duration);
  if (out.mode == OutputMode::ToDirectory) WriteFinalHeaderAndClose(out, out.fd);
  if (inFd != 0) close(inFd);
  return 0;
}

// Decides from the last argument where the audio goes. Returns the number of
// arguments (from argv[1]) that remain to be read as switches and inputs, or
// -1 after the message when the output cannot be created.
int ChooseOutput(Run& run, int argc, char** argv) {
  Output& out = run.out;
  const char* last = argv[argc - 1];
  out.name = last;
  if (strcmp(last, "-") == 0) {
    out.mode = OutputMode::StdoutNew;
    return argc - 2;
  }
  // "zorvex a.zrq b.zrq" decodes both to standard output.
  if (IsStreamName(last)) {
    out.mode = OutputMode::StdoutNew;
    return argc - 1;
  }
  out.fd = open(last, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd >= 0) {
    out.mode = OutputMode::FileNew;
    return argc - 2;
  }
  const int createError = errno;
  if (IsDirectory(last)) {
    out.mode = OutputMode::ToDirectory;
    out.dirPath = last;
    return argc - 2;
  }
  ConsoleMessage("\nzorvex: Can't create output file '%s': %s\n", last, strerror(createError));
  return -1;
}

}  // namespace

bool IsStreamName(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  const size_t n = strlen(path);
  // ".zr" and any one character: bit 5 cleared folds lower case onto upper.
  return n > 4 && path[n - 4] == '.' && (path[n - 3] & 0xDF) == 'Z' && (path[n - 2] & 0xDF) == 'R';
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int RunZorvex(int argc, char** argv) {
  SetupFloatingPoint();
  // A closed pipe must show up as a write error, not end the process.
  signal(SIGPIPE, SIG_IGN);
  Run run;
  PrepareDecoderState(*run.decoder);

  if (argc < 2 || IsHelpRequest(argv[1])) {
    ConsoleMessage(kUsage, kBanner);
    return 1;
  }
  ConsoleMessage("\r%s\n", kBanner);

  const int count = ChooseOutput(run, argc, argv);
  if (count < 0) return 3;
  char** args = argv + 1;
  for (int i = 0; i < count; ++i) {
    const char* arg = args[i];
    const Switch* s = FindSwitch(arg);
    if (!s) {
      if (const int status = DecodeInput(run, arg)) return StopRun(run, status);
      continue;
    }
    const char* value = nullptr;
    if (s->takesValue) {
      if (i + 1 >= count) {
        ConsoleMessage("\nzorvex: %s x?\n\n", s->name);
        return StopRun(run, 1);
      }
      value = args[++i];
    }
    ApplySwitch(run, s->id, value);
  }
  FinishRun(run);
  return 0;
}
