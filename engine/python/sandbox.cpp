/*
 * Runs user-defined cell functions in a separate child process started on demand, with an empty
 * environment and a memory limit sent in "init". A start must report "ready" within `startLimit`;
 * callers that arrive meanwhile wait in `startWaiters_`. load() sends the code, and call() sends
 * one function call, each kept under a random id with its own timer until the child answers. Calls
 * are answered in order, so only the oldest queued call is timed. stop() kills the child and fails
 * everything pending. A function blamed for a timeout or a crash is "tripped" and fails at once
 * until the next load(); a call made after a stop restarts the child with the remembered code.
 */
#include "python/sandbox.hpp"

#include "base/log.hpp"
#include "python/child_process.hpp"
#include "python/texts.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/random.h>

#include <cmath>
#include <csignal>

namespace telvo::python {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;

constexpr std::string_view kLog = "hücre fonksiyonu";

// The callback runs only if the wait ends normally; cancel() or destroying the timer aborts it, so
// the caller must keep the returned pointer alive.
std::shared_ptr<asio::steady_timer> startTimer(asio::io_context& io, std::chrono::milliseconds after, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(io, after);
  timer->async_wait([fn = std::move(fn)](const boost::system::error_code& ec) {
    if (!ec) fn();
  });
  return timer;
}

// Every stored timer comes from startTimer(), which makes the cast back valid.
void cancel(const std::shared_ptr<void>& timer) {
  if (timer) static_cast<asio::steady_timer*>(timer.get())->cancel();
}

// Gives an empty string both for a missing key and for a value that is not a string.
std::string stringOr(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

}  // namespace

// Upper-cases with Turkish rules for use as the key of `tripped_`, so calls that spell a function
// name in different case match the same entry, e.g. "toplam" and "Toplam" both become "TOPLAM".
// ASCII letters shift by 32; the listed two-byte sequences are replaced and their second byte
// skipped; every other byte, including a lead byte at the very end, is copied unchanged.
std::string upperName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 'i') {
      out += "\xC4\xB0";  // İ
    } else if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else if (i + 1 < name.size()) {
      const unsigned char d = static_cast<unsigned char>(name[i + 1]);
      // ç ğ ı ö ş ü → Ç Ğ I Ö Ş Ü
      if (c == 0xC3 && (d == 0xA7 || d == 0xB6 || d == 0xBC)) out += {static_cast<char>(c), static_cast<char>(d - 0x20)}, ++i;
      else if (c == 0xC4 && d == 0x9F) out += "\xC4\x9E", ++i;
      else if (c == 0xC4 && d == 0xB1) out += "I", ++i;
      else if (c == 0xC5 && d == 0x9F) out += "\xC5\x9E", ++i;
      else out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "hata" wins over "deger". A missing or null "deger" is a success with no value; strings,
// booleans and finite numbers become the value; arrays, objects and infinite numbers are an
// unsupported return.
CallResult readCallAnswer(std::string_view text) {
  CallResult r;
  boost::system::error_code ec;
  const json::value v = json::parse(text, ec);
  if (ec || !v.is_object()) {
    r.error = std::string(texts::kAnswerUnreadable);
    return r;
  }
  const auto& o = v.get_object();
  if (const auto* e = o.if_contains("hata"); e && e->is_string()) {
    r.error = std::string(e->get_string());
    return r;
  }
  const auto* d = o.if_contains("deger");
  if (!d || d->is_null()) {
    r.ok = true;
  } else if (d->is_string()) {
    r.ok = true;
    r.value = std::string(d->get_string());
  } else if (d->is_bool()) {
    r.ok = true;
    r.value = d->get_bool();
  } else if (d->is_number() && std::isfinite(d->to_number<double>())) {
    r.ok = true;
    r.value = d->to_number<double>();
  } else {
    r.error = std::string(texts::kUnsupportedReturn);
  }
  return r;
}

// `order` finds the oldest call outstanding when the child dies; `timer` is set only once the call
// reaches the front of `queue_`.
struct CellFunctionSandbox::PendingCall {
  std::uint64_t order = 0;
  std::string name;
  CallDone done;
  std::shared_ptr<void> timer;
};

struct CellFunctionSandbox::PendingLoad {
  LoadDone done;
  std::shared_ptr<void> timer;
};

CellFunctionSandbox::CellFunctionSandbox(asio::io_context& io, SandboxOptions options) : io_(io), options_(std::move(options)) {
  if (options_.command.empty()) options_.command = {"/proc/self/exe", "--cell-function-sandbox"};
  std::signal(SIGPIPE, SIG_IGN);
}

// Cancelling the timers before the kill keeps any of them from firing stop() during destruction.
CellFunctionSandbox::~CellFunctionSandbox() {
  *alive_ = false;
  cancel(startTimer_);
  for (auto& [id, c] : calls_) cancel(c->timer);
  for (auto& [id, l] : loads_) cancel(l->timer);
  if (child_) child_->killAndWait();
}

// Builds a random version 4 UUID: the version and variant bits are forced and the 16 bytes are
// printed as 8-4-4-4-12 hex digits.
std::string CellFunctionSandbox::newId() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const auto n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 15];
  }
  return id;
}

