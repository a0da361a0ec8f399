/*
 * Gives the tests a real HTTP endpoint on an ephemeral loopback port. The constructor binds and
 * listens, then starts an acceptor thread that spawns one serve thread per accepted connection.
 * Each serve thread reads a single request, stores a Recorded copy under the mutex, asks the
 * handler for a Reply and writes it with Connection: close, so every connection carries exactly
 * one exchange. Tests read port() or base() right after construction and requests() once their
 * calls finish. Destruction raises the shared stop flag, which each waiting loop rechecks every
 * few milliseconds, and then joins all threads.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the provider tests: records every
// request and answers what the test scripts. Each connection gets a thread;
// the server stops when destroyed and, whatever happens, after two minutes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace telvo::ai::testing {

// header() returns the first value whose stored name equals the argument exactly, and stored names
// are lower-cased, so callers must ask in lower case, e.g. header("content-type").
struct Recorded {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
};

// serve checks hold before anything else, so a held reply ignores status, body and delay; whatever
// the status, the reason phrase sent is always X.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  bool hold = false;                   ///< never answer; wait until the client goes away
  std::chrono::milliseconds delay{0};  ///< answer after this long
};

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  // Port 0 lets the kernel choose a free port, which getsockname reads back. If bind or listen
  // fails, fd_ is -1, port_ stays 0 and no acceptor starts, so base() then names port 0.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // The acceptor is joined before connections_ is walked, because only the acceptor appends to
  // that vector. Connection threads end once their loops see stop_ or their peer closes.
  ~LoopbackServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_) t.join();
    if (fd_ >= 0) ::close(fd_);
  }

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  /// The most connections that were being answered at the same time.
  int maxConcurrent() const { return maxConcurrent_.load(); }

 private:
  // Polling with a 50 ms timeout instead of blocking in accept lets the loop notice stop_ and the
  // deadline. Setting stop_ on the way out also makes in-flight connections wind down at the
  // deadline.
  void acceptLoop() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      connections_.emplace_back([this, c] { serve(c); });
    }
    stop_ = true;
  }

  // Waits for readable data; false when stopping or the peer is gone.
  bool readMore(int c, std::string& buf) {
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r < 0) return false;
      if (r == 0) continue;
      char tmp[8192];
      const ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      // A recv of 0 is an orderly close by the peer. The function returns after one successful
      // recv, so callers loop until their own condition holds.
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  void serve(int c) {
    // Lifts maxConcurrent_ to now with a CAS loop: a failed compare_exchange_weak reloads seen,
    // and the loop ends once the stored value is at least now. For example, with threads at now 1
    // and 2 the result is 2 in either order.
    const int now = ++active_;
    for (int seen = maxConcurrent_.load(); now > seen && !maxConcurrent_.compare_exchange_weak(seen, now);) {
    }
    std::string buf;
    std::size_t headerEnd;
    // headerEnd is the offset of the blank line, so the body starts at headerEnd + 4.
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(c, buf)) return finish(c);
    }
    Recorded rec;
    std::size_t lineEnd = buf.find("\r\n");
    const std::string requestLine = buf.substr(0, lineEnd);
    // The request line "GET /v1/models HTTP/1.1" splits at its first two spaces into method GET
    // and target /v1/models.
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 + 1);
    rec.method = requestLine.substr(0, sp1);
    rec.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t contentLength = 0;
    // Walks the header lines up to headerEnd. Each name is lower-cased and leading spaces are
    // trimmed from each value, so "Content-Length: 12" is stored as ("content-length", "12").
    for (std::size_t pos = lineEnd + 2; pos < headerEnd;) {
      const std::size_t e = buf.find("\r\n", pos);
      const std::string line = buf.substr(pos, e - pos);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") contentLength = std::stoul(value);
      rec.headers.emplace_back(std::move(name), std::move(value));
      pos = e + 2;
    }
    // Reads until the whole declared body has arrived, and bytes beyond Content-Length are
    // ignored. Without that header the body is empty.
    while (buf.size() < headerEnd + 4 + contentLength) {
      if (!readMore(c, buf)) return finish(c);
    }
    rec.body = buf.substr(headerEnd + 4, contentLength);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
    }
    const Reply reply = handler_(rec);
    if (reply.hold) {
      // Discards anything the client sends until it closes or the server stops, so a held request
      // ends only from the client side or at destruction.
      std::string ignored;
      while (readMore(c, ignored)) {
      }
      return finish(c);
    }
    if (reply.delay.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + reply.delay;
      while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    for (std::size_t sent = 0; sent < out.size();) {
      // MSG_NOSIGNAL makes a send to a peer that has hung up fail instead of raising SIGPIPE. A
      // partial send resumes from the offset in sent.
      const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    finish(c);
  }

  // Every exit from serve after the increment of active_ goes through finish, which keeps active_
  // balanced.
  void finish(int c) {
    --active_;
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Counts the serve threads currently between their increment and finish.
  std::atomic<int> active_{0};
  std::atomic<int> maxConcurrent_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
};

}  // namespace telvo::ai::testing
