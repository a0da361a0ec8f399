// The server over real sockets on 127.0.0.1: files, the token handshake,
// the Origin check, requests and events.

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
                                            [this](Connection& c, std::string_view m, const json::object& p) { return api->call(c, m, p); });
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

  /// Opens a WebSocket with the given Origin; throws when the upgrade is refused.
  std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& originHeader) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(client);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    ws->set_option(websocket::stream_base::decorator([originHeader](websocket::request_type& req) { req.set(http::field::origin, originHeader); }));
    ws->handshake("127.0.0.1", "/bridge");
    return ws;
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
};

TEST_F(ServerTest, TokenIsRandomAndTheUrlCarriesIt) {
  EXPECT_EQ(server->token().size(), 64u);
  EXPECT_NE(newToken(), newToken());
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/#token=" + server->token());
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "ab"));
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

TEST_F(ServerTest, FilesAreServedOverHttp) {
  tcp::socket s(client);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  http::request<http::empty_body> req(http::verb::get, "/", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  EXPECT_EQ(res.result(), http::status::not_found);  // the test table is empty
}

}  // namespace
}  // namespace telvo::bridge
