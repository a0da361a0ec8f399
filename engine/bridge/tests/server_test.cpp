// The server over real sockets on 127.0.0.1: files, the token handshake,
// the Host and Origin checks, size limits, requests and events.

#include "bridge/api.hpp"
#include "bridge/server.hpp"
#include "shell/session.hpp"
#include "../../shell/tests/test_support.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace telvo::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_unique<shell::WorkbookSession>(settings);
    session->startup();
    server = std::make_unique<BridgeServer>(io, ServerOptions{}, StaticFiles{std::span<const Asset>()},
                                            [this](Connection& c, std::string_view m, const json::object& p) {
                                              if (spy) spy(c, m);
                                              return api->call(c, m, p);
                                            });
    api = std::make_unique<BridgeApi>(*session, [this](std::string_view ev, const json::value& d) { server->broadcast(ev, d); });
    work.emplace(asio::make_work_guard(io));
    thread = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    asio::post(io, [this] { server->stop(); });
    work.reset();
    io.stop();
    thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  /// Opens a WebSocket with the given Origin; throws when the upgrade is refused.
  std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& originHeader) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(client);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    ws->set_option(websocket::stream_base::decorator([originHeader](websocket::request_type& req) { req.set(http::field::origin, originHeader); }));
    ws->handshake(host(), "/bridge");
    return ws;
  }
  std::unique_ptr<websocket::stream<tcp::socket>> connectAndAuthenticate() {
    auto ws = connect(origin());
    auto hello = roundTrip(*ws, json::object{{"id", 0}, {"m", "auth"}, {"p", {{"token", server->token()}}}});
    EXPECT_EQ(hello.at("r").at("version"), "0.2.2");
    return ws;
  }
  /// Writes, unmasked by the client library, the header of one text frame
  /// announcing `length` payload bytes, and nothing of the payload.
  static void writeFrameHeader(tcp::socket& s, std::uint64_t length) {
    // FIN + text, masked; the length in its shortest form (anything else is a protocol error).
    std::string header = {'\x81'};
    const int bytes = length < 126 ? 0 : length < 65536 ? 2 : 8;
    header += static_cast<char>(0x80 | (bytes == 0 ? length : bytes == 2 ? 126 : 127));
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
    header += std::string(4, '\x5A');  // the masking key
    asio::write(s, asio::buffer(header));
  }
  /// Reads until the server closes; the close code it gave.
  static std::uint16_t closeCode(websocket::stream<tcp::socket>& ws) {
    for (;;) {
      beast::flat_buffer buf;
      beast::error_code ec;
      ws.read(buf, ec);
      if (ec == websocket::error::closed) return ws.reason().code;
      if (ec) return 0;
    }
  }
  /// One raw HTTP exchange; the status, or 0 when the server answered nothing.
  unsigned rawHttp(const std::string& request) {
    tcp::socket s(client);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    asio::write(s, asio::buffer(request));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buf, res, ec);
    return ec ? 0 : res.result_int();
  }
  json::value roundTrip(websocket::stream<tcp::socket>& ws, const json::value& msg) {
    ws.write(asio::buffer(json::serialize(msg)));
    for (;;) {
      beast::flat_buffer buf;
      ws.read(buf);
      auto v = json::parse(beast::buffers_to_string(buf.data()));
      if (v.as_object().contains("id")) return v;  // skip events
    }
  }

  shell::test::MemoryStore kv;
  shell::SettingsStore settings{kv};
  std::unique_ptr<shell::WorkbookSession> session;
  asio::io_context io;
  asio::io_context client;
  std::unique_ptr<BridgeServer> server;
  std::unique_ptr<BridgeApi> api;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  std::function<void(Connection&, std::string_view)> spy;  ///< sees each request before it is handled
};

TEST_F(ServerTest, TokenIsRandomAndTheUrlCarriesIt) {
  EXPECT_EQ(server->token().size(), 64u);
  EXPECT_NE(newToken(), newToken());
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/#token=" + server->token());
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "ab"));
}

