// Windows: programs started with CreateProcessW, their standard streams on
// pipes that threads of the test fill and drain; temporary folders in the
// user's temporary folder.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/run_binary.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime splits a command line back into arguments:
// in quotes when it is empty or holds a blank or a quote; a quote escaped
// with a backslash, and the backslashes before a quote (or before the
// closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = 2 * backslashes + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A pipe whose end for the child is inheritable and whose end for the test
// is not.
void ChildPipe(HANDLE* childEnd, HANDLE* ourEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read, write;
  if (!CreatePipe(&read, &write, &inherit, 1 << 16)) throw std::runtime_error("CreatePipe failed");
  *childEnd = childReads ? read : write;
  *ourEnd = childReads ? write : read;
  SetHandleInformation(*ourEnd, HANDLE_FLAG_INHERIT, 0);
}

void Drain(HANDLE from, std::string* into) {
  char buffer[65536];
  DWORD got;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
}

// Handles are inherited by every program started while they are
// inheritable: two tests of one process starting programs at once would
// hand each other's pipes down, and neither pipe would close.
std::mutex StartingAProgram;

// Starts program with the command line as it stands.
RunResult Launch(const std::wstring& program, std::wstring line, const std::string& stdinData,
                 const std::string& cwd) {
  HANDLE childIn, childOut, childErr, ourIn, ourOut, ourErr;
  PROCESS_INFORMATION process;
  {
    const std::lock_guard<std::mutex> lock(StartingAProgram);
    ChildPipe(&childIn, &ourIn, true);
    ChildPipe(&childOut, &ourOut, false);
    ChildPipe(&childErr, &ourErr, false);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    const std::wstring folder = Wide(cwd);
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.empty() ? nullptr : folder.c_str(), &startup, &process);
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(childErr);
    if (!started) {
      CloseHandle(ourIn);
      CloseHandle(ourOut);
      CloseHandle(ourErr);
      RunResult failed;
      failed.status = 127;
      return failed;
    }
  }
  RunResult result;
  std::thread feeder([&] {
    size_t done = 0;
    DWORD put;
    while (done < stdinData.size() &&
           WriteFile(ourIn, stdinData.data() + done, DWORD(std::min<size_t>(stdinData.size() - done, 1 << 16)), &put,
                     nullptr))
      done += put;
    CloseHandle(ourIn);
  });
  std::thread errors([&] { Drain(ourErr, &result.err); });
  Drain(ourOut, &result.out);
  errors.join();
  feeder.join();
  CloseHandle(ourOut);
  CloseHandle(ourErr);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.status = int(code);
  return result;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData, const std::string& cwd) {
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  return Launch(Wide(program), line, stdinData, cwd);
}

RunResult RunCmd(const std::string& line, const std::string& cwd) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  // With /s, cmd takes what stands between the outer quotes as it is.
  return Launch(cmd, L"cmd.exe /d /s /c \"" + Wide(line) + L"\"", "", cwd);
}

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TempDir::TempDir() {
  static std::atomic<unsigned> count{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "zorvex-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(count++) + "-" + std::to_string(GetTickCount());
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = (base / name).generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}
