#include "support/run_binary.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Windows starts programs and makes temporary folders in run_binary_windows.cpp.
#ifndef _WIN32
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinData, const std::string& cwd) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  size_t fed = 0;
  if (stdinData.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int nfds = 0;
    int outSlot = -1, errSlot = -1, inSlot = -1;
    if (outOpen) { fds[nfds] = {out[0], POLLIN, 0}; outSlot = nfds++; }
    if (errOpen) { fds[nfds] = {err[0], POLLIN, 0}; errSlot = nfds++; }
    if (in[1] >= 0) { fds[nfds] = {in[1], POLLOUT, 0}; inSlot = nfds++; }
    if (poll(fds, nfds, -1) < 0) continue;
    if (inSlot >= 0 && (fds[inSlot].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(in[1], stdinData.data() + fed, stdinData.size() - fed);
      if (w > 0) fed += size_t(w);
      if (w < 0 || fed == stdinData.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (outSlot >= 0 && (fds[outSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t r = read(out[0], buf, sizeof buf);
      if (r <= 0) outOpen = false; else result.out.append(buf, size_t(r));
    }
    if (errSlot >= 0 && (fds[errSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t r = read(err[0], buf, sizeof buf);
      if (r <= 0) errOpen = false; else result.err.append(buf, size_t(r));
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

RunResult RunZorvexBinary(const std::vector<std::string>& args, const std::string& stdinData,
                          const std::string& cwd) {
  return RunProgram(ZORVEX_BINARY, args, stdinData, cwd);
}

#ifndef _WIN32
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
