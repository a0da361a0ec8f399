/*
 * Drives HostLink against a real kit workbook through GridCalls, and captures every message the
 * link posts in a vector so that tests can count and inspect the answers. A table of single
 * exchanges checks refusals, ignored messages and answers one at a time. Each exchange runs after
 * attach and, when its case asks, after a hello. Two further tests check two things: messages
 * received before attach are held and answered in arrival order once attached, with outgoing ids
 * counted across the link's life; and a read waiting on calculation holds back every later message
 * until its wait completes.
 */
#include "hostlink/host_link.hpp"

#include "kit/kit.hpp"

#include <gtest/gtest.h>

namespace telvo::hostlink {
namespace {

// Turns an expected answer written as JSON text into an object; as_object throws when the text is
// not an object, so every expected answer must be one.
json::object msg(std::string_view text) { return json::parse(text).as_object(); }

// Every test gets a fresh kit with a one-sheet workbook. The link is built by its member
// initializer, so it exists before SetUp runs but has no grid until a test calls attach.
class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sheet's name "Sayfa1" is what the grid.sheets exchange expects back as both the list and
    // the active sheet.
    json::object snap{{"id", "book"},
                      {"name", "Kitap"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
    ASSERT_TRUE(kit_.createWorkbook(snap));
    // GridCalls is made only after the workbook exists. kit_ is declared before grid_, so it is
    // destroyed after it.
    grid_ = std::make_unique<python::GridCalls>(kit_);
  }
  void send(std::string_view text) { link_.receive(json::parse(text)); }
  // Offers only version 1, with id "h0", the id the queued test expects as the hello.ack's
  // replyTo.
  void hello() { send(R"({"proto":"telvo-link","v":1,"id":"h0","type":"hello","payload":{"proto":[1]}})"); }

  kit::Kit kit_;
  std::unique_ptr<python::GridCalls> grid_;
  std::vector<json::object> posted_;
  // Declared after posted_, which its post callback appends to; "0.2.2" is the grid version that
  // hello.ack reports, as the hello_v1_v2 case expects.
  HostLink link_{[this](const json::object& m) { posted_.push_back(m); }, "0.2.2"};
};

// One message and the answer the link must post for it; handshakeFirst sends a hello first, so
// that the message gets past the handshake check.
struct Exchange {
  const char* name;
  bool handshakeFirst;
  const char* message;
  const char* answer;  ///< expected answer without `proto`, `v` and `id`; null: none
};

// Before a handshake, grid messages get not_ready. A hello whose proto list lacks 1, or is not a
// list, gets unsupported_version. A hello without a payload, a foreign proto and a non-object get
// no answer at all. A write without an id is still answered, only without replyTo.
const Exchange kExchanges[] = {
    {"read_before_hello", false, R"({"proto":"telvo-link","v":1,"id":"a","type":"grid.read","payload":{"range":"A1"}})",
     R"({"type":"error","payload":{"code":"not_ready","message":"`hello` bekleniyor"},"replyTo":"a"})"},
    {"hello_v2", false, R"({"proto":"telvo-link","v":1,"id":"b","type":"hello","payload":{"proto":[2]}})",
     R"({"type":"error","payload":{"code":"unsupported_version","message":"Diru yalnız v1 konuşur"},"replyTo":"b"})"},
    {"hello_proto_not_list", false, R"({"proto":"telvo-link","v":1,"id":"c","type":"hello","payload":{"proto":1}})",
     R"({"type":"error","payload":{"code":"unsupported_version","message":"Diru yalnız v1 konuşur"},"replyTo":"c"})"},
    {"hello_v1_v2", false, R"({"proto":"telvo-link","v":1,"id":"d","type":"hello","payload":{"proto":[1,2]}})",
     R"({"type":"hello.ack","payload":{"proto":1,"gridVersion":"0.2.2","capabilities":["grid.rw"]},"replyTo":"d"})"},
    {"hello_without_payload", false, R"({"proto":"telvo-link","v":1,"id":"e","type":"hello"})", nullptr},
    {"foreign_proto", true, R"({"proto":"other","v":1,"id":"f","type":"hello","payload":{"proto":[1]}})", nullptr},
    {"not_an_object", true, R"([1,2])", nullptr},
    {"unknown_type", true, R"({"proto":"telvo-link","v":1,"id":"g","type":"cad.draw","payload":{}})",
     R"({"type":"error","payload":{"code":"unknown_type","message":"Bu Diru sürümü tanımıyor: cad.draw"},"replyTo":"g"})"},
    {"ragged_write", true, R"({"proto":"telvo-link","v":1,"id":"h","type":"grid.write","payload":{"range":"A1","values":[[1,2],[3]]}})",
     R"({"type":"error","payload":{"code":"invalid_payload","message":"`values` dikdörtgen bir matris olmalı"},"replyTo":"h"})"},
    {"write_without_id", true, R"({"proto":"telvo-link","v":1,"type":"grid.write","payload":{"range":"B2","values":5}})",
     R"({"type":"grid.result","payload":{"rows":1,"cols":1}})"},
    {"sheets_without_payload", true, R"({"proto":"telvo-link","v":1,"id":"i","type":"grid.sheets"})",
     R"({"type":"grid.result","payload":{"sheets":["Sayfa1"],"active":"Sayfa1"},"replyTo":"i"})"},
};

class HostLinkExchangeTest : public HostLinkTest, public ::testing::WithParamInterface<Exchange> {};

// Attaching before sending keeps the queue out of play; `before` counts the hello.ack, so only the
// answer to the case's own message is checked.
TEST_P(HostLinkExchangeTest, Answers) {
  const auto& c = GetParam();
  link_.attach(*grid_);
  if (c.handshakeFirst) hello();
  const std::size_t before = posted_.size();
  send(c.message);
  if (!c.answer) {
    EXPECT_EQ(posted_.size(), before);
    return;
  }
  ASSERT_EQ(posted_.size(), before + 1);
  json::object got = posted_.back();
  EXPECT_EQ(got["proto"], "telvo-link");
  EXPECT_EQ(got["v"], 1);
  // The id is a counter ("g-000001" …) that depends on how many messages went out earlier, so it
  // is dropped before comparing the rest.
  got.erase("proto"), got.erase("v"), got.erase("id");
  EXPECT_EQ(got, msg(c.answer));
}

// Names each instance after its case, so a failure reads like
// Link/HostLinkExchangeTest.Answers/ragged_write.
INSTANTIATE_TEST_SUITE_P(Link, HostLinkExchangeTest, ::testing::ValuesIn(kExchanges), [](const auto& info) { return std::string(info.param.name); });

// Message "1" comes before the hello and is refused even though the hello follows it in the queue:
// messages are handled one at a time in arrival order, not reordered around the handshake.
TEST_F(HostLinkTest, QueuedMessagesAreAnsweredInOrderAfterAttachWithCountedIds) {
  send(R"({"proto":"telvo-link","v":1,"id":"1","type":"grid.sheets","payload":{}})");
  hello();
  send(R"({"proto":"telvo-link","v":1,"id":"2","type":"grid.write","payload":{"range":"A1","values":[[1,2]]}})");
  send(R"({"proto":"telvo-link","v":1,"id":"3","type":"grid.read","payload":{"range":"A1:B1"}})");
  // Nothing is answered before attach, not even the hello.
  EXPECT_TRUE(posted_.empty());
  link_.attach(*grid_);
  ASSERT_EQ(posted_.size(), 4u);
  std::vector<std::string> ids, replyTo, types;
  for (auto& m : posted_) {
    ids.emplace_back(m["id"].as_string());
    replyTo.emplace_back(m["replyTo"].as_string());
    types.emplace_back(m["type"].as_string());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"g-000001", "g-000002", "g-000003", "g-000004"}));
  EXPECT_EQ(replyTo, (std::vector<std::string>{"1", "h0", "2", "3"}));
  EXPECT_EQ(types, (std::vector<std::string>{"error", "hello.ack", "grid.result", "grid.result"}));
  // The read of A1:B1 sees the values queued write "2" put there, so queued messages take effect
  // in order.
  EXPECT_EQ(posted_[3]["payload"], json::parse(R"({"values":[[1,2]]})"));

