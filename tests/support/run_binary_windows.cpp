// SPDX-License-Identifier: BSD-3-Clause
// Windows: Child with CreateProcessW, its standard streams on pipes that
// threads of the test drain (or on the null device, or on a descriptor of
// the test's); temporary folders in the user's temporary folder; cmd.exe
// where POSIX has the shell.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/child_outputs.h"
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

void CloseHandleOf(HANDLE& h) {
  // INVALID_HANDLE_VALUE stands for a closed place; it is no handle to close.
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

HANDLE Inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// The child's end of a standard stream: an inheritable handle. A pipe's
// other end, which stays with the test, goes to *ours.
HANDLE ChildEnd(int wanted, bool childReads, HANDLE* ours) {
  *ours = nullptr;
  if (wanted == kClosed) return INVALID_HANDLE_VALUE;
  if (wanted == kPiped) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read, write;
    if (!CreatePipe(&read, &write, &inherit, 1 << 16)) return nullptr;
    *ours = childReads ? write : read;
    SetHandleInformation(*ours, HANDLE_FLAG_INHERIT, 0);
    return childReads ? read : write;
  }
  if (wanted == kNullDevice) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
  }
  return Inheritable(HANDLE(_get_osfhandle(wanted)));
}

// Handles are inherited by every program started while they are
// inheritable: two tests of one process starting programs at once would
// hand each other's pipes down, and neither pipe would close.
std::mutex StartingAProgram;

// Exit codes from 0xC0000000 on are the system's for a program that crashed
// (an access violation, a stack overflow), not statuses it chose.
constexpr DWORD kFirstCrashCode = 0xC0000000u;

}  // namespace

struct Child::State : ChildOutputs {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE in = nullptr;                        // the test's end of standard input
  HANDLE outEnd = nullptr, errEnd = nullptr;  // the test's ends of the piped outputs
  int reading = 0;                            // collectors still reading
  std::thread outCollector, errCollector;
  int endedBy = 0;  // the signal Signal ended it with

  void Collect(HANDLE from, std::string* into) {
    char buffer[65536];
    DWORD got;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) Append(*into, buffer, got);
    std::lock_guard<std::mutex> hold(lock);
    if (--reading == 0) {
      done = true;
      collected.notify_all();
    }
  }

  bool Reap(bool block) {
    if (reaped) return true;
    if (WaitForSingleObject(process, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    reaped = true;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    PROCESS_MEMORY_COUNTERS memory = {};
    if (GetProcessMemoryInfo(process, &memory, sizeof memory)) result.maxRssKiB = long(memory.PeakWorkingSetSize / 1024);
    if (endedBy) {
      result.signal = endedBy;
    } else if (code < kFirstCrashCode) {
      result.status = int(code);
    }
    return true;
  }

  // The outputs end with the child, unless something it started holds them
  // open: then the reads are cancelled, and collectors that still do not
  // end are left to end with the test.
  void StopCollectors() {
    {
      std::unique_lock<std::mutex> hold(lock);
      if (!done) {
        if (outEnd) CancelIoEx(outEnd, nullptr);
        if (errEnd) CancelIoEx(errEnd, nullptr);
        collected.wait_for(hold, std::chrono::seconds(1), [&] { return done; });
      }
      if (!done) {
        hold.unlock();
        if (outCollector.joinable()) outCollector.detach();
        if (errCollector.joinable()) errCollector.detach();
        return;
      }
    }
    if (outCollector.joinable()) outCollector.join();
    if (errCollector.joinable()) errCollector.join();
  }
};

Child::Child(const ChildSetup& setup) : s_(std::make_unique<State>()) {
  if (setup.fileSizeLimit >= 0) throw std::runtime_error("Windows limits no file's size");
  std::wstring line;
  if (!setup.commandLine.empty()) {
    line = Wide(setup.commandLine);
  } else {
    AppendQuoted(line, Wide(setup.program));
    for (const std::string& arg : setup.args) {
      line += L' ';
      AppendQuoted(line, Wide(arg));
    }
  }
  const std::wstring program = Wide(setup.program);
  const std::wstring folder = Wide(setup.cwd);
  BOOL started = FALSE;
  DWORD startError = 0;
  PROCESS_INFORMATION info = {};
  {
    const std::lock_guard<std::mutex> hold(StartingAProgram);
    HANDLE childIn = ChildEnd(setup.in, true, &s_->in);
    HANDLE childOut = ChildEnd(setup.out, false, &s_->outEnd);
    HANDLE childErr = ChildEnd(setup.err, false, &s_->errEnd);
    if (childIn && childOut && childErr) {
      // A closed place has no handle at all.
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = childIn;
      startup.hStdOutput = childOut;
      startup.hStdError = childErr;
      // Wine, with many programs starting at once, now and then fails a
      // start that succeeds when it is tried again.
      for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(100);
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 setup.cwd.empty() ? nullptr : folder.c_str(), &startup, &info);
        if (!started) startError = GetLastError();
      }
    }
    CloseHandleOf(childIn);
    CloseHandleOf(childOut);
    CloseHandleOf(childErr);
  }
  if (!started) {
    CloseHandleOf(s_->in);
    CloseHandleOf(s_->outEnd);
    CloseHandleOf(s_->errEnd);
    throw std::runtime_error("cannot start " + setup.program + " (error " + std::to_string(startError) + ")");
  }
  CloseHandle(info.hThread);
  s_->process = info.hProcess;
  s_->pid = info.dwProcessId;
  s_->reading = (s_->outEnd ? 1 : 0) + (s_->errEnd ? 1 : 0);
  s_->done = s_->reading == 0;
  if (s_->outEnd) s_->outCollector = std::thread([state = s_.get()] { state->Collect(state->outEnd, &state->out); });
  if (s_->errEnd) s_->errCollector = std::thread([state = s_.get()] { state->Collect(state->errEnd, &state->err); });
}

