// Beast and Asio stay in this one file: they are costly to compile.

#include "bridge/server.hpp"

#include "base/json_text.hpp"
#include "base/log.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/random.h>

#include <deque>
#include <unordered_map>

namespace telvo::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string newToken() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const auto n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

class WsSession;

struct BridgeServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& io, ServerOptions o, StaticFiles f, RequestHandler h)
      : io(io), acceptor(io), options(std::move(o)), files(std::move(f)), handler(std::move(h)) {}

  asio::io_context& io;
  tcp::acceptor acceptor;
  ServerOptions options;
  StaticFiles files;
  RequestHandler handler;
  std::function<void(Connection&)> connected;
  std::unordered_map<std::uint64_t, std::weak_ptr<WsSession>> sessions;
  std::uint64_t nextId = 0;
  std::uint16_t port = 0;
  bool stopped = false;

  bool originAllowed(std::string_view origin) const {
    const std::string p = std::to_string(port);
    if (origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p) return true;
    return options.devOrigins && (origin == "http://localhost:5173" || origin == "http://127.0.0.1:5173");
  }
  /// Only our own address: a rebound name (evil.example → 127.0.0.1) keeps
  /// its own Host. The development server's proxy passes its own on.
  bool hostAllowed(std::string_view host) const {
    const std::string p = std::to_string(port);
    if (host == "127.0.0.1:" + p || host == "localhost:" + p) return true;
    return options.devOrigins && (host == "localhost:5173" || host == "127.0.0.1:5173");
  }
  void accept();
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server) : ws_(std::move(socket)), server_(std::move(server)) {}

  void run(http::request<http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Checked against each frame's header, before its payload is read.
    ws_.read_message_max(kMaxMessageBeforeAuth);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

  void send(std::string text) {
    // A browser drops the connection on invalid UTF-8 in a text frame; a cell
    // text from a damaged file must not cost the user the session.
    if (repairUtf8(text)) log::write("telvo-bridge", "invalid UTF-8 replaced in an outgoing message");
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write();
  }

  void close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->forget();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->buffer_.capacity() > kKeptReadBuffer) self->buffer_.shrink_to_fit();  // one large paste is not kept
      bool keep = true;
      if (self->ws_.got_binary()) {
        // Bytes ride after the request only once the token was given.
        const auto parts = self->authed_ ? splitBinaryMessage(text) : std::nullopt;
        if (!parts) {
          keep = self->authed_;
        } else {
          self->conn_.payload.emplace(parts->second);
          keep = self->handle(std::string(parts->first));
          self->conn_.payload.reset();
        }
      } else {
        keep = self->handle(text);
      }
      if (!keep) {
        self->forget();
        self->close();
        return;
      }
      self->read();
    });
  }

  /// False closes the connection.
  bool handle(const std::string& text) {
    auto outcome = handleMessage(text, authed_, server_->options.token, conn_, server_->handler);
    if (outcome.close) return false;
    if (outcome.authenticated) {
      authed_ = true;
      ws_.read_message_max(kMaxMessage);
      conn_.id = ++server_->nextId;
      server_->sessions[conn_.id] = weak_from_this();
    }
    if (!outcome.reply.empty()) send(std::move(outcome.reply));
    if (outcome.authenticated && server_->connected) server_->connected(conn_);
    return true;
  }

  void write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->forget();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  void forget() {
    if (authed_) server_->sessions.erase(conn_.id);
    authed_ = false;
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::shared_ptr<BridgeServer::Impl> server_;
  Connection conn_;
  bool authed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server) : stream_(std::move(socket)), server_(std::move(server)) {}

  void run() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kMaxHttpHeader);
    parser_->body_limit(kMaxHttpBody);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->handle(self->parser_->release());
    });
  }

  void handle(http::request<http::string_body> req) {
    const auto host = req[http::field::host];
    if (!server_->hostAllowed(std::string_view(host.data(), host.size()))) {
      respond(req, http::status::misdirected_request, "Misdirected Request", "text/plain; charset=utf-8", false);
      return;
    }
    if (websocket::is_upgrade(req)) {
      const auto target = std::string_view(req.target().data(), req.target().size());
      const auto origin = std::string_view(req[http::field::origin].data(), req[http::field::origin].size());
      if (target.substr(0, target.find('?')) != "/bridge" || !server_->originAllowed(origin)) {
        respond(req, http::status::forbidden, "Forbidden", "text/plain; charset=utf-8", false);
        return;
      }
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), server_)->run(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      respond(req, http::status::method_not_allowed, "", "text/plain; charset=utf-8", true);
      return;
    }
    const auto target = std::string_view(req.target().data(), req.target().size());
    auto file = server_->files.get(target);
    if (!file) {
      respond(req, http::status::not_found, "Not found", "text/plain; charset=utf-8", true);
      return;
    }
    respond(req, http::status::ok, std::move(file->body), file->contentType, true);
  }

  void respond(const http::request<http::string_body>& req, http::status status, std::string body, std::string_view type, bool keep) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "telvo-diru");
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(keep && req.keep_alive());
    if (req.method() != http::verb::head) res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !res->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<BridgeServer::Impl> server_;
};

void BridgeServer::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->run();
    self->accept();
  });
}

BridgeServer::BridgeServer(asio::io_context& io, ServerOptions options, StaticFiles files, RequestHandler handler) {
  if (options.token.empty()) options.token = newToken();
  impl_ = std::make_shared<Impl>(io, std::move(options), std::move(files), std::move(handler));
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
}

BridgeServer::~BridgeServer() { stop(); }

std::uint16_t BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->options.token; }
std::string BridgeServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->options.token; }

void BridgeServer::broadcast(std::string_view event, const json::value& data) {
  const std::string text = jsonText(json::object{{"ev", event}, {"d", data}});
  for (auto it = impl_->sessions.begin(); it != impl_->sessions.end();) {
    if (auto s = it->second.lock()) {
      s->send(text);
      ++it;
    } else {
      it = impl_->sessions.erase(it);
    }
  }
}

std::size_t BridgeServer::connections() const { return impl_->sessions.size(); }
void BridgeServer::onConnected(std::function<void(Connection&)> fn) { impl_->connected = std::move(fn); }

void BridgeServer::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  beast::error_code ec;
  impl_->acceptor.close(ec);
  for (auto& [id, weak] : impl_->sessions) {
    if (auto s = weak.lock()) s->close();
  }
  impl_->sessions.clear();
}

}  // namespace telvo::bridge
