#pragma once
// Messages between the engine and the script worker: JSON objects, each
// preceded by its length as four bytes, most significant first.

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::python {

/// Larger frames are a protocol error (a script's block of cells stays far below).
inline constexpr std::uint32_t kMaxFrame = 512u * 1024 * 1024;

/// The frame of one message.
std::string frame(const boost::json::object& message);

/// Splits complete frames off the front of `buffer`.
class FrameReader {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }
  /// The next complete message; nothing when more bytes are needed. Sets
  /// `broken` on an oversized frame or text that is not a JSON object.
  std::optional<boost::json::object> next();
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
  bool broken_ = false;
};

}  // namespace telvo::python
