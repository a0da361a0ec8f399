#include "engine_app.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace telvo::desktop {

EngineApp::EngineApp(EngineOptions options) {
  store_ = shell::openUserStore();
  secrets_ = std::make_unique<shell::LibsecretStore>();
  settings_ = std::make_unique<shell::SettingsStore>(*store_, secrets_.get());
  session_ = std::make_unique<shell::WorkbookSession>(*settings_, options.platformDark);
  session_->startup();
  bridge::StaticFiles files = options.uiDir ? bridge::StaticFiles(*options.uiDir) : bridge::StaticFiles();
  bridge::ServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.devOrigins = options.devOrigins;
  // The server needs the handler and the api needs the server's broadcast:
  // the handler reaches the api through this object.
  server_ = std::make_unique<bridge::BridgeServer>(loop_, serverOptions, std::move(files),
                                                   [this](bridge::Connection& c, std::string_view m, const boost::json::object& p) {
                                                     return api_->call(c, m, p);
                                                   });
  api_ = std::make_unique<bridge::BridgeApi>(*session_, [this](std::string_view ev, const boost::json::value& d) { server_->broadcast(ev, d); });
}

EngineApp::~EngineApp() {
  api_.reset();
  server_.reset();
}

void EngineApp::run() {
  auto guard = boost::asio::make_work_guard(loop_);
  loop_.run();
}

void EngineApp::stop() {
  boost::asio::post(loop_, [this] {
    server_->stop();
    loop_.stop();
  });
}

}  // namespace telvo::desktop
