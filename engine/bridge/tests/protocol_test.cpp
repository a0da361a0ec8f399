// The message protocol without sockets: the token first, replies and errors,
// and the UTF-8 repair of outgoing text.

#include "base/json_text.hpp"
#include "bridge/protocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace telvo::bridge {
namespace {

// A 64-character token; handleMessage is given it and compares the auth parameter against it.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Stands in for the API: each method name gives one outcome, an echoed value, an error with a
// detail, a thrown exception, a result holding infinity, or an unknown method.
Expected<json::value> stubHandler(Connection&, std::string_view method, const json::object& params) {
  if (method == "echo") return json::value(params);
  if (method == "fail") return makeError("refused", "Yapılamadı", "detail");
  if (method == "throw") throw std::runtime_error("boom");
  if (method == "infinite") return json::value(json::array{1.5, std::numeric_limits<double>::infinity()});
  return makeError("unknown-method", "", std::string(method));
}

// authed is the state before the message; close, authenticated and reply are what handleMessage
// must return, where authenticated means this message completed the handshake and an empty reply
// means nothing is sent.
struct MessageCase {
  const char* name;
  bool authed;
  std::string_view text;
  bool close;
  bool authenticated;
  std::string_view reply;
};

TEST(Protocol, HandleMessage) {
  const std::string auth = R"({"id":0,"m":"auth","p":{"token":")" + std::string(kToken) + R"("}})";
  // Before the token, anything but a correct auth closes with no reply; after it, malformed
  // messages get no reply but keep the connection open. A non-object params reaches the handler as
  // an empty object, a missing id is answered with id null, and the error's detail is not sent. A
  // second auth is no longer special and reaches the handler as an ordinary method.
  const MessageCase cases[] = {
      {"right token", false, auth, false, true, R"({"id":0,"r":{"version":"0.2.2"}})"},
      {"wrong token", false, R"({"id":0,"m":"auth","p":{"token":"00"}})", true, false, ""},
      {"token not text", false, R"({"id":0,"m":"auth","p":{"token":1}})", true, false, ""},
      {"request before token", false, R"({"id":1,"m":"echo","p":{}})", true, false, ""},
      {"garbage before token", false, "not json", true, false, ""},
      {"array before token", false, "[1,2]", true, false, ""},
      {"garbage after token", true, "{\"id\":", false, false, ""},
      {"no method", true, R"({"id":1})", false, false, ""},
      {"method not text", true, R"({"id":1,"m":7})", false, false, ""},
      {"echo", true, R"({"id":2,"m":"echo","p":{"a":[1,"ğ"]}})", false, false, R"({"id":2,"r":{"a":[1,"ğ"]}})"},
      {"params not an object", true, R"({"id":3,"m":"echo","p":5})", false, false, R"({"id":3,"r":{}})"},
      {"no id", true, R"({"m":"echo"})", false, false, R"({"id":null,"r":{}})"},
      {"error", true, R"({"id":"x","m":"fail"})", false, false, R"({"id":"x","e":{"code":"refused","message":"Yapılamadı"}})"},
      {"exception", true, R"({"id":4,"m":"throw"})", false, false, R"({"id":4,"e":{"code":"internal","message":"Beklenmeyen bir hata oluştu."}})"},
      {"second auth", true, auth, false, false, R"({"id":0,"e":{"code":"unknown-method","message":""}})"},
      // JSON has no infinite numbers: 1e999 parses as one, and would come back as "Infinity".
      {"infinite parameter", true, R"({"id":5,"m":"echo","p":{"x":[1e999]}})", false, false, R"({"id":5,"e":{"code":"invalid-params","message":"İstek eksik ya da hatalı bilgi taşıyor."}})"},
      {"infinite id", true, R"({"id":-1e999,"m":"echo"})", false, false, R"({"id":null,"e":{"code":"invalid-params","message":"İstek eksik ya da hatalı bilgi taşıyor."}})"},
      {"infinite result", true, R"({"id":6,"m":"infinite"})", false, false, R"({"id":6,"r":[1.5E0,null]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Connection per case, so nothing from one message carries into the next.
    Connection conn;
    const auto out = handleMessage(c.text, c.authed, kToken, conn, stubHandler);
    EXPECT_EQ(out.close, c.close);
    EXPECT_EQ(out.authenticated, c.authenticated);
    EXPECT_EQ(out.reply, c.reply);
  }
}

constexpr std::string_view kR = "\xEF\xBF\xBD";  // U+FFFD

TEST(Protocol, Utf8RepairReplacesEachMaximalIllFormedSubpart) {
  const std::string r(kR);
  // Each row is name, input and expected output; an input counts as valid exactly when the output
  // equals it. "overlong two bytes" gives two replacements because C0 never starts a sequence,
  // while "truncated two of three" gives one because E2 82 is a valid prefix cut short.
  const std::string cases[][3] = {
      {"ascii", "{\"a\":1}", "{\"a\":1}"},
      {"turkish", "çğıİöşü €𝄞", "çğıİöşü €𝄞"},
      {"empty", "", ""},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"two continuations", "\x80\xBF", r + r},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", r + r + r + r},
      {"overlong two bytes", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"truncated two of three", "x\xE2\x82y", "x" + r + "y"},
      {"truncated at the end", "x\xF0\x9F\x98", "x" + r},
      {"truncated before ascii quote", "\"\xC3\"", "\"" + r + "\""},
      {"valid after invalid", "\xFF\xC3\xA7", r + "\xC3\xA7"},
      {"long ascii run then invalid", std::string(40, 'a') + "\xFE" + std::string(9, 'b'), std::string(40, 'a') + r + std::string(9, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    std::string text = c[1];
    const bool valid = c[1] == c[2];
    EXPECT_EQ(isValidUtf8(c[1]), valid);
    // repairUtf8 reports whether it changed anything.
    EXPECT_EQ(repairUtf8(text), !valid);
    EXPECT_EQ(text, c[2]);
    EXPECT_TRUE(isValidUtf8(text));
  }
}

TEST(Protocol, WireTextHasOnlyNumbersJsonCanHold) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const json::value value{{"a", inf}, {"b", json::array{-inf, 2.0, json::object{{"c", nan}}}}, {"d", 1e308}, {"e", "Infinity"}};
  const std::string text = jsonText(value);
  // Infinities and NaN become null, doubles are written with an exponent, the finite 1e308
  // survives, and the string "Infinity" stays plain text.
  EXPECT_EQ(text, R"({"a":null,"b":[null,2E0,{"c":null}],"d":1E308,"e":"Infinity"})");
  boost::system::error_code ec;
  (void)json::parse(text, ec);
  EXPECT_FALSE(ec);
  // Integers keep their plain form.
  EXPECT_EQ(jsonText(json::value{{"n", 1}}), R"({"n":1})");
}

TEST(Protocol, ValidTextIsNotCopied) {
  // A long valid text with multibyte characters at its end; an unchanged data pointer shows
  // repairUtf8 left the buffer in place.
  std::string text(1 << 16, 'a');
  text += "çok";
  const char* before = text.data();
  EXPECT_FALSE(repairUtf8(text));
  EXPECT_EQ(text.data(), before);
}

}  // namespace
}  // namespace telvo::bridge
