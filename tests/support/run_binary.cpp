// SPDX-License-Identifier: BSD-3-Clause
#include "support/run_binary.h"
#include "support/child_outputs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Windows starts programs and makes temporary folders in run_binary_windows.cpp.
#ifndef _WIN32
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Puts source in place of target in the child; a source that already is the
// target keeps it, without the close-on-exec mark.
void Place(int source, int target) {
  if (source == kClosed)
    close(target);
  else if (source == target)
    fcntl(target, F_SETFD, 0);
  else
    dup2(source, target);
}

}  // namespace

struct Child::State : ChildOutputs {
  pid_t pid = -1;
  int in = -1;                   // the test's end of standard input
  int outEnd = -1, errEnd = -1;  // the test's ends of the piped outputs
  int wake[2] = {-1, -1};        // tells the collector to stop early
  std::thread collector;

  // Reads both piped outputs until each has ended, or until the wake pipe
  // says to stop.
  void Collect() {
    char buf[65536];
    bool outOpen = outEnd >= 0, errOpen = errEnd >= 0;
    while (outOpen || errOpen) {
      pollfd fds[3];
      nfds_t n = 0;
      int outSlot = -1, errSlot = -1;
      if (outOpen) { fds[n] = {outEnd, POLLIN, 0}; outSlot = int(n++); }
      if (errOpen) { fds[n] = {errEnd, POLLIN, 0}; errSlot = int(n++); }
      fds[n] = {wake[0], POLLIN, 0};
      const int wakeSlot = int(n++);
      if (poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[wakeSlot].revents) break;
      auto drain = [&](int slot, int fd, bool& open, std::string& into) {
        if (slot < 0 || !(fds[slot].revents & (POLLIN | POLLHUP | POLLERR))) return;
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) return;
        if (r <= 0) {
          open = false;
          return;
        }
        Append(into, buf, size_t(r));
      };
      drain(outSlot, outEnd, outOpen, out);
      drain(errSlot, errEnd, errOpen, err);
    }
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    collected.notify_all();
  }

  // Reaps the child if it has ended (or, with block, when it ends).
  bool Reap(bool block) {
    if (reaped) return true;
    int status = 0;
    rusage usage{};
    pid_t got;
    do got = wait4(pid, &status, block ? 0 : WNOHANG, &usage);
    while (got < 0 && errno == EINTR);
    if (got != pid) return false;
    reaped = true;
    result.maxRssKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return true;
  }

  void StopCollector() {
    if (!collector.joinable()) return;
    if (wake[1] >= 0 && write(wake[1], "", 1) < 0) {
      // The collector ends with the outputs anyway.
    }
    collector.join();
  }
};

