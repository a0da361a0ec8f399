#pragma once
// The interface files stored in the executable, Brotli-compressed.

#include <cstddef>
#include <span>
#include <string_view>

namespace telvo::bridge {

struct Asset {
  std::string_view path;  ///< "/index.html", "/assets/app.js" …
  const unsigned char* data;
  std::size_t size;     ///< compressed
  std::size_t rawSize;  ///< after decompression
};

/// The embedded table (generated at build time from ui/dist).
std::span<const Asset> embeddedAssets();

}  // namespace telvo::bridge