TEST_F(ServerTest, OnlyOurOwnHostIsServed) {
  // A page on a rebound name (evil.example → 127.0.0.1) sends its own Host.
  const std::string port = std::to_string(server->port());
  struct Case {
    std::string hostLine;  ///< the Host header line, or nothing
    unsigned status;
  };
  const Case cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 404},  // the test table is empty
      {"Host: localhost:" + port + "\r\n", 404},
      {"Host: evil.example:" + port + "\r\n", 421},
      {"Host: evil.example\r\n", 421},
      {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1:1\r\n", 421},
      {"Host: localhost:5173\r\n", 421},  // only with the development switch
      {"Host: 127.0.0.1:" + port + ".evil.example\r\n", 421},
      {"", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostLine);
    EXPECT_EQ(rawHttp("GET /index.html HTTP/1.1\r\n" + c.hostLine + "Connection: close\r\n\r\n"), c.status);
  }
  // The WebSocket upgrade too, even with the right Origin.
  websocket::stream<tcp::socket> ws(client);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  ws.set_option(websocket::stream_base::decorator([this](websocket::request_type& req) { req.set(http::field::origin, origin()); }));
  websocket::response_type res;
  beast::error_code ec;
  ws.handshake(res, "evil.example:" + port, "/bridge", ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(res.result_int(), 421u);
}

TEST_F(ServerTest, HttpRequestSizesAreBounded) {
  const std::string head = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n";
  EXPECT_EQ(rawHttp(head + "Connection: close\r\n\r\n"), 404u);
  // Larger than kMaxHttpHeader: no answer, the connection ends.
  EXPECT_EQ(rawHttp(head + "X-Pad: " + std::string(kMaxHttpHeader, 'a') + "\r\nConnection: close\r\n\r\n"), 0u);
  // A body larger than kMaxHttpBody is refused from its announced length alone.
  EXPECT_EQ(rawHttp("POST / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1000000000\r\n\r\n"), 0u);
}

TEST_F(ServerTest, ForeignOriginOrPathIsRefused) {
  EXPECT_THROW(connect("http://evil.example"), beast::system_error);
  EXPECT_THROW(connect("null"), beast::system_error);
  EXPECT_THROW(connect("http://127.0.0.1:5173"), beast::system_error);  // only with the development switch
}

TEST_F(ServerTest, WithoutTheTokenNothingIsAnswered) {
  for (const json::value& first : {json::value(json::object{{"id", 1}, {"m", "session.state"}}),
                                  json::value(json::object{{"id", 0}, {"m", "auth"}, {"p", {{"token", "0000"}}}})}) {
    auto ws = connect(origin());
    ws->write(asio::buffer(json::serialize(first)));
    beast::flat_buffer buf;
    beast::error_code ec;
    ws->read(buf, ec);
    EXPECT_TRUE(ec) << "got: " << beast::buffers_to_string(buf.data());
    EXPECT_EQ(buf.size(), 0u);
  }
}

TEST_F(ServerTest, MessagesAreBoundedBeforeAndAfterTheToken) {
  // Before the token, a frame announcing more than kMaxMessageBeforeAuth is
  // refused from its header: the payload is never sent, yet the server closes.
  for (const std::uint64_t announced : {std::uint64_t{kMaxMessageBeforeAuth} + 1, std::uint64_t{256} << 20}) {
    SCOPED_TRACE(announced);
    auto ws = connect(origin());
    writeFrameHeader(ws->next_layer(), announced);
    EXPECT_EQ(closeCode(*ws), websocket::close_code::too_big);
  }
  {
    // A real first message just over the limit, even one carrying the token.
    auto ws = connect(origin());
    json::object first{{"id", 0}, {"m", "auth"}, {"p", {{"token", server->token()}, {"pad", std::string(kMaxMessageBeforeAuth, 'x')}}}};
    ws->write(asio::buffer(json::serialize(first)));
    EXPECT_EQ(closeCode(*ws), websocket::close_code::too_big);
  }
  // After the token, large messages pass…
  auto ws = connectAndAuthenticate();
  auto big = roundTrip(*ws, json::object{{"id", 1}, {"m", "no.such"}, {"p", {{"pad", std::string(1 << 20, 'x')}}}});
  EXPECT_EQ(big.at("e").at("code"), "unknown-method");
  // … up to kMaxMessage.
  writeFrameHeader(ws->next_layer(), std::uint64_t{kMaxMessage} + 1);
  EXPECT_EQ(closeCode(*ws), websocket::close_code::too_big);
}

TEST_F(ServerTest, OutgoingTextIsAlwaysValidUtf8) {
  // A cell text read from a damaged file may carry bytes that are not UTF-8;
  // the browser would drop the connection on such a text frame.
  api->addMethods([](std::string_view m, const json::object&) -> std::optional<Expected<json::value>> {
    if (m != "test.damaged") return std::nullopt;
    return Expected<json::value>(json::value(json::string("a\xFF" "b\xC3")));
  });
  auto ws = connectAndAuthenticate();
  auto reply = roundTrip(*ws, json::object{{"id", 1}, {"m", "test.damaged"}});  // the client checks UTF-8 too
  EXPECT_EQ(reply.at("r"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

  asio::post(io, [this] { server->broadcast("test.event", json::string("\xE2\x82")); });
  beast::flat_buffer buf;
  ws->read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()), "{\"ev\":\"test.event\",\"d\":\"\xEF\xBF\xBD\"}");
}

