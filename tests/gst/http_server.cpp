// SPDX-License-Identifier: BSD-3-Clause
#include "gst/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace gsttest {

// Serves one fixed body over loopback TCP, with optional byte ranges. The constructor binds and
// listens before it starts the accept thread, so Url() works at once; if setup fails, no thread
// starts and Url() is empty. The accept thread gives each connection its own thread, which reads a
// request, records its range, answers and closes. The mutex guards the connection and range lists
// those threads share.
HttpServer::HttpServer(std::string body) : body_(std::move(body)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // any free port
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  // Wakes an accept() that is still blocked. The acceptor must be joined before the lists are
  // walked, since it adds to them.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ends blocked recv and send calls. The lock is released before the joins below because
    // Serve() takes it to finish.
    for (const int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  if (listener_ >= 0) close(listener_);
}

std::string HttpServer::Url(const std::string& name) const {
  if (listener_ < 0) return "";
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> HttpServer::Ranges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranges_;
}

void HttpServer::Accept() {
  while (!stopping_) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

namespace {

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a client's early hang-up into an error return; SIGPIPE would end the test
    // process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// One request per connection (the answer says so), GET or HEAD, with or
// without "Range: bytes=FIRST-[LAST]".
void HttpServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, size_t(n));
  }
  std::string range;
  // For an empty body last wraps to the maximum, and last + 1 is 0 again: Content-Length 0,
  // nothing sent.
  size_t first = 0, last = body_.size() - 1;
  for (size_t at = request.find("\r\n"); at != std::string::npos && at + 2 < request.size();) {
    const size_t end = request.find("\r\n", at + 2);
    const std::string line = request.substr(at + 2, end - at - 2);
    if (strncasecmp(line.c_str(), "range: bytes=", 13) == 0) {
      range = line.substr(13);
      first = std::strtoull(range.c_str(), nullptr, 10);
      const size_t dash = range.find('-');
      // "100-199" gives first 100 and last 199; "100-" keeps last at the body's end.
      if (dash != std::string::npos && dash + 1 < range.size()) last = std::strtoull(range.c_str() + dash + 1, nullptr, 10);
      if (last >= body_.size()) last = body_.size() - 1;
    }
    at = end;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_.push_back(range);
  }
  std::string head;
  const bool partial = !range.empty();
  if (partial && first >= body_.size()) {
    head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(body_.size()) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // Makes last + 1 > first false (1 > 1), so no body follows the 416.
    first = 1;
    last = 0;
  } else {
    head = partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                         std::to_string(last) + "/" + std::to_string(body_.size()) + "\r\n"
                   : "HTTP/1.1 200 OK\r\n";
    head += "Content-Length: " + std::to_string(last + 1 - first) +
            "\r\nAccept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  }
  if (SendAll(fd, head.data(), head.size()) && request.rfind("HEAD ", 0) != 0 && last + 1 > first)
    SendAll(fd, body_.data() + first, last + 1 - first);
  shutdown(fd, SHUT_WR);
  // Reads until the client closes, as closing with unread input can reset the connection and lose
  // the answer's tail.
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Under the same lock as close(), so the destructor cannot shut down a reused descriptor number.
  for (int& c : connections_)
    if (c == fd) c = -1;
  close(fd);
}

}  // namespace gsttest
