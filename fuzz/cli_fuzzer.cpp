// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: the whole program, command line included, through RunZorvex.
//
// Input layout: arguments separated by NUL bytes, ended by an empty argument
// (two NULs in a row) or the end of the input; whatever follows is the stream
// content. Each run happens in a private scratch directory that holds
//   a.zrq  the content,
//   b.zrq  the first half of the content,
//   d/     an empty directory (for directory outputs),
// and standard input delivers the content too. Arguments cannot leave the
// scratch directory: '/' becomes '_' and a leading ".." loses its first dot.
// Standard output goes to /dev/null and the program's console text is
// silenced; sanitizer reports keep the real standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_io.h"
#include "frontend/command_line.h"

using namespace zorvex;

namespace {

constexpr size_t kMaxArgs = 24;
// The program opens at most a few descriptors at once, always the lowest free.
constexpr int kMaxFd = 64;

char ScratchDir[] = "/tmp/zorvex-cli-fuzz-XXXXXX";
int NullFd = -1;
int ReportFd = -1;
int StdinFd = -1;

void WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  zfuzz::WriteAll(fd, data, size);
  close(fd);
}

// Removes what the previous run left: files, and the entries of directories
// (the program creates files only, so one level of nesting is all there is).
void ClearDirectory(const char* path, bool removeSelf) {
  DIR* dir = opendir(path);
  if (!dir) return;
  const int dfd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const std::string sub = std::string(path) + "/" + e->d_name;
      ClearDirectory(sub.c_str(), true);
    } else {
      unlinkat(dfd, e->d_name, 0);
    }
  }
  closedir(dir);
  if (removeSelf) rmdir(path);
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void RemoveScratchDirectory() { ClearDirectory(ScratchDir, true); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(ScratchDir) || chdir(ScratchDir) != 0) abort();
  atexit(RemoveScratchDirectory);
  NullFd = open("/dev/null", O_RDWR);
  StdinFd = memfd_create("zrq-fuzz-stdin", 0);
  ReportFd = dup(2);
  if (NullFd < 0 || StdinFd < 0 || ReportFd < 0) abort();
  __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(ReportFd)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"zorvex"};
  size_t pos = 0;
  while (pos < size && args.size() <= kMaxArgs) {
    const void* nul = memchr(data + pos, 0, size - pos);
    const size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    if (end == pos) {  // the empty argument ends the list
      ++pos;
      break;
    }
    std::string arg(reinterpret_cast<const char*>(data + pos), end - pos);
    for (char& c : arg)
      if (c == '/') c = '_';
    if (arg.compare(0, 2, "..") == 0) arg[0] = '_';
    args.push_back(arg);
    pos = end + 1;
  }
  const uint8_t* content = data + (pos < size ? pos : size);
  const size_t contentSize = pos < size ? size - pos : 0;

  ClearDirectory(".", false);
  WriteScratchFile("a.zrq", content, contentSize);
  WriteScratchFile("b.zrq", content, contentSize / 2);
  if (mkdir("d", 0755) != 0) abort();

  zfuzz::LoadMemoryFile(StdinFd, content, contentSize);

  bool openBefore[kMaxFd];
  for (int fd = 0; fd < kMaxFd; ++fd) openBefore[fd] = IsOpen(fd);
  dup2(StdinFd, 0);
  dup2(NullFd, 1);
  dup2(NullFd, 2);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = RunZorvex(int(args.size()), argv.data());
  dup2(ReportFd, 2);
  // 0 complete, 1 a usage error, 2 an input or output incomplete, 3 no
  // output; anything else is a fault (no signal reaches a fuzz run).
  if (status < 0 || status > 3) abort();
  // An exit with status 1 or 3 leaves the current output open, as the
  // process would end right after; close what this run opened.
  for (int fd = 3; fd < kMaxFd; ++fd)
    if (!openBefore[fd] && IsOpen(fd)) close(fd);
  return 0;
}
