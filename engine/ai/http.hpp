#pragma once
// A small HTTP client for the AI providers: libcurl's multi interface on one
// background thread, so requests never block the event loop, can be
// cancelled at any moment and are limited in number.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvo::ai {

/// Cancels a call from any thread. A signal may be shared by several calls.
class AbortSignal {
 public:
  /// Marks the signal aborted and runs the listeners (once).
  void abort();
  bool aborted() const { return aborted_.load(); }
  /// Runs `listener` when the signal is aborted (at once when it already is).
  void onAbort(std::function<void()> listener);

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> listeners_;
};
using AbortSignalPtr = std::shared_ptr<AbortSignal>;

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds timeout{180'000};  ///< whole transfer; answers of large models take a while
  AbortSignalPtr signal;
  bool followRedirects = false;  ///< within http and https, at most five
};

/// Why a request got no HTTP answer.
enum class HttpFailure : std::uint8_t { None, Aborted, Connect, Timeout, Other };

struct HttpResponse {
  HttpFailure failure = HttpFailure::None;
  long status = 0;       ///< HTTP status when failure is None
  std::string body;
  std::string message;   ///< libcurl's description of a failure
  std::string contentType;  ///< the answer's Content-Type, when it named one
};

/// Whether requests may go to `url`: https anywhere, plain http only to this
/// machine (127.0.0.0/8, localhost, [::1]); nothing else. A key sent in clear
/// text must never leave the computer.
bool endpointAllowed(std::string_view url);

/// Runs requests on its own thread. At most `maxActive` transfers run at once;
/// the others wait their turn in order. Callbacks run on the client's thread:
/// callers post them to their own loop. Destroying the client stops its
/// thread; callbacks of unfinished requests are then dropped.
class HttpClient {
 public:
  explicit HttpClient(std::size_t maxActive = 4);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  using Done = std::function<void(HttpResponse)>;
  /// Queues `request`; `done` is called exactly once unless the client goes away first.
  /// A url that endpointAllowed refuses fails (HttpFailure::Other) without a connection.
  void send(HttpRequest request, Done done);
  /// Runs `task` on the client's thread after `delay`.
  void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

  /// Largest answer body accepted; longer answers fail.
  static constexpr std::size_t kMaxBody = 16u << 20;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace telvo::ai
