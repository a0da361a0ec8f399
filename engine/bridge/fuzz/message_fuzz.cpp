// libFuzzer target for the bridge's message handling: any text frame, before
// and after the token, must give a close, nothing or a reply that is valid
// JSON once its UTF-8 is repaired, and the repair must always give valid UTF-8.

#include "base/log.hpp"
#include "bridge/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace telvo;
using namespace telvo::bridge;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string_view currentInput;

Expected<json::value> stubHandler(Connection& conn, std::string_view method, const json::object& params) {
  if (method == "echo") return json::value(params);
  if (method == "fail") return makeError("refused", "Yapılamadı", std::string(method));
  if (method == "throw") throw std::runtime_error(std::string(currentInput));
  if (method == "raw") return json::value(json::string(currentInput));  // bytes that need not be UTF-8
  if (method == "state") {
    conn.state["last"] = params;
    return json::value(conn.state);
  }
  return makeError("unknown-method", "", std::string(method));
}

void check(bool ok) {
  if (!ok) std::abort();
}

void checkReply(std::string reply) {
  if (reply.empty()) return;
  repairUtf8(reply);
  check(isValidUtf8(reply));
  boost::system::error_code ec;
  const json::value v = json::parse(reply, ec);
  check(!ec && v.is_object());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  telvo::log::setSink([](std::string_view, std::string_view) {});  // error details would flood the output
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxMessage) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  currentInput = text;
  Connection conn;

  // Before the token: a close, or the token accepted with its one reply.
  const auto first = handleMessage(text, false, kToken, conn, stubHandler);
  check(first.close != first.authenticated);
  check(first.authenticated == !first.reply.empty());
  checkReply(first.reply);

  // After it: never a close.
  const auto later = handleMessage(text, true, kToken, conn, stubHandler);
  check(!later.close && !later.authenticated);
  checkReply(later.reply);

  // The repair itself, on arbitrary bytes.
  std::string copy(text);
  const bool valid = isValidUtf8(text);
  check(repairUtf8(copy) == !valid);
  check(isValidUtf8(copy));
  check(valid ? copy == text : copy.size() >= text.size());  // each ill-formed subpart of 1 to 3 bytes becomes 3
  return 0;
}
