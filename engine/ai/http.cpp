/*
 * Implements the abort signal and an HTTP client built on libcurl's multi interface. send and
 * runAfter only append to a queue or a timer list under the mutex and then wake the worker. The
 * worker's run loop moves queued requests into active transfers up to maxActive, runs due timers,
 * ends aborted transfers, drives libcurl, and turns each finished transfer into an HttpResponse
 * for its done callback. Callbacks therefore run on the worker thread, outside the mutex. Aborting
 * a signal only wakes the loop; the loop sees the flag and ends the transfer itself.
 */
#include "ai/http.hpp"

#include <cctype>

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace telvo::ai {

void AbortSignal::abort() {
  // exchange lets only the first abort run the listeners. They are swapped out under the lock and
  // run after it is released, so a listener may call onAbort on the same signal without a
  // deadlock.
  if (aborted_.exchange(true)) return;
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners.swap(listeners_);
  }
  for (auto& l : listeners) l();
}

void AbortSignal::onAbort(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    // The flag is read under the same mutex that abort takes to collect listeners. A listener is
    // either stored before abort's swap and run there, or finds the flag set and runs here; it is
    // never lost.
    if (!aborted_.load()) {
      listeners_.push_back(std::move(listener));
      return;
    }
  }
  listener();
}

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce() {
  static std::once_flag once;
  // libcurl's global setup runs once per process, when the first client is constructed.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer. It owns the easy handle and the header list, which the destructor frees,
// and it collects the body and libcurl's error text.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpRequest request;
  HttpClient::Done done;
  std::string body;
  bool tooLarge = false;
  char error[CURL_ERROR_SIZE] = {};
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The check comes before appending, so the body never exceeds kMaxBody. With 10 bytes of room
  // left, a 100-byte chunk fails the transfer.
  if (t->body.size() + n > HttpClient::kMaxBody) {
    t->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

HttpFailure failureOf(CURLcode code) {
  // Timeouts and failures to connect or resolve get their own kinds; every other libcurl code
  // counts as Other.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Connect;
    default: return HttpFailure::Other;
  }
}

}  // namespace

struct HttpClient::Impl {
  struct Queued {
    HttpRequest request;
    Done done;
  };
  struct Timer {
    Clock::time_point due;
    std::function<void()> task;
  };

  // Guards queue, timers and stopping, which send, runAfter and the destructor touch from other
  // threads.
  std::mutex mutex;
  std::deque<Queued> queue;
  std::vector<Timer> timers;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::size_t maxActive = 4;
  std::vector<std::unique_ptr<Transfer>> active;  // owned by the thread
  std::thread thread;

  // curl_multi_wakeup interrupts curl_multi_poll, so the loop sees new work or the stop request at
  // once.
  void wake() { curl_multi_wakeup(multi); }

  void start(Queued q) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(q.request);
    t->done = std::move(q.done);
    // A request aborted while it was still queued gets its Aborted answer before any handle is
    // created.
    if (t->request.signal && t->request.signal->aborted()) {
      finish(*t, HttpResponse{HttpFailure::Aborted, 0, {}, "aborted", {}});
      return;
    }
    t->easy = curl_easy_init();
    if (!t->easy) {
      finish(*t, HttpResponse{HttpFailure::Other, 0, {}, "curl_easy_init failed", {}});
      return;
    }
    CURL* e = t->easy;
    const HttpRequest& r = t->request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    if (r.followRedirects) {
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    curl_easy_setopt(e, CURLOPT_USERAGENT, "telvo-diru");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    // The Transfer pointer stored here lets run map a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The size is passed explicitly so the body is not read as a C string. libcurl does not copy
      // POSTFIELDS; the body lives in the Transfer for the whole transfer.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      // Methods other than GET and POST reuse the POST setup with a custom verb.
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    for (const auto& [name, value] : r.headers) {
      const std::string line = name + ": " + value;
      t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // A body is sent at once; waiting for "100 Continue" only costs a round trip.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (r.signal) {
      // The listener only wakes the worker; run finds the aborted flag itself. The weak reference
      // makes a signal that outlives the client do nothing.
      std::weak_ptr<Impl> self = selfRef;
      r.signal->onAbort([self] {
        if (auto s = self.lock()) s->wake();
      });
    }
    curl_multi_add_handle(multi, e);
    active.push_back(std::move(t));
  }

  static void finish(Transfer& t, HttpResponse response) {
    if (t.done) {
      // done is moved out before the call, so each callback runs at most once.
      auto done = std::move(t.done);
      done(std::move(response));
    }
  }

