/*
 * Parses one text message and turns it into a MessageOutcome. Before authentication only an "auth"
 * request with the matching token gets an answer; anything else closes. Afterwards each request
 * with a string "m" gets a reply. That reply carries the handler's result under "r", or its error,
 * a refusal of non-finite numbers, or a caught exception under "e". The request's id is echoed
 * unchanged. Binary messages are split at their first NUL, and the UTF-8 helpers wrap base/utf8.
 */
#include "bridge/protocol.hpp"

#include "base/json_text.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "bridge/texts.hpp"

#include <algorithm>

namespace telvo::bridge {

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Unequal lengths start `diff` at 1, yet the loop still runs over the shorter length, so the
  // time depends on length, not on where bytes differ. "abc" against "abd" gives 'c'^'d' = 7, so
  // they are not equal.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::pair<std::string_view, std::string_view>> splitBinaryMessage(std::string_view message) {
  // Only the first NUL splits the message; any later NUL stays in the raw part.
  const auto nul = message.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return std::pair{message.substr(0, nul), message.substr(nul + 1)};
}

MessageOutcome handleMessage(std::string_view text, bool authed, std::string_view token, Connection& conn,
                             const RequestHandler& handler) {
  MessageOutcome out;
  boost::system::error_code ec;
  json::value msg = json::parse(text, ec);
  if (ec || !msg.is_object()) {
    out.close = !authed;  // garbage before the token closes; after it, it is ignored
    return out;
  }
  const auto& o = msg.get_object();
  // A missing id is echoed as null; an id of any JSON type is echoed as it came.
  const json::value id = o.contains("id") ? o.at("id") : json::value(nullptr);
  const auto* m = o.if_contains("m");
  const auto* p = o.if_contains("p");
  static const json::object kNoParams;
  // A missing or non-object "p" gives a shared empty object, so handlers always receive an object.
  const json::object& params = p && p->is_object() ? p->get_object() : kNoParams;
  if (!authed) {
    // Nothing is answered before the token: a wrong first message just closes.
    const auto* given = params.if_contains("token");
    if (!m || !m->is_string() || m->get_string() != "auth" || !given || !given->is_string() ||
        !constantTimeEquals(given->get_string(), token)) {
      out.close = true;
      return out;
    }
    out.authenticated = true;
    out.reply = jsonText(json::object{{"id", id}, {"r", json::object{{"version", "0.2.2"}}}});
    return out;
  }
  // After authentication, a message without a string "m" gets no reply at all.
  if (!m || !m->is_string()) return out;
  const std::string_view method(m->get_string());
  json::object reply{{"id", id}};
  // The whole message is scanned for non-finite numbers, not only its params.
  if (hasNonFiniteNumber(msg)) {
    // The interface never sends these (JSON.stringify writes null); keep them out of the model.
    reply["e"] = json::object{{"code", codes::kInvalidParams}, {"message", texts::kInvalidParams}};
    out.reply = jsonText(reply);
    return out;
  }
  try {
    auto result = handler(conn, method, params);
    if (result) {
      reply["r"] = std::move(result).value();
    } else {
      reply["e"] = json::object{{"code", result.error().code}, {"message", result.error().message}};
      // The error's detail goes to the log only when it is non-empty; the reply carries just the
      // code and message.
      if (!result.error().detail.empty()) log::write("telvo-bridge", std::string(method) + ": " + result.error().detail);
    }
  } catch (const std::exception& e) {
    reply["e"] = json::object{{"code", codes::kInternal}, {"message", texts::kInternal}};
    log::write("telvo-bridge", std::string(method) + " failed: " + e.what());
  }
  out.reply = jsonText(reply);
  return out;
}

bool isValidUtf8(std::string_view text) { return utf8::isValid(text); }

bool repairUtf8(std::string& text) { return utf8::repair(text); }

}  // namespace telvo::bridge