  // A later hello, refused or not, leaves the handshake in place; attach again does nothing.
  send(R"({"proto":"telvo-link","v":1,"id":"4","type":"hello","payload":{"proto":[9]}})");
  // Refused message "4" still took id g-000005, which makes the answer to "5" g-000006. Its
  // grid.result type shows that the handshake survived the refused hello and that the second
  // attach changed nothing.
  link_.attach(*grid_);
  send(R"({"proto":"telvo-link","v":1,"id":"5","type":"grid.sheets","payload":{}})");
  EXPECT_EQ(posted_.back()["type"], "grid.result");
  EXPECT_EQ(posted_.back()["id"], "g-000006");
}

// The stub keeps the calculation's completion callback without calling it, so read "r" stays in
// flight. Only the hello.ack is posted, and "s" waits behind "r" even though grid.sheets needs no
// calculation. Calling pending(true) finishes the read and lets the queue go on, so both answers
// arrive in order.
TEST_F(HostLinkTest, ASlowReadHoldsBackLaterMessages) {
  std::function<void(bool)> pending;
  grid_->setCalculationWait([&](std::chrono::milliseconds, std::function<void(bool)> done) { pending = std::move(done); });
  link_.attach(*grid_);
  hello();
  send(R"({"proto":"telvo-link","v":1,"id":"r","type":"grid.read","payload":{"range":"A1"}})");
  send(R"({"proto":"telvo-link","v":1,"id":"s","type":"grid.sheets","payload":{}})");
  ASSERT_EQ(posted_.size(), 1u);
  ASSERT_TRUE(pending);
  pending(true);
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[1]["replyTo"], "r");
  EXPECT_EQ(posted_[2]["replyTo"], "s");
}

}  // namespace
}  // namespace telvo::hostlink