Child::Child(const ChildSetup& setup) : s_(std::make_unique<State>()) {
  // The test writes to pipes whose reader may be gone: that is a failed
  // write there, not the end of the test program.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  int devNull = -1;
  bool ok = pipe2(s_->wake, O_CLOEXEC) == 0;
  if (ok && setup.in == kPiped) ok = pipe2(inPipe, O_CLOEXEC) == 0;
  if (ok && setup.out == kPiped) ok = pipe2(outPipe, O_CLOEXEC) == 0;
  if (ok && setup.err == kPiped) ok = pipe2(errPipe, O_CLOEXEC) == 0;
  if (ok && (setup.in == kNullDevice || setup.out == kNullDevice || setup.err == kNullDevice))
    ok = (devNull = open("/dev/null", O_RDWR | O_CLOEXEC)) >= 0;
  auto source = [&](int wanted, int pipeEnd) {
    return wanted == kPiped ? pipeEnd : wanted == kNullDevice ? devNull : wanted;
  };
  const int childIn = source(setup.in, inPipe[0]);
  const int childOut = source(setup.out, outPipe[1]);
  const int childErr = source(setup.err, errPipe[1]);

  // Everything the child needs is ready before the fork: between fork and
  // exec it calls nothing but system calls.
  std::vector<char*> argv{const_cast<char*>(setup.program.c_str())};
  for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* cwd = setup.cwd.empty() ? nullptr : setup.cwd.c_str();
  const rlimit limit{rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};

  if (ok) s_->pid = fork();
  if (ok && s_->pid == 0) {
    Place(childIn, 0);
    Place(childOut, 1);
    Place(childErr, 2);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.fileSizeLimit >= 0) {
      // Writes past the limit fail instead of raising SIGXFSZ.
      signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (cwd && chdir(cwd) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  CloseFd(devNull);
  s_->in = inPipe[1];
  s_->outEnd = outPipe[0];
  s_->errEnd = errPipe[0];
  if (!ok || s_->pid < 0) {
    CloseFd(s_->in);
    CloseFd(s_->outEnd);
    CloseFd(s_->errEnd);
    CloseFd(s_->wake[0]);
    CloseFd(s_->wake[1]);
    throw std::runtime_error("cannot start " + setup.program);
  }
  s_->collector = std::thread([state = s_.get()] { state->Collect(); });
}

Child::~Child() {
  if (!s_->reaped) {
    kill(s_->pid, SIGKILL);
    s_->Reap(true);
  }
  s_->StopCollector();
  CloseFd(s_->in);
  CloseFd(s_->outEnd);
  CloseFd(s_->errEnd);
  CloseFd(s_->wake[0]);
  CloseFd(s_->wake[1]);
}

int Child::pid() const { return int(s_->pid); }

ChildOutputs& Child::Outputs() const { return *s_; }

bool Child::Write(std::string_view bytes) {
  size_t done = 0;
  while (s_->in >= 0 && done < bytes.size()) {
    const ssize_t w = write(s_->in, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return done == bytes.size();
}

void Child::CloseInput() { CloseFd(s_->in); }

bool Child::Ended() { return s_->Reap(false); }

void Child::Signal(int sig) {
  if (!s_->reaped) kill(s_->pid, sig);
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Short runs are the rule: look often at first, then less often.
  auto pause = std::chrono::microseconds(50);
  while (!s_->Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(s_->pid, SIGKILL);
      s_->Reap(true);
      s_->result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  // The outputs end with the child, unless something it started holds them
  // open; that much is not waited for beyond the deadline.
  s_->AwaitCollected(std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
  s_->StopCollector();
  return s_->Result();
}

#endif

std::string Child::Out() const { return Outputs().Out(); }

std::string Child::Err() const { return Outputs().Err(); }

bool Child::WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (Ended()) {
      // What it wrote before it ended may still be on its way.
      Outputs().AwaitCollected(deadline);
      return ready();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData, const std::string& cwd) {
  Child child({.program = program, .args = args, .cwd = cwd});
  child.Write(stdinData);
  child.CloseInput();
  return child.Wait();
}

RunResult RunZorvexBinary(const std::vector<std::string>& args, const std::string& stdinData,
                          const std::string& cwd) {
  return RunProgram(ZORVEX_BINARY, args, stdinData, cwd);
}

RunResult RunZorvexWithStdout(const std::vector<std::string>& args, int outFd, const std::string& cwd,
                              long fileSizeLimit) {
  Child child({.program = ZORVEX_BINARY, .args = args, .cwd = cwd, .in = kNullDevice, .out = outFd,
               .fileSizeLimit = fileSizeLimit});
  return child.Wait();
}

#ifndef _WIN32
bool ShellCommandSucceeds(const std::string& commandLine) {
  Child child({.program = "/bin/sh", .args = {"-c", commandLine}, .cwd = "", .in = kNullDevice, .out = kNullDevice,
               .err = kNullDevice});
  return child.Wait().status == 0;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/zorvex-test-XXXXXX";
  const char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path FilePath(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return std::filesystem::path(name);
#endif
}

std::string NameText(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(FilePath(path), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(FilePath(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}
