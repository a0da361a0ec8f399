#include "bridge/static_files.hpp"

#include <brotli/decode.h>

#include <fstream>
#include <iterator>

namespace telvo::bridge {

std::string_view contentTypeFor(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "wasm") return "application/wasm";
  if (ext == "txt" || ext == "py") return "text/plain; charset=utf-8";
  if (ext == "zip") return "application/zip";
  return "application/octet-stream";
}

StaticFiles::StaticFiles() : table_(embeddedAssets()) {}
StaticFiles::StaticFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
StaticFiles::StaticFiles(std::span<const Asset> table) : table_(table) {}

std::optional<std::string> StaticFiles::read(std::string_view path) const {
  if (folder_) {
    // Only plain relative segments: no way out of the folder.
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    const auto file = *folder_ / std::filesystem::path(std::string(path.substr(1)));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  for (const auto& a : table_) {
    if (a.path != path || !a.data) continue;
    std::string out(a.rawSize, '\0');
    std::size_t outSize = out.size();
    if (BrotliDecoderDecompress(a.size, a.data, &outSize, reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
      return std::nullopt;
    }
    out.resize(outSize);
    return out;
  }
  return std::nullopt;
}

std::optional<FileResponse> StaticFiles::get(std::string_view requestPath) const {
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  const std::string p = path.empty() || path.front() != '/' ? "/index.html" : std::string(path);
  for (const std::string& candidate : {p, p + ".html", (p.back() == '/' ? p + "index.html" : p + "/index.html"), std::string("/index.html")}) {
    if (auto body = read(candidate)) return FileResponse{std::move(*body), std::string(contentTypeFor(candidate))};
  }
  return std::nullopt;
}

}  // namespace telvo::bridge
