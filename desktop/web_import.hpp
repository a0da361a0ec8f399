#pragma once
// "Web'den": fetches CSV or JSON from an address and puts its rows on a new sheet.

#include "ai/http.hpp"
#include "bridge/api.hpp"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

namespace telvo::kit {
class Kit;
}

namespace telvo::desktop {

/// `data.importFromWeb` {address} answers {requestId} at once; the result
/// follows as the event `data.webImport` {requestId, ok, rows, message}.
bridge::BridgeApi::MethodHook webImportBridgeMethods(kit::Kit& kit, boost::asio::io_context& loop, std::shared_ptr<ai::HttpClient> http,
                                               std::function<void(std::string_view, const boost::json::value&)> emit);

}  // namespace telvo::desktop
