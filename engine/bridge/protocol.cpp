#include "bridge/protocol.hpp"

#include "base/json_text.hpp"
#include "base/log.hpp"

#include <algorithm>
#include <cstring>

namespace telvo::bridge {

bool constantTimeEquals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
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
  const json::value id = o.contains("id") ? o.at("id") : json::value(nullptr);
  const auto* m = o.if_contains("m");
  const auto* p = o.if_contains("p");
  static const json::object kNoParams;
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
  if (!m || !m->is_string()) return out;
  const std::string_view method(m->get_string());
  json::object reply{{"id", id}};
  if (hasNonFiniteNumber(msg)) {
    // The interface never sends these (JSON.stringify writes null); keep them out of the model.
    reply["e"] = json::object{{"code", "bad-request"}, {"message", ""}};
    out.reply = jsonText(reply);
    return out;
  }
  try {
    auto result = handler(conn, method, params);
    if (result) {
      reply["r"] = std::move(result).value();
    } else {
      reply["e"] = json::object{{"code", result.error().code}, {"message", result.error().message}};
      if (!result.error().detail.empty()) log::write("telvo-bridge", std::string(method) + ": " + result.error().detail);
    }
  } catch (const std::exception& e) {
    reply["e"] = json::object{{"code", "internal"}, {"message", e.what()}};
    log::write("telvo-bridge", std::string(method) + " failed: " + e.what());
  }
  out.reply = jsonText(reply);
  return out;
}

namespace {

/// Length of the well-formed UTF-8 sequence at `s[i]`, or, when it is
/// ill-formed, the negated length of its maximal ill-formed subpart (≥ 1).
std::ptrdiff_t sequenceAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (c < lo || c > hi) return -static_cast<std::ptrdiff_t>(k);
    lo = 0x80, hi = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

/// Index of the first ill-formed sequence, or `s.size()`.
std::size_t firstInvalid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII, the bulk of JSON, eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const auto n = sequenceAt(s, i);
    if (n < 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return s.size();
}

}  // namespace

bool isValidUtf8(std::string_view text) { return firstInvalid(text) == text.size(); }

bool repairUtf8(std::string& text) {
  std::size_t i = firstInvalid(text);
  if (i == text.size()) return false;
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, i);
  while (i < text.size()) {
    const auto n = sequenceAt(text, i);
    if (n > 0) {
      out.append(text, i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out += kReplacement;
      i += static_cast<std::size_t>(-n);
    }
  }
  text = std::move(out);
  return true;
}

}  // namespace telvo::bridge
