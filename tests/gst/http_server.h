// SPDX-License-Identifier: BSD-3-Clause
// A small HTTP/1.1 server on the loopback address, in a thread of the test
// process, serving one body with byte ranges, as a web server serves a file
// that players seek in. Each connection has its own thread; the server
// stops, and closes every connection, when it is destroyed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gsttest {

class HttpServer {
 public:
  explicit HttpServer(std::string body);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:PORT/name"; empty when the server could not start.
  std::string Url(const std::string& name) const;
  // The Range headers of the requests so far ("" for a request without).
  std::vector<std::string> Ranges();

 private:
  void Accept();
  void Serve(int fd);
  const std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::string> ranges_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace gsttest