  void remove(Transfer* t, HttpResponse response) {
    auto it = std::find_if(active.begin(), active.end(), [&](const auto& p) { return p.get() == t; });
    if (it == active.end()) return;
    // The handle leaves the multi handle before the callback runs. The Transfer and its easy
    // handle are destroyed when owned goes out of scope.
    std::unique_ptr<Transfer> owned = std::move(*it);
    active.erase(it);
    curl_multi_remove_handle(multi, owned->easy);
    finish(*owned, std::move(response));
  }

  void run() {
    for (;;) {
      std::vector<Queued> starting;
      std::vector<std::function<void()>> due;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Fills free slots only: with 3 active transfers, maxActive 4 and 5 queued requests, one
        // request starts.
        while (!queue.empty() && active.size() + starting.size() < maxActive) {
          starting.push_back(std::move(queue.front()));
          queue.pop_front();
        }
        const auto now = Clock::now();
        for (auto it = timers.begin(); it != timers.end();) {
          if (it->due <= now) {
            due.push_back(std::move(it->task));
            it = timers.erase(it);
          } else {
            ++it;
          }
        }
      }
      // Starts and timer tasks run outside the lock, so their callbacks may call send or runAfter,
      // which take the mutex.
      for (auto& q : starting) start(std::move(q));
      for (auto& task : due) task();

      std::vector<Transfer*> aborted;
      for (const auto& t : active) {
        if (t->request.signal && t->request.signal->aborted()) aborted.push_back(t.get());
      }
      // Aborted transfers are ended before curl_multi_perform, so no more data is read for them.
      for (Transfer* t : aborted) remove(t, HttpResponse{HttpFailure::Aborted, 0, {}, "aborted", {}});

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (!t) continue;
        HttpResponse response;
        const CURLcode code = msg->data.result;
        if (code == CURLE_OK) {
          // HTTP error statuses also arrive here with failure None; only the status code tells
          // them apart.
          curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &response.status);
          const char* type = nullptr;
          if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
          response.body = std::move(t->body);
        } else {
          // An oversized body is reported by its own message, because libcurl only sees a failed
          // write.
          response.failure = t->tooLarge ? HttpFailure::Other : failureOf(code);
          response.message = t->tooLarge ? "answer too large" : (t->error[0] ? t->error : curl_easy_strerror(code));
        }
        remove(t, std::move(response));
      }

      // Waits at most one second, and not at all when queued work can start now. A timer due in
      // 300 ms shortens the wait to 300; an overdue one makes it 0, so the poll is skipped.
      int waitMs = 1000;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        if (!queue.empty() && active.size() < maxActive) waitMs = 0;
        const auto now = Clock::now();
        for (const auto& timer : timers) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count();
          waitMs = std::clamp<int>(static_cast<int>(ms), 0, waitMs);
        }
      }
      if (waitMs > 0) curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    // Transfers still running at stop are removed without calling done; clearing the list frees
    // their handles.
    for (auto& t : active) curl_multi_remove_handle(multi, t->easy);
    active.clear();
  }

  std::weak_ptr<Impl> selfRef;
};

HttpClient::HttpClient(std::size_t maxActive) : impl_(std::make_shared<Impl>()) {
  initCurlOnce();
  // selfRef is set before the thread starts, so start can hand out weak references. maxActive is
  // at least 1, so 0 becomes 1.
  impl_->selfRef = impl_;
  impl_->maxActive = std::max<std::size_t>(1, maxActive);
  impl_->multi = curl_multi_init();
  // The thread holds a raw pointer; the destructor joins it before impl_ can be released.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// Sets the stop flag under the mutex, wakes the loop and joins it. The multi handle is cleaned up
// only after the thread has removed its easy handles.
HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake();
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool loopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int parts = 1;
  bool digit = false;
  for (char c : host) {
    if (c == '.') {
      ++parts;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return parts == 4 && digit;
}

}  // namespace

bool endpointAllowed(std::string_view url) {
  const std::string u = lowered(url);
  if (u.starts_with("https://")) return u.size() > 8;
  if (!u.starts_with("http://")) return false;
  std::string_view rest = std::string_view(u).substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host = rest;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
  }
  return loopbackHost(host);
}

void HttpClient::send(HttpRequest request, Done done) {
  // A refused URL is never queued. The refusal goes through a zero-delay timer so done still runs
  // on the worker thread.
  if (!endpointAllowed(request.url)) {
    // Answered on the client's thread, like every other outcome.
    runAfter(std::chrono::milliseconds(0), [done = std::move(done)] {
      done(HttpResponse{HttpFailure::Other, 0, {}, "refused: plain http is only allowed to this machine"});
    });
    return;
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(Impl::Queued{std::move(request), std::move(done)});
  }
  impl_->wake();
}

void HttpClient::runAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->timers.push_back(Impl::Timer{Clock::now() + delay, std::move(task)});
  }
  // Waking makes the loop recompute its wait with the new due time.
  impl_->wake();
}

}  // namespace telvo::ai
