// SPDX-License-Identifier: BSD-3-Clause
#include "frontend/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/run_decoder.h"
#include "frontend/console.h"
#include "frontend/decode_stream.h"
#include "frontend/interruption.h"
#include "frontend/stream_survey.h"
#include "frontend/survey_report.h"
#include "output/containers.h"
#include "platform/error_text.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/floating_point.h"
#include "platform/paths.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"
#include "zorvex.h"

namespace zorvex {

namespace {

// True for a readable file whose name ends in ".zr?" (case-insensitive).
bool IsStreamName(const char* path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return false;
  CloseFd(fd);
  const size_t n = strlen(path);
  // ".zr" and any one character: bit 5 cleared folds lower case onto upper.
  return n > 4 && path[n - 4] == '.' && (path[n - 3] & 0xDF) == 'Z' && (path[n - 2] & 0xDF) == 'R';
}

constexpr const char* kBanner = "ZRQ/ZRC Decoder SV7 ? 3DNow/SSE";
// The longest name of a directory output, in the units the system counts a
// path in (bytes; UTF-16 units on Windows): the longest path Windows takes
// without long paths turned on.
constexpr size_t kLongestOutputPath = 259;
// The output word length of a run before any --bits, the library's default.
constexpr int kDefaultOutputBits = 24;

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
    "  --pack      write words of the output word length: 16, 24 or 32 bit\n"
    "  --nopack    write 32 bit words (dflt)\n"
    "  --quiet     show nothing but error messages\n"
    "  --version   show the version and exit (as the first argument)\n"
    "  --test      check the inputs completely, write nothing (as the first argument)\n"
    "  --info      show each input's facts as a line of JSON (as the first argument)\n"
    "\n"
    "special files:\n"
    "  -           standard input or standard output\n"
    "\n"
    "examples:\n";

// Shows the usage text: its switches, then the examples of the system.
void ShowUsage() {
  const std::string usage = std::string(kUsage) + UsageExamples();
  ConsoleMessage(usage.c_str(), kBanner);
}

enum class OutputMode { ToDirectory, FileNew, FileActive, StdoutNew, StdoutActive };

enum class SwitchId {
  Start, Duration, Scale, NoPack, NoClip, Clip, Bits, Dither, Shape, Wav, Aiff, RawLe, RawBe, Raw, Pack, Quiet,
};

struct Switch {
  const char* name;
  int prefix;  // characters that must match; anything may follow them
  bool takesValue;
  SwitchId id;
};

// Tried in this order, first match wins: "--raw-le" and "--raw-be" come
// before "--raw", whose three-character prefix would catch them too, and
// "--nopack" (five characters) before "--noclip" (four) for the same reason.
constexpr Switch kSwitches[] = {
    {"--start", 4, true, SwitchId::Start},     {"--duration", 4, true, SwitchId::Duration},
    {"--scale", 4, true, SwitchId::Scale},     {"--nopack", 5, false, SwitchId::NoPack},
    {"--noclip", 4, false, SwitchId::NoClip},  {"--clip", 4, false, SwitchId::Clip},
    {"--bits", 4, true, SwitchId::Bits},       {"--dither", 4, true, SwitchId::Dither},
    {"--shape", 4, false, SwitchId::Shape},    {"--wav", 3, false, SwitchId::Wav},
    {"--aiff", 3, false, SwitchId::Aiff},      {"--raw-le", 7, false, SwitchId::RawLe},
    {"--raw-be", 7, false, SwitchId::RawBe},   {"--raw", 3, false, SwitchId::Raw},
    {"--pack", 4, false, SwitchId::Pack},      {"--quiet", 4, false, SwitchId::Quiet},
};

// The exit statuses.
constexpr int kExitComplete = 0;    // every input decoded completely, every byte written
constexpr int kExitUsage = 1;       // usage text, a bad switch or value, an input that cannot be opened
constexpr int kExitIncomplete = 2;  // the run went through, but not everything was decoded or written
constexpr int kExitNoOutput = 3;    // an output cannot be created, or would overwrite an input
constexpr int kExitBySignal = 128;  // plus the signal's number

// A named output (a file, or a directory's file for each input) is created
// only right before its first bytes, by StartSink: a run, or an input, that
// writes nothing leaves a file of that name as it was. Standard output gets
// its provisional header then too.
struct Output {
  OutputMode mode;
  const char* name = nullptr;     // the output argument, for messages
  const char* dirPath = nullptr;  // ToDirectory only
  StreamOutput sink;
};

struct DecoderCloser {
  void operator()(zrq_decoder* d) const { zrq_close(d); }
};

// Everything one run of the program keeps: one decoder for all inputs (so
// that the output quantizer's dither and shaping state carries from input to
// input), the output, the settings the switches change and what the run has
// met so far.
struct Run {
  std::unique_ptr<zrq_decoder, DecoderCloser> decoder{NewRunDecoder()};
  Output out;
  OutputFormat format = kWaveFormat;
  bool pack = false;      // words of the output word length instead of 32 bits
  int bits = kDefaultOutputBits;  // the output word length the switches chose
  double start = 0.0;     // seconds; -p means p percent of each stream
  double duration = 0.0;  // seconds or percent as for start; 0 means to the end
  std::string path;       // name of the current directory output
  bool incomplete = false;  // something was not decoded or not written
  bool cannotCreate = false;  // an output could not be created: the run ends with kExitNoOutput
  // The files the inputs name, and those the directory outputs created, so
  // that no output ever overwrites an input or an earlier output of the run.
  std::vector<FileIdentity> inputs;
  std::vector<FileIdentity> written;
};

bool IsHelpRequest(const char* arg) {
  return strcmp(arg, "-h") == 0 || strcmp(arg, "-?") == 0 || strcmp(arg, "--help") == 0 || IsSystemHelpRequest(arg);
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

// The start as the switch reads it: a value beginning with 'm' is the middle.
double StartValue(const char* value) { return value[0] == 'm' ? -50.0 : strtod(value, nullptr); }

// Whether the library takes the value for the option, asked of a decoder
// that decodes nothing.
bool LibraryTakes(int option, double value) {
  zrq_decoder* scratch = zrq_open_feed(nullptr);
  const bool takes = scratch && zrq_set_option(scratch, option, value) == ZRQ_OK;
  zrq_close(scratch);
  return takes;
}

// A value no decode can work with: the gain and the dither factor as the
// library refuses them, and a start that is no finite number; a duration may
// be infinite, which means to the end as any duration beyond the longest
// countable one does, but not NaN.
bool IsRefusedValue(SwitchId id, const char* value) {
  switch (id) {
    case SwitchId::Scale:
      return !LibraryTakes(ZRQ_OPT_SCALE, strtod(value, nullptr));
    case SwitchId::Dither:
      return !LibraryTakes(ZRQ_OPT_DITHER, strtod(value, nullptr));
    case SwitchId::Start:
      return !std::isfinite(StartValue(value));
    case SwitchId::Duration:
      return std::isnan(strtod(value, nullptr));
    default:
      return false;
  }
}

// The values of all switches, before anything is created or decoded: a
// refused one would otherwise end the run after its output had been created
// (switches act where they stand). Returns 0, or the exit status after the
// message. A switch whose value is missing is reported where it is met.
int CheckSwitchValues(char** args, int count) {
  for (int i = 0; i < count; ++i) {
    const Switch* s = FindSwitch(args[i]);
    if (!s || !s->takesValue || ++i >= count) continue;
    if (IsRefusedValue(s->id, args[i])) {
      ConsoleError("\n", "\n\n", "%s must be a finite number", s->name);
      return kExitUsage;
    }
  }
  return 0;
}

// Returns 0, or the exit status when the value is refused.
int ApplySwitch(Run& run, SwitchId id, const char* value) {
  zrq_decoder* d = run.decoder.get();
  switch (id) {
    case SwitchId::Start:
      run.start = StartValue(value);
      break;
    case SwitchId::Duration:
      run.duration = strtod(value, nullptr);
      break;
    case SwitchId::Scale:
      // Refused values were turned away before the run began.
      zrq_set_option(d, ZRQ_OPT_SCALE, strtod(value, nullptr));
      break;
    case SwitchId::NoClip:
      zrq_set_option(d, ZRQ_OPT_CLIP, 0);
      break;
    case SwitchId::Clip:
      zrq_set_option(d, ZRQ_OPT_CLIP, 1);
      break;
    case SwitchId::Bits:
      // A word length the quantizer cannot make would give a one-bit,
      // full-scale square signal, or silently act as 32.
      if (const int32_t bits = ReadInteger(value); zrq_set_option(d, ZRQ_OPT_BITS, bits) == ZRQ_OK) {
        run.bits = bits;
      } else {
        ConsoleError("\n", "\n\n", "--bits must be between 1 and 32");
        return kExitUsage;
      }
      break;
    case SwitchId::Dither:
      zrq_set_option(d, ZRQ_OPT_DITHER, strtod(value, nullptr));
      break;
    case SwitchId::Shape:
      zrq_set_option(d, ZRQ_OPT_SHAPE, 1);
      break;
    case SwitchId::Wav:
      run.format = kWaveFormat;
      break;
    case SwitchId::Aiff:
      run.format = kAiffFormat;
      break;
    case SwitchId::RawLe:
      run.format = kRawLittleEndianFormat;
      break;
    case SwitchId::RawBe:
      run.format = kRawBigEndianFormat;
      break;
    case SwitchId::Raw:
      run.format = kRawHostOrderFormat;
      break;
    case SwitchId::Pack:
      run.pack = true;
      break;
    case SwitchId::NoPack:
      run.pack = false;
      break;
    case SwitchId::Quiet:
      SetConsoleQuiet(true);
      break;
  }
  return 0;
}

// The word width of an output not started yet: packed to the output word
// length in force now, or 32 bits. It is fixed once the output starts.
void ChooseWordWidth(Run& run) {
  StreamOutput& sink = run.out.sink;
  if (!sink.Started)
    sink.BytesPerSample = uint8_t(run.pack ? PackedContainerBits(run.bits) / 8 : 4);
}

void ReportCannotCreate(const char* path, int error) {
  ConsoleError("\n", "\n", "Can't create output file '%s': %s", path, ErrorText(error));
}

// Right before the first bytes of an output (or at the end of an input that
// completes without a sample): a named output is created, and the
// provisional header is written. On failure the output is marked failed and
// takes nothing (a run whose output cannot be created ends).
bool StartSink(void* context) {
  Run& run = *static_cast<Run*>(context);
  Output& out = run.out;
  StreamOutput& sink = out.sink;
  const char* path = out.mode == OutputMode::ToDirectory ? run.path.c_str() : out.name;
  switch (out.mode) {
    case OutputMode::ToDirectory:
    case OutputMode::FileNew:
      sink.Fd = CreateForWriting(path);
      if (sink.Fd < 0) {
        ReportCannotCreate(path, errno);
        sink.Failed = true;
        run.cannotCreate = true;
        return false;
      }
      if (out.mode == OutputMode::ToDirectory) run.written.push_back(IdentityOfFd(sink.Fd));
      else out.mode = OutputMode::FileActive;
      break;
    case OutputMode::StdoutNew:
      out.mode = OutputMode::StdoutActive;
      break;
    case OutputMode::FileActive:
    case OutputMode::StdoutActive:
      break;
  }
  sink.Started = true;
  sink.DataBytes = 0;
  return WriteOutputHeader(sink, run.format, kUnknownFrames);
}

// Rewrites the header with the frames the output holds, where the output
// can seek (a pipe keeps its provisional header), and closes it. An output
// whose write failed is cut back to whole sample frames and gets its header
// all the same, so that a full disk leaves a valid file; that failure was
// reported already.
void FinishOutput(Run& run) {
  StreamOutput& sink = run.out.sink;
  if (SeekFd(sink.Fd, 0, SEEK_SET) == 0) {
    if (sink.Failed) {
      TruncateFd(sink.Fd, int64_t(run.format.HeaderBytes + uint64_t(sink.Frames()) * sink.FrameBytes()));
      WriteFormatHeader(sink.Fd, run.format, sink.Frames(), sink.ContainerBits());
    } else if (!WriteOutputHeader(sink, run.format, sink.Frames())) {
      run.incomplete = true;
    }
  }
  CloseFd(sink.Fd);
  sink.Fd = -1;
}

// What to do with the input that is met.
enum class Verdict { Decode, Skip, Stop };

// An output file that is an input of the run, or an earlier output of it,
// is not touched.
Verdict RefuseOverwrite(Run& run, const char* path) {
  const FileIdentity id = IdentityOfPath(path);
  if (!id.Known) return Verdict::Decode;
  for (const FileIdentity& input : run.inputs) {
    if (input == id) {
      ConsoleError("\n", "\n\n", "Output file '%s' is the same file as the input", path);
      return Verdict::Skip;
    }
  }
  for (const FileIdentity& earlier : run.written) {
    if (earlier == id) {
      ConsoleError("\n", "\n\n", "Output file '%s' was already written in this run", path);
      return Verdict::Skip;
    }
  }
  return Verdict::Decode;
}

// The input's own extension stays: song.zrq becomes song.zrq.wav. The
// folder and the name are joined with the system's separator. The file is
// made once the input has samples for it; what would keep it from being
// made is reported now, before the input is read.
//
// A name longer than the system's programs take without long paths is
// refused; the message quotes it as far as it would fit, never cutting a
// character.
Verdict NameDirectoryOutput(Run& run, const char* input, int* status) {
  Output& out = run.out;
  run.path = std::string(out.dirPath) + PathSeparator() + BaseName(input) + "." + run.format.Extension;
  const char* path = run.path.c_str();
  if (const size_t fits = PathPrefixWithin(path, kLongestOutputPath); fits < run.path.size()) {
    ReportCannotCreate(run.path.substr(0, fits).c_str(), ENAMETOOLONG);
    *status = kExitNoOutput;
    return Verdict::Stop;
  }
  if (RefuseOverwrite(run, path) == Verdict::Skip) return Verdict::Skip;
  if (const int error = CreationError(path)) {
    ReportCannotCreate(path, error);
    *status = kExitNoOutput;
    return Verdict::Stop;
  }
  out.sink = StreamOutput{};
  return Verdict::Decode;
}

// What the output needs before an input is decoded into it. Nothing is
// created or written yet: StartSink does that before the first bytes.
Verdict PrepareOutput(Run& run, const char* input, int* status) {
  Output& out = run.out;
  const char* destination = out.name;
  switch (out.mode) {
    case OutputMode::ToDirectory:
      if (const Verdict v = NameDirectoryOutput(run, input, status); v != Verdict::Decode) return v;
      destination = run.path.c_str();
      break;
    case OutputMode::FileNew:
    case OutputMode::FileActive:
      break;
    case OutputMode::StdoutNew:
    case OutputMode::StdoutActive:
      // Standard output carries the bytes untranslated (see RunZorvex).
      out.sink.Fd = 1;
      destination = nullptr;
      break;
  }
  out.sink.Start = StartSink;
  out.sink.StartContext = &run;
  ChooseWordWidth(run);
  if (destination)
    ConsoleNote("         to file '%s' (%u Bit)\n", destination, out.sink.ContainerBits());
  else
    ConsoleNote("         to <stdout> (%u Bit)\n", out.sink.ContainerBits());
  return Verdict::Decode;
}

// The end of a run, whatever ended it: a single output gets its final header
// with the frames it holds, and so does a directory output still being
// written (only a signal leaves one open).
void FinishRun(Run& run) {
  Output& out = run.out;
  switch (out.mode) {
    case OutputMode::ToDirectory:
      if (out.sink.Fd >= 0) FinishOutput(run);
      break;
    case OutputMode::StdoutNew:
    case OutputMode::FileNew:
      break;  // nothing was written: no file was made
    case OutputMode::FileActive:
    case OutputMode::StdoutActive:
      FinishOutput(run);
      break;
  }
}

// The end of a run a signal asked for, once its output is complete: the
// console's last line, most often a progress line, still waits for its end.
int InterruptedStatus() {
  ConsoleError("\n", "\n", "interrupted");
  return kExitBySignal + InterruptSignal;
}

int EndRun(Run& run, int status) {
  FinishRun(run);
  if (InterruptSignal) return InterruptedStatus();
  if (status == kExitComplete && run.incomplete) return kExitIncomplete;
  return status;
}

// What to add to the message about an input that does not exist when its
// name looks like a switch: most likely a mistyped one. (A file of that name
// is an input like any other.)
const char* NotASwitch(const char* input, int openError) {
  if (openError != ENOENT || strncmp(input, "--", 2) != 0) return "";
  for (const char* firstOnly : {"--help", "--version", "--test", "--info"})
    if (strcmp(input, firstOnly) == 0) return " (a switch only as the first argument)";
  return " (no switch has this name)";
}

// Names the input in the error messages met while it is handled.
struct InputBeingHandled {
  explicit InputBeingHandled(const char* input) { SetConsoleInput(strcmp(input, "-") == 0 ? "<stdin>" : input); }
  ~InputBeingHandled() { SetConsoleInput(nullptr); }
  InputBeingHandled(const InputBeingHandled&) = delete;
  InputBeingHandled& operator=(const InputBeingHandled&) = delete;
};

// Returns 0, or the exit status when the run must end.
int DecodeInput(Run& run, const char* input) {
  const InputBeingHandled naming(input);
  int inFd;
  if (strcmp(input, "-") == 0) {
    inFd = 0;
    ConsoleNote("\ndecoding of <stdin>\n");
  } else {
    inFd = OpenInputFile(input);
    if (inFd < 0) {
      const int error = errno;
      ConsoleError("\n", "\n", "Can't open input file '%s': %s%s", input, ErrorText(error), NotASwitch(input, error));
      return kExitUsage;
    }
    ConsoleNote("\ndecoding of file '%s'\n", input);
  }
  int status = 0;
  const Verdict verdict = PrepareOutput(run, input, &status);
  if (verdict != Verdict::Decode) {
    if (inFd != 0) CloseFd(inFd);
    if (verdict == Verdict::Skip) run.incomplete = true;
    return status;
  }
  Output& out = run.out;
  out.sink.Order = run.format.Order;
  StreamOutcome outcome =
      DecodeStream(run.decoder.get(), out.sink, kInterruptibleFdIo, FdUser(inFd), run.start, run.duration);
  if (inFd != 0) CloseFd(inFd);
  if (outcome == StreamOutcome::Interrupted) return kExitComplete;
  // A decode that completes makes its output even without a sample (a start
  // beyond the end): a header that says so. One that fails before its first
  // sample makes none.
  if (outcome == StreamOutcome::Complete && !out.sink.Started && !StartSink(&run))
    outcome = StreamOutcome::WriteFailed;
  if (run.cannotCreate) return kExitNoOutput;
  if (outcome != StreamOutcome::Complete) run.incomplete = true;
  if (out.mode == OutputMode::ToDirectory && out.sink.Started) FinishOutput(run);
  return 0;
}

// Classifies the last argument as the output, before any switch is read,
// without creating anything yet. Returns the number of arguments (from
// argv[1]) that remain to be read as switches and inputs.
int ClassifyOutput(Run& run, int argc, char** argv) {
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
  out.mode = OutputMode::FileNew;
  return argc - 2;
}

// The files the inputs name, walked left to right as the run will meet them.
void NoteInputs(Run& run, char** args, int count) {
  run.inputs.reserve(size_t(count));
  run.written.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    if (const Switch* s = FindSwitch(args[i])) {
      if (s->takesValue) ++i;
      continue;
    }
    run.inputs.push_back(strcmp(args[i], "-") == 0 ? IdentityOfFd(0) : IdentityOfPath(args[i]));
  }
}

// True when the arguments before the output are switches with their values
// and nothing else. (A switch that lacks its value is reported where it is
// met.)
bool NamesNoInput(char** args, int count) {
  for (int i = 0; i < count; ++i) {
    const Switch* s = FindSwitch(args[i]);
    if (!s || (s->takesValue && ++i >= count)) return false;
  }
  return true;
}

// A name meant as a folder, by its looks: one that ends with a separator,
// or whose last part has no extension.
bool LooksLikeFolder(const char* name) {
  const size_t n = strlen(name);
  return (n > 0 && IsPathSeparator(name[n - 1])) || strchr(BaseName(name), '.') == nullptr;
}

// Finds the directory, or makes sure that the output file can be created,
// without creating it: that waits for the first bytes. Several inputs for
// one file that does not exist and looks like a folder are most likely
// meant for a folder not made yet (the shell's wildcard gave many, the name
// no extension): rather than join them in one file without extension, the
// run ends before it creates anything. Returns 0, or the exit status after
// the message.
int ChooseOutput(Run& run) {
  Output& out = run.out;
  if (out.mode == OutputMode::StdoutNew) {
    // Audio on a terminal is noise and can upset it; as compressors do, ask
    // for a redirection instead.
    if (IsTerminal(1)) {
      ConsoleError("\n", "\n\n", "standard output is a terminal; redirect it or name an output file");
      return kExitUsage;
    }
    const FileIdentity id = IdentityOfFd(1);
    for (const FileIdentity& input : run.inputs) {
      if (input == id) {
        ConsoleError("\n", "\n\n", "Output file '%s' is the same file as the input", "<stdout>");
        return kExitNoOutput;
      }
    }
    return 0;
  }
  if (RefuseOverwrite(run, out.name) == Verdict::Skip) return kExitNoOutput;
  if (IsDirectory(out.name)) {
    out.mode = OutputMode::ToDirectory;
    out.dirPath = out.name;
    return 0;
  }
  if (run.inputs.size() > 1 && LooksLikeFolder(out.name) && !PathExists(out.name)) {
    ConsoleError("\n", "\n\n",
                 "there is no folder '%s' for the %lu inputs: make it first to decode each into it, "
                 "or name a file with an extension to join them in one (such as out.wav)",
                 out.name, (unsigned long)run.inputs.size());
    return kExitNoOutput;
  }
  if (const int error = CreationError(out.name)) {
    ReportCannotCreate(out.name, error);
    return kExitNoOutput;
  }
  return 0;
}

// What --test and --info give for each input.
enum class SurveyMode { Test, Info };

// --test and --info: every argument is an input or a switch, which is read
// with its value as in a decode (and refused as there) but changes nothing
// the survey finds. An input that cannot be opened is reported like any
// other and does not end the run. Returns 0 when every input decodes to its
// end, 2 otherwise.
int RunSurvey(Run& run, SurveyMode mode, char** args, int count) {
  if (const int status = CheckSwitchValues(args, count)) return status;
  bool allComplete = true;
  for (int i = 0; i < count; ++i) {
    if (InterruptSignal) break;
    const char* arg = args[i];
    if (const Switch* s = FindSwitch(arg)) {
      const char* value = nullptr;
      if (s->takesValue) {
        if (i + 1 >= count) {
          ConsoleError("\n", "\n\n", "%s x?", s->name);
          return kExitUsage;
        }
        value = args[++i];
      }
      if (const int status = ApplySwitch(run, s->id, value)) return status;
      continue;
    }
    StreamSurvey survey;
    const bool standardInput = strcmp(arg, "-") == 0;
    const int fd = standardInput ? 0 : OpenInputFile(arg);
    if (fd < 0) {
      survey.OpenError = errno;
    } else {
      SurveyStream(run.decoder.get(), kInterruptibleFdIo, FdUser(fd), &survey);
      if (!standardInput) CloseFd(fd);
    }
    // A stream a signal cut short has no verdict.
    if (InterruptSignal) break;
    const std::string line = mode == SurveyMode::Test ? SurveyTestLine(arg, survey) : SurveyInfoLine(arg, survey);
    if (WriteBlock(1, line.data(), uint32_t(line.size()), &InterruptSignal) != line.size()) {
      if (InterruptSignal) break;
      ConsoleError("\n", "\n", "write error: %s\a", ErrorText(errno));
      return kExitIncomplete;
    }
    allComplete &= survey.Status == SurveyStatus::Ok;
  }
  if (InterruptSignal) return InterruptedStatus();
  return allComplete ? kExitComplete : kExitIncomplete;
}

int RunBatch(Run& run, int argc, char** argv) {
  if (argc < 2 || IsHelpRequest(argv[1])) {
    ShowUsage();
    return kExitUsage;
  }
  if (strcmp(argv[1], "--version") == 0) {
    char line[96];
    const int n = snprintf(line, sizeof line, "zorvex %s (kernels: %s)\n", zrq_version(), zrq_kernel_name());
    if (n > 0 && WriteBlock(1, line, uint32_t(n)) != uint32_t(n)) return kExitIncomplete;
    return kExitComplete;
  }
  if (strcmp(argv[1], "--test") == 0) return RunSurvey(run, SurveyMode::Test, argv + 2, argc - 2);
  if (strcmp(argv[1], "--info") == 0) return RunSurvey(run, SurveyMode::Info, argv + 2, argc - 2);
  // Quiet from the first argument on leaves out the banner too.
  if (const Switch* first = FindSwitch(argv[1]); first && first->id == SwitchId::Quiet) SetConsoleQuiet(true);
  // A mistyped command line whose output would be a switch creates nothing.
  const bool switchLast = FindSwitch(argv[argc - 1]) != nullptr;
  const int count = switchLast ? 0 : ClassifyOutput(run, argc, argv);
  char** args = argv + 1;
  // No input to decode into an output file or directory (most often a file
  // given alone, as dropping it onto the program does): a mistake, shown
  // the usage text; nothing is created.
  if (!switchLast && run.out.mode != OutputMode::StdoutNew && NamesNoInput(args, count)) {
    ShowUsage();
    return kExitUsage;
  }
  ConsoleNote("\r%s\n", kBanner);

  if (switchLast) {
    ConsoleError("\n", "\n\n", "the last argument must be the output, not the switch %s", argv[argc - 1]);
    return kExitUsage;
  }
  if (const int status = CheckSwitchValues(args, count)) return status;
  NoteInputs(run, args, count);
  if (const int status = ChooseOutput(run)) return status;

  for (int i = 0; i < count; ++i) {
    if (InterruptSignal) return EndRun(run, kExitComplete);
    const char* arg = args[i];
    const Switch* s = FindSwitch(arg);
    if (!s) {
      const int status = DecodeInput(run, arg);
      if (status != 0 || InterruptSignal) return EndRun(run, status);
      // A single output that refused a write takes nothing more.
      if (run.out.sink.Failed && run.out.mode != OutputMode::ToDirectory) return EndRun(run, kExitComplete);
      continue;
    }
    const char* value = nullptr;
    if (s->takesValue) {
      if (i + 1 >= count) {
        ConsoleError("\n", "\n\n", "%s x?", s->name);
        return EndRun(run, kExitUsage);
      }
      value = args[++i];
    }
    if (const int status = ApplySwitch(run, s->id, value)) return EndRun(run, status);
  }
  return EndRun(run, kExitComplete);
}

}  // namespace

int RunZorvex(int argc, char** argv) {
  UseExactDoubleArithmetic();
  // Sample words and the console's own line ends go out as they are.
  UseBinaryStandardStreams();
  // A closed pipe shows up as a write error, and does not end the process.
  WatchForInterruptions();
  SetConsoleQuiet(false);
  Run run;
  int status = kExitUsage;
  if (run.decoder) {
    status = RunBatch(run, argc, argv);
  } else {
    ConsoleError("\n", "\n", "out of memory");
  }
  StopWatchingInterruptions();
  return status;
}

}  // namespace zorvex
