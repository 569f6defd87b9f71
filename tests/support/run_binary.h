// Running the real programs from tests, in temporary directories.
#pragma once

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

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
