// SPDX-License-Identifier: BSD-3-Clause
// Running the real programs from tests, in temporary directories.
//
// Every process a test starts is started by Child, in run_binary.cpp (with
// fork and exec) or run_binary_windows.cpp (with CreateProcessW): the short
// forms below (RunProgram, RunZorvexBinary, RunZorvexWithStdout) are built on
// it, and no other file of the suite forks, execs or waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ChildOutputs;

struct RunResult {
  int status = -1;        // exit status, or -1 when the program did not exit normally
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timedOut = false;  // it outran its time and was killed
  long maxRssKiB = 0;     // the most memory it held at once (resident set)
  std::string out;        // bytes on standard output, when it led to the test
  std::string err;        // bytes on standard error, when it led to the test
};

// Where one of a child's standard descriptors leads: a pipe to the test
// (kPiped), the null device (kNullDevice), or any other value, a descriptor
// of the test's own that the child gets in that place (the test keeps its
// copy and closes it when it likes).
constexpr int kPiped = -1;
constexpr int kNullDevice = -2;
// No descriptor at all in that place, as a shell's ">&-" leaves it.
constexpr int kClosed = -3;

struct ChildSetup {
  std::string program;            // its path; it is not looked for on PATH
  std::vector<std::string> args;  // the arguments after argv[0], which is the program
  std::string cwd;                // the working directory; empty: the test's own
  int in = kPiped;
  int out = kPiped;
  int err = kPiped;
  // At or above 0: files the child writes are limited to that many bytes,
  // and writes beyond fail with EFBIG, as on a full disk. (POSIX only:
  // Windows has no such limit, and a Child asked for one throws there.)
  long fileSizeLimit = -1;
#ifdef _WIN32
  // When not empty, the command line as it stands, instead of one quoted
  // from program and args: cmd.exe reads its own in its own way.
  std::string commandLine = {};
#endif
};

// A program running beside the test. SIGPIPE has its default action in the
// child, as a shell leaves it, and no signal is blocked there. What arrives
// on its piped outputs is collected all the time, so that it never stalls on
// a full pipe. A Child that is dropped while the program still runs kills it.
class Child {
 public:
  explicit Child(const ChildSetup& setup);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const;

  // Standard input, when piped: writes all of bytes; false once the child
  // no longer reads them. CloseInput gives it the end of its input.
  bool Write(std::string_view bytes);
  void CloseInput();

  // What has arrived on the piped outputs so far.
  std::string Out() const;
  std::string Err() const;

  // Waits until ready() holds and says true. Says false when the timeout
  // passes first, and at once when the child ends before it is ready, so
  // that a child that cannot get ready costs no wait.
  bool WaitUntil(const std::function<bool()>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool Ended();

  // POSIX: kill(2). Windows: SIGINT is Ctrl-C and SIGBREAK Ctrl-Break,
  // given to every program on the test's console (see AttachTestConsole);
  // any other signal ends the program as TerminateProcess does.
  void Signal(int sig);

  // Waits for the end of the child (killing it once the timeout has passed)
  // and of its piped outputs. Standard input stays as it is: close it first
  // where the child is to see its end.
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::minutes(5));

 private:
  struct State;
  std::unique_ptr<State> s_;
  // The part of the state both systems' launchers keep alike.
  ChildOutputs& Outputs() const;
};

// Runs program with args (argv[0] is the program path), feeding stdinData to
// its standard input, in the working directory cwd (empty: the current one).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData = "", const std::string& cwd = "");

// Runs the built zorvex binary.
RunResult RunZorvexBinary(const std::vector<std::string>& args, const std::string& stdinData = "",
                          const std::string& cwd = "");

// Runs zorvex with args in cwd, its standard output on outFd, standard input
// the null device and standard error collected (with fileSizeLimit as in
// ChildSetup).
RunResult RunZorvexWithStdout(const std::vector<std::string>& args, int outFd, const std::string& cwd,
                              long fileSizeLimit = -1);

// True when the shell command line runs and exits with status 0 (its output
// is dropped): whether a tool the test needs is there.
bool ShellCommandSucceeds(const std::string& commandLine);

#ifdef _WIN32
// Runs a command line through cmd.exe (cmd /d /s /c "line"), as it would be
// typed at its prompt, in the working directory cwd.
RunResult RunCmd(const std::string& line, const std::string& cwd = "");

// The path with backslashes, as cmd.exe wants a program's path.
std::string WindowsPath(std::string path);

// Gives the test process a console of its own, which the programs it starts
// share, so that Child::Signal can send them Ctrl-C; the test itself takes
// no notice of Ctrl-C from then on. False when the system gives none.
bool AttachTestConsole();
#endif

// The separator zorvex joins a directory output's folder and file names
// with: the system's own.
#ifdef _WIN32
constexpr char kDirectorySeparator = '\\';
#else
constexpr char kDirectorySeparator = '/';
#endif

// A fresh temporary directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Names are UTF-8 (on POSIX any bytes), as zorvex takes them.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A name in UTF-8 as the system's file functions take it, and back: on
// POSIX the bytes as they are, on Windows converted to and from UTF-16.
std::filesystem::path FilePath(const std::string& name);
std::string NameText(const std::filesystem::path& path);