void CellFunctionSandbox::ensureStarted(std::function<void(std::optional<std::string>)> then) {
  // Only the first caller launches the child; later ones wait in `startWaiters_` until "ready" or
  // a failure.
  if (child_ && ready_) return then(std::nullopt);
  startWaiters_.push_back(std::move(then));
  if (child_) return;  // a start is under way
  ++starts_;
  startedAt_ = std::chrono::steady_clock::now();
  ready_ = false;
  stage_ = std::string(texts::kSandboxStageStart);
  auto child = std::make_shared<ChildProcess>(
      io_,
      [this, alive = alive_](ChildProcess& from, const json::object& m) {
        // Both callbacks compare against `child_`, so a killed child's late messages and exit are
        // ignored.
        if (*alive && &from == child_.get()) onMessage(m);
      },
      [this, alive = alive_](ChildProcess& from, const std::string& message) {
        if (*alive && &from == child_.get()) stop(std::string(texts::kWorkerFailure) + message, true);
      });
  child_ = child;
  const std::vector<std::string> emptyEnvironment;
  if (!child->start(options_.command, &emptyEnvironment, "telvo-hucre-fonksiyonlari")) {
    // stop() calls the waiters right away, including the `then` just queued.
    stop(std::string(texts::kSandboxNotStarted));
    return;
  }
  startTimer_ = startTimer(io_, options_.startLimit, [this, alive = alive_] {
    // The message names the last stage the child reported, so a slow start shows where it got
    // stuck.
    if (*alive && child_ && !ready_) stop(std::string(texts::kSandboxStartLate) + stage_ + ")");
  });
  child->send({{"type", "init"}, {"limits", {{"memoryBytes", static_cast<std::int64_t>(options_.memoryBytes)}}}});
}

