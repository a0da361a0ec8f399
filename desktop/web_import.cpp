/*
 * Answers `data.importFromWeb` by checking the address, sending a GET through the shared HTTP
 * client and replying at once with a fresh request id. When the response arrives, the work is
 * posted to the event loop. There `land` checks the response, parses its body into rows, puts them
 * on a new sheet through the import command and emits `data.webImport` carrying the same id.
 */
#include "web_import.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/web_import.hpp"

#include <boost/asio/post.hpp>

namespace telvo::desktop {

namespace json = boost::json;

namespace {

// A download that is not a table users would want in a sheet is refused early.
constexpr std::size_t kMaxImportBytes = 16u << 20;

// Only spaces and tabs are stripped, not line breaks.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

json::object result(bool ok, std::int64_t rows, std::string message) {
  return json::object{{"ok", ok}, {"rows", rows}, {"message", std::move(message)}};
}

/// What became of a fetched answer: rows on a new sheet, or why not.
json::object land(kit::Kit& kit, const ai::HttpResponse& r) {
  // A transport failure is reported before the status, so `r.status` is read only when a response
  // came back.
  if (r.failure != ai::HttpFailure::None) return result(false, 0, "Alınamadı (CORS/ağ): " + r.message);
  if (r.status < 200 || r.status >= 300) return result(false, 0, "Sunucu " + std::to_string(r.status) + " döndürdü");
  // The size is checked only after the whole body has been received.
  if (r.body.size() > kMaxImportBytes) return result(false, 0, "Alınamadı (CORS/ağ): yanıt çok büyük");
  auto rows = kit::parseImportedText(r.body, r.contentType);
  if (rows.empty()) return result(false, 0, "Veri çözümlenemedi");
  kit::Workbook* book = kit.activeWorkbook();
  if (!book) return result(false, 0, "Sayfa oluşturulamadı");
  // The name in the message is computed from the sheet count before the import: with two sheets it
  // is "Web3". It is not read back from the new sheet.
  const std::string name = "Web" + std::to_string(book->sheetCount() + 1);
  json::array list;
  for (auto& row : rows) list.emplace_back(json::array(row.begin(), row.end()));
  if (!kit.executeCommand("sheet.command.import-rows", json::object{{"rows", std::move(list)}}).ok) return result(false, 0, "Sayfa oluşturulamadı");
  const auto n = static_cast<std::int64_t>(rows.size());
  return result(true, n, std::to_string(n) + " satır \"" + name + "\" sayfasına alındı");
}

}  // namespace

bridge::BridgeApi::MethodHook webImportBridgeMethods(kit::Kit& kit, boost::asio::io_context& loop, std::shared_ptr<ai::HttpClient> http,
                                               std::function<void(std::string_view, const json::value&)> emit) {
  // One counter shared by every call of the returned hook; ids start at 1.
  auto next = std::make_shared<std::int64_t>(0);
  // Held weakly, so the hook does not keep the client alive. Once the client is gone, calls answer
  // `unavailable`.
  std::weak_ptr<ai::HttpClient> weak = http;
  return [&kit, &loop, weak, emit = std::move(emit), next](std::string_view method, const json::object& p) -> std::optional<Expected<json::value>> {
    if (method != "data.importFromWeb") return std::nullopt;
    const auto address = kit::stringField(p, "address");
    if (!address || trimmed(*address).empty()) return Expected<json::value>(makeError("invalid-params", "", "data.importFromWeb: address"));
    auto client = weak.lock();
    if (!client) return Expected<json::value>(makeError("unavailable", "", "data.importFromWeb"));
    const std::int64_t id = ++*next;
    ai::HttpRequest request;
    request.method = "GET";
    request.url = trimmed(*address);
    request.followRedirects = true;
    request.timeout = std::chrono::milliseconds{60'000};
    client->send(std::move(request), [&kit, &loop, emit, id](ai::HttpResponse r) {
      // `land` and `emit` run on the loop. `kit` is captured by reference and must outlive every
      // pending request.
      boost::asio::post(loop, [&kit, emit, id, r = std::move(r)] {
        json::object reply = land(kit, r);
        reply["requestId"] = id;
        emit("data.webImport", reply);
      });
    });
    return Expected<json::value>(json::value(json::object{{"requestId", id}}));
  };
}

}  // namespace telvo::desktop