Child::~Child() {
  if (!s_->reaped) {
    TerminateProcess(s_->process, 128 + SIGTERM);
    s_->Reap(true);
  }
  s_->StopCollectors();
  CloseHandleOf(s_->in);
  CloseHandleOf(s_->outEnd);
  CloseHandleOf(s_->errEnd);
  CloseHandleOf(s_->process);
}

int Child::pid() const { return int(s_->pid); }

ChildOutputs& Child::Outputs() const { return *s_; }

bool Child::Write(std::string_view bytes) {
  size_t done = 0;
  while (s_->in && done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(s_->in, bytes.data() + done, DWORD(std::min<size_t>(bytes.size() - done, 1 << 16)), &put, nullptr) ||
        put == 0)
      return false;
    done += put;
  }
  return done == bytes.size();
}

void Child::CloseInput() { CloseHandleOf(s_->in); }

bool Child::Ended() { return s_->Reap(false); }

void Child::Signal(int sig) {
  if (s_->reaped) return;
  if (sig == SIGINT || sig == SIGBREAK) {
    GenerateConsoleCtrlEvent(sig == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0);
    return;
  }
  s_->endedBy = sig;
  TerminateProcess(s_->process, DWORD(128 + sig));
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const DWORD wait = DWORD(std::max<long long>(0, timeout.count()));
  if (WaitForSingleObject(s_->process, wait) != WAIT_OBJECT_0) {
    TerminateProcess(s_->process, 128 + 9);  // as if killed (SIGKILL)
    s_->Reap(true);
    s_->result.timedOut = true;
  }
  s_->Reap(true);
  s_->AwaitCollected(std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
  s_->StopCollectors();
  return s_->Result();
}

bool ShellCommandSucceeds(const std::string& commandLine) {
  return RunCmd(commandLine).status == 0;
}

RunResult RunCmd(const std::string& line, const std::string& cwd) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::string cmd;
  for (const wchar_t* p = system; *p; ++p) cmd += char(*p);  // the system folder's name is ASCII
  cmd += "\\cmd.exe";
  // With /s, cmd takes what stands between the outer quotes as it is.
  Child child({.program = cmd, .args = {}, .cwd = cwd, .in = kNullDevice, .commandLine = "cmd.exe /d /s /c \"" + line + "\""});
  return child.Wait();
}

std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

namespace {

BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

bool AttachTestConsole() {
  static const bool attached = [] {
    FreeConsole();
    if (!AllocConsole()) return false;
    SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
    return true;
  }();
  return attached;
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