void CellFunctionSandbox::onMessage(const json::object& m) {
  const std::string type = stringOr(m, "type");
  if (type == "stage") {
    stage_ = stringOr(m, "stage");
  } else if (type == "ready") {
    // A repeated "ready" must not clear the lists or call the waiters again.
    if (ready_) return;
    ready_ = true;
    cancel(startTimer_);
    layers_.clear();
    fallbacks_.clear();
    for (const char* key : {"layers", "fallback"}) {
      auto& into = key[0] == 'l' ? layers_ : fallbacks_;
      if (const auto* a = m.if_contains(key); a && a->is_array()) {
        for (const auto& x : a->get_array()) {
          if (x.is_string()) into.emplace_back(x.get_string());
        }
      }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt_).count();
    std::string line = "sandbox ready in " + std::to_string(ms) + " ms; layers:";
    for (const auto& l : layers_) line += " [" + l + "]";
    if (!fallbacks_.empty()) {
      line += "; fell back:";
      for (const auto& f : fallbacks_) line += " [" + f + "]";
    }
    log::write(kLog, line);
    // The waiters are moved out before any is called, because a waiter may call back in and queue
    // new waiters.
    auto waiters = std::move(startWaiters_);
    startWaiters_.clear();
    for (auto& w : waiters) w(std::nullopt);
  } else if (type == "failed") {
    stop(stringOr(m, "error"));
  } else if (type == "loaded") {
    auto it = loads_.find(stringOr(m, "id"));
    // An unknown id belongs to a load that already timed out or was failed by stop().
    if (it == loads_.end()) return;
    auto pending = std::move(it->second);
    loads_.erase(it);
    cancel(pending->timer);
    LoadResult result;
    // Without a "functions" array the load fails, with "Unknown" when no error is given; entries
    // without a name are skipped.
    if (const auto* f = m.if_contains("functions"); f && f->is_array()) {
      for (const auto& item : f->get_array()) {
        if (!item.is_object()) continue;
        const auto& o = item.get_object();
        FunctionRecord rec{stringOr(o, "ad"), {}, stringOr(o, "aciklama")};
        if (rec.name.empty()) continue;
        if (const auto* p = o.if_contains("parametreler"); p && p->is_array()) {
          for (const auto& x : p->get_array()) {
            if (x.is_string()) rec.params.emplace_back(x.get_string());
          }
        }
        result.functions.push_back(std::move(rec));
      }
    } else {
      const std::string e = stringOr(m, "error");
      result.error = e.empty() ? std::string(texts::kUnknown) : e;
    }
    pending->done(std::move(result));
  } else if (type == "result") {
    auto it = calls_.find(stringOr(m, "id"));
    if (it == calls_.end()) return;  // not a call of ours, or one given up
    auto pending = std::move(it->second);
    calls_.erase(it);
    cancel(pending->timer);
    // The next queued call starts its time limit only now, when it becomes the one being answered.
    armCallTimer();
    pending->done(readCallAnswer(stringOr(m, "json")));
  }
}

