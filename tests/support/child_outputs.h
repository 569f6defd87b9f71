// SPDX-License-Identifier: BSD-3-Clause
// What a Child gathers while its program runs, kept alike by the POSIX and
// the Windows launchers (run_binary.cpp, run_binary_windows.cpp): the bytes
// its collectors read from the piped outputs, whether they have finished,
// and the result once the program has been reaped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "support/run_binary.h"

struct ChildOutputs {
  mutable std::mutex lock;            // guards done, out and err
  std::condition_variable collected;  // done has become true
  bool done = false;                  // every collector has finished
  std::string out, err;
  bool reaped = false;
  RunResult result;  // status, signal and memory once reaped

  void Append(std::string& into, const char* bytes, size_t n) {
    std::lock_guard<std::mutex> hold(lock);
    into.append(bytes, n);
  }

  // Waits until the collectors have finished, or until the time; whether
  // they have.
  bool AwaitCollected(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> hold(lock);
    return collected.wait_until(hold, until, [&] { return done; });
  }

  std::string Out() const {
    std::lock_guard<std::mutex> hold(lock);
    return out;
  }
  std::string Err() const {
    std::lock_guard<std::mutex> hold(lock);
    return err;
  }

  // The result with what the outputs brought.
  RunResult Result() const {
    RunResult r = result;
    std::lock_guard<std::mutex> hold(lock);
    r.out = out;
    r.err = err;
    return r;
  }
};
