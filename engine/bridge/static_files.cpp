#include "bridge/static_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace telvo::bridge {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> safeRequestPath(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hexDigit(raw[i + 1]), lo = hexDigit(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked after decoding, so "%2e%2e" and "%2f" are what they stand for.
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') return std::nullopt;
  }
  // Plain segments only: no empty one ("//etc/passwd" is not a path inside
  // the folder), no "." or "..". A final "/" asks for the folder's index.
  std::size_t start = 1;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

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
    // `path` has plain segments only (safeRequestPath); a symbolic link may
    // still point elsewhere, so the resolved file must lie inside the folder.
    if (path.size() < 2 || path.front() != '/' || path[1] == '/') return std::nullopt;
    std::error_code ec;
    const auto base = std::filesystem::weakly_canonical(*folder_, ec);
    if (ec) return std::nullopt;
    const auto file = std::filesystem::weakly_canonical(base / std::filesystem::path(std::string(path.substr(1))), ec);
    if (ec || file.is_relative()) return std::nullopt;
    if (std::mismatch(base.begin(), base.end(), file.begin(), file.end()).first != base.end()) return std::nullopt;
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
  // Anything that is not a plain path inside the root gets the start page.
  const std::string p = safeRequestPath(requestPath.substr(0, requestPath.find_first_of("?#"))).value_or("/index.html");
  for (const std::string& candidate : {p, p + ".html", (p.back() == '/' ? p + "index.html" : p + "/index.html"), std::string("/index.html")}) {
    if (auto body = read(candidate)) return FileResponse{std::move(*body), std::string(contentTypeFor(candidate))};
  }
  return std::nullopt;
}

}  // namespace telvo::bridge