TEST_F(ServerTest, RequestsRepliesAndEvents) {
  auto ws = connect(origin());
  auto hello = roundTrip(*ws, json::object{{"id", 0}, {"m", "auth"}, {"p", {{"token", server->token()}}}});
  EXPECT_EQ(hello.at("r").at("version"), "0.2.2");

  auto state = roundTrip(*ws, json::object{{"id", 1}, {"m", "session.state"}});
  EXPECT_EQ(state.at("r").at("documentName"), "Yeni Çalışma Kitabı");

  auto unknown = roundTrip(*ws, json::object{{"id", 2}, {"m", "no.such"}});
  EXPECT_EQ(unknown.at("e").at("code"), "unknown-method");

  // An edit pushes kit.changed and the dirty session state.
  ws->write(asio::buffer(json::serialize(json::object{{"id", 3}, {"m", "kit.commitEdit"}, {"p", {{"row", 1}, {"col", 1}, {"text", "42"}}}})));
  bool changed = false, dirty = false, replied = false;
  while (!(changed && dirty && replied)) {
    beast::flat_buffer buf;
    ws->read(buf);
    auto v = json::parse(beast::buffers_to_string(buf.data())).as_object();
    if (v.contains("id")) replied = v.at("r").at("ok").as_bool();
    if (v.contains("ev") && v.at("ev") == "kit.changed") changed = true;
    if (v.contains("ev") && v.at("ev") == "session.state") dirty = v.at("d").at("dirty").as_bool();
  }
  auto view = roundTrip(*ws, json::object{{"id", 4}, {"m", "kit.viewport"}, {"p", {{"r0", 0}, {"r1", 5}, {"c0", 0}, {"c1", 5}}}});
  EXPECT_EQ(json::serialize(view.at("r").at("cells")), R"([[1,1,"42",0,2]])");
}

TEST_F(ServerTest, ABinaryMessageCarriesBytesAfterItsRequest) {
  std::vector<std::string> seen;
  api->addMethods([&seen](std::string_view m, const json::object&) -> std::optional<Expected<json::value>> {
    if (m != "test.bytes") return std::nullopt;
    return Expected<json::value>(json::value(nullptr));
  });
  // What the handler is given: the request's payload, absent for text messages.
  spy = [&seen](Connection& c, std::string_view m) {
    if (m == "test.bytes") seen.push_back(c.payload ? "[" + *c.payload + "]" : "none");
  };

  const auto binary = [](websocket::stream<tcp::socket>& ws, const std::string& bytes) {
    ws.binary(true);
    ws.write(asio::buffer(bytes));
    ws.text(true);
  };
  // Before the token a binary message closes without an answer.
  {
    auto ws = connect(origin());
    binary(*ws, std::string(R"({"id":0,"m":"auth","p":{"token":")") + server->token() + "\"}}" + std::string(1, '\0') + "x");
    beast::flat_buffer buf;
    beast::error_code ec;
    ws->read(buf, ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(buf.size(), 0u);
  }
  auto ws = connectAndAuthenticate();
  binary(*ws, std::string(R"({"id":1,"m":"test.bytes"})") + std::string(1, '\0') + std::string("PK\0\x01\xFF", 5));
  binary(*ws, std::string(R"({"id":2,"m":"test.bytes"})") + std::string(1, '\0'));  // an empty file is still a file
  binary(*ws, "no separator: ignored");
  // Requests riding in binary messages are answered like any other.
  EXPECT_EQ(roundTrip(*ws, json::object{{"id", 3}, {"m", "test.bytes"}}).at("id"), 1);
  for (;;) {
    beast::flat_buffer buf;
    ws->read(buf);
    auto v = json::parse(beast::buffers_to_string(buf.data())).as_object();
    if (v.contains("id") && v.at("id") == 3) break;
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::string("[PK\0\x01\xFF]", 7));
  EXPECT_EQ(seen[1], "[]");
  EXPECT_EQ(seen[2], "none");
}

TEST_F(ServerTest, FilesAreServedOverHttp) {
  tcp::socket s(client);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  http::request<http::empty_body> req(http::verb::get, "/", 11);
  req.set(http::field::host, host());
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  EXPECT_EQ(res.result(), http::status::not_found);  // the test table is empty
}

}  // namespace
}  // namespace telvo::bridge
