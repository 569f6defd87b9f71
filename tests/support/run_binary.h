// Running the real programs from tests, in temporary directories.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  std::string out;      // bytes on standard output
  std::string err;      // bytes on standard error
};

// Runs program with args (argv[0] is the program path), feeding stdinData to
// its standard input, in the working directory cwd (empty: the current one).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData = "", const std::string& cwd = "");

#ifdef _WIN32
// Runs a command line through cmd.exe (cmd /d /s /c "line"), as it would be
// typed at its prompt, in the working directory cwd.
RunResult RunCmd(const std::string& line, const std::string& cwd = "");

// The path with backslashes, as cmd.exe wants a program's path.
std::string WindowsPath(std::string path);
#endif

// The separator zorvex joins a directory output's folder and file names
// with: the system's own.
#ifdef _WIN32
constexpr char kDirectorySeparator = '\\';
#else
constexpr char kDirectorySeparator = '/';
#endif

// Runs the built zorvex binary.
RunResult RunZorvexBinary(const std::vector<std::string>& args, const std::string& stdinData = "",
                          const std::string& cwd = "");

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
