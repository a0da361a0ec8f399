/*
 * Speaks a versioned message protocol with a host. receive keeps messages with the right proto and
 * queues them, and pump handles them one at a time once a grid is attached. handle calls next when
 * it is done, which may be later if the grid answers asynchronously. A `hello` with a supported
 * version sets the handshake, and until then other messages get not_ready. Supported grid methods
 * go to GridCalls, and each answer carries a fresh id and echoes the request's id as replyTo.
 */
#include "hostlink/host_link.hpp"

#include "base/log.hpp"
#include "hostlink/texts.hpp"

#include <cstdio>

namespace telvo::hostlink {

namespace {

constexpr std::string_view kLog = "telvo-link";

std::string textOf(const json::value& v) { return v.is_string() ? std::string(v.get_string()) : json::serialize(v); }

// JSON numbers may arrive as signed, unsigned or double, so each form is compared.
bool speaksVersionOne(const json::value* proto) {
  if (!proto || !proto->is_array()) return false;
  for (const auto& v : proto->get_array()) {
    if ((v.is_int64() && v.get_int64() == kVersion) || (v.is_uint64() && v.get_uint64() == 1) || (v.is_double() && v.get_double() == 1.0)) return true;
  }
  return false;
}

}  // namespace

HostLink::HostLink(std::function<void(const json::object&)> post, std::string gridVersion)
    : post_(std::move(post)), gridVersion_(std::move(gridVersion)) {}

// Only the first attach counts. Its pump drains messages that arrived before a grid existed.
void HostLink::attach(python::GridCalls& grid) {
  if (grid_) return;
  grid_ = &grid;
  pump();
}

// Messages that are not objects or carry another proto are dropped without an answer.
void HostLink::receive(const json::value& message) {
  if (!message.is_object()) return;
  const auto* proto = message.get_object().if_contains("proto");
  if (!proto || !proto->is_string() || proto->get_string() != kProto) return;
  queue_.push_back(message.get_object());
  if (grid_) pump();
}

// busy_ keeps one message in flight. A later next() clears it and resumes draining the queue.
void HostLink::pump() {
  if (pumping_) return;  // a synchronous answer inside handle(): the loop below goes on
  pumping_ = true;
  while (!busy_ && !queue_.empty()) {
    json::object message = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    handle(message, [this] {
      busy_ = false;
      pump();
    });
  }
  pumping_ = false;
}

void HostLink::answer(const json::object& to, std::string_view type, json::object payload) {
  char id[32];
  // Ids count up per link: nextMessage_ = 7 gives "g-000007", and the number simply widens past
  // six digits.
  std::snprintf(id, sizeof id, "g-%06llu", static_cast<unsigned long long>(nextMessage_++));
  json::object out{{"proto", kProto}, {"v", kVersion}, {"id", id}, {"type", type}, {"payload", std::move(payload)}};
  if (const auto* replyTo = to.if_contains("id"); replyTo && replyTo->is_string()) out["replyTo"] = *replyTo;
  post_(out);
}

void HostLink::error(const json::object& to, std::string_view code, std::string message) {
  answer(to, "error", json::object{{"code", code}, {"message", std::move(message)}});
}

void HostLink::handle(const json::object& message, std::function<void()> next) {
  const json::value* typeValue = message.if_contains("type");
  // A type that is not a string is serialized for the error text, and a missing one reads
  // "undefined".
  const std::string type = typeValue ? textOf(*typeValue) : std::string("undefined");
  const bool isText = typeValue && typeValue->is_string();
  if (isText && type == "hello") {
    const auto* payload = message.if_contains("payload");
    if (!payload || !payload->is_object()) {
      log::write(kLog, "hello without a payload: ignored");
      return next();
    }
    if (speaksVersionOne(payload->get_object().if_contains("proto"))) {
      handshake_ = true;
      answer(message, "hello.ack", json::object{{"proto", kVersion}, {"gridVersion", gridVersion_}, {"capabilities", json::array{"grid.rw"}}});
    } else {
      error(message, "unsupported_version", std::string(texts::kUnsupportedVersionBefore) + std::to_string(kVersion) + std::string(texts::kUnsupportedVersionAfter));
    }
    return next();
  }
  if (!handshake_) {
    error(message, "not_ready", std::string(texts::kNotReady));
    return next();
  }
  if (!isText || !python::isGridMethod(type)) {
    error(message, "unknown_type", std::string(texts::kUnknownType) + type);
    return next();
  }
  const json::value* payload = message.if_contains("payload");
  // A missing or null payload is passed to the grid as an empty object.
  const json::value empty = json::object{};
  // Only the grid calls' own operations: nothing a host sends opens a path or runs code.
  grid_->execute({}, type, payload && !payload->is_null() ? *payload : empty, [this, message, next](python::GridResult r) {
    // message and next are captured by value because the grid may answer after handle has
    // returned.
    if (r) {
      answer(message, "grid.result", std::move(*r));
    } else {
      // An error without a code is reported as internal.
      error(message, r.error().code.empty() ? "internal" : r.error().code, r.error().message);
    }
    next();
  });
}

}  // namespace telvo::hostlink