void CellFunctionSandbox::stop(const std::string& message, bool childDied) {
  cancel(startTimer_);
  if (child_) child_->kill();
  child_.reset();
  ready_ = false;
  // A child that died under a call was ended by that call (they run in
  // order): it would do so again, so it fails at once until the next load.
  if (childDied && !calls_.empty()) {
    const auto first = std::min_element(calls_.begin(), calls_.end(),
                                        [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    tripped_[upperName(first->second->name)] = message;
  }
  // All pending work is moved out before the callbacks run, because a callback may call call() or
  // load() and start a fresh child. Failed calls are marked transient, failed loads are not.
  auto waiters = std::move(startWaiters_);
  startWaiters_.clear();
  auto calls = std::move(calls_);
  calls_.clear();
  queue_.clear();
  auto loads = std::move(loads_);
  loads_.clear();
  for (auto& w : waiters) w(message);
  for (auto& [id, c] : calls) {
    cancel(c->timer);
    CallResult r;
    r.error = message;
    r.transient = true;
    c->done(std::move(r));
  }
  for (auto& [id, l] : loads) {
    cancel(l->timer);
    LoadResult r;
    r.error = message;
    l->done(std::move(r));
  }
}

// The code is remembered so a call after a stop can restart the child; a new load forgives every
// tripped function.
void CellFunctionSandbox::load(std::string code, LoadDone done) {
  tripped_.clear();
  code_ = code;
  ensureStarted([this, alive = alive_, code = std::move(code), done = std::move(done)](std::optional<std::string> failure) mutable {
    if (!*alive) return;
    if (failure) {
      LoadResult r;
      r.error = std::string(texts::kLoadFailed) + *failure;
      return done(std::move(r));
    }
    sendLoad(std::move(code), std::move(done));
  });
}

void CellFunctionSandbox::sendLoad(std::string code, LoadDone done) {
  const std::string id = newId();
  auto pending = std::make_unique<PendingLoad>();
  pending->done = std::move(done);
  // A late load stops the whole sandbox, which fails all of its calls too.
  pending->timer = startTimer(io_, options_.callLimit, [this, alive = alive_, id] {
    if (*alive && loads_.contains(id)) stop(std::string(texts::kSandboxLoadLate));
  });
  loads_[id] = std::move(pending);
  child_->send({{"type", "load"}, {"id", id}, {"code", std::move(code)}});
}

void CellFunctionSandbox::call(std::string name, std::string argsJson, CallDone done) {
  // A tripped function fails without touching the child, and the failure is not transient.
  if (auto t = tripped_.find(upperName(name)); t != tripped_.end()) {
    CallResult r;
    r.error = t->second;
    return done(std::move(r));
  }
  if (child_ && ready_) return sendCall(std::move(name), std::move(argsJson), std::move(done));
  if (child_) {
    // Starting: the call waits for the start (the code is loaded first).
    startWaiters_.push_back([this, alive = alive_, name = std::move(name), argsJson = std::move(argsJson),
                             done = std::move(done)](std::optional<std::string> failure) mutable {
      if (!*alive) return;
      if (failure) {
        CallResult r;
        r.error = *failure;
        r.transient = true;
        return done(std::move(r));
      }
      // Retrying through call() re-checks the tripped list, which a crash during the start may
      // have changed.
      call(std::move(name), std::move(argsJson), std::move(done));
    });
    return;
  }
  if (!code_) {
    CallResult r;
    r.error = std::string(texts::kSandboxNotLoaded);
    return done(std::move(r));
  }
  // Stopped: start again with the remembered code, keeping the tripped functions.
  auto tripped = tripped_;
  load(*code_, [this, alive = alive_, tripped = std::move(tripped), name = std::move(name), argsJson = std::move(argsJson),
                done = std::move(done)](LoadResult loaded) mutable {
    if (!*alive) return;
    for (auto& [k, v] : tripped) tripped_.emplace(k, v);
    if (loaded.error) {
      CallResult r;
      r.error = *loaded.error;
      r.transient = true;
      return done(std::move(r));
    }
    call(std::move(name), std::move(argsJson), std::move(done));
  });
}

void CellFunctionSandbox::sendCall(std::string name, std::string argsJson, CallDone done) {
  const std::string id = newId();
  auto pending = std::make_unique<PendingCall>();
  pending->order = ++order_;
  pending->name = name;
  pending->done = std::move(done);
  calls_[id] = std::move(pending);
  queue_.push_back(id);
  // Only the first call in the queue is armed at once; later ones are armed by armCallTimer() as
  // earlier answers arrive.
  if (queue_.size() == 1) armCallTimer();
  child_->send({{"type", "call"}, {"id", id}, {"name", std::move(name)}, {"args", std::move(argsJson)}});
}

// The sandbox answers one call after another, so the limit is measured from
// the moment a call is the one being answered: many calls sent together
// do not use up each other's time.
void CellFunctionSandbox::armCallTimer() {
  while (!queue_.empty() && !calls_.contains(queue_.front())) queue_.pop_front();
  if (queue_.empty()) return;
  // The timed-out function is tripped here and not through stop(), whose crash rule does not apply
  // to a timeout. Seconds are truncated in the message, e.g. a 1500 ms limit shows as 1.
  const std::string id = queue_.front();
  auto& pending = *calls_[id];
  pending.timer = startTimer(io_, options_.callLimit, [this, alive = alive_, id] {
    if (!*alive) return;
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    const std::string name = it->second->name;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.callLimit).count();
    const std::string message = std::string(texts::kTimeoutBefore) + name + " " + std::to_string(seconds) + std::string(texts::kTimeoutAfter);
    tripped_[upperName(name)] = message;
    log::write(kLog, message);
    stop(message);
  });
}

void CellFunctionSandbox::dispose() {
  // Forgetting the code makes later calls report "not loaded" instead of restarting the child.
  code_.reset();
  tripped_.clear();
  stop(std::string(texts::kSandboxStopped));
}

}  // namespace telvo::python
