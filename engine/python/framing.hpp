#pragma once
// Messages between the engine and the script worker: JSON objects, each
// preceded by its length as four bytes, most significant first.

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::python {

/// Larger frames are a protocol error. The length prefix is checked before
/// anything is buffered for it, and a frame's text parses into a few times
/// its size, so this bounds the reader's memory. A script's block of a
/// million numbers stays below it; larger writes are refused in the worker.
inline constexpr std::uint32_t kMaxFrame = 64u * 1024 * 1024;

/// The frame of one message.
std::string frame(const boost::json::object& message);
/// True when `framed` (the result of frame()) is within kMaxFrame.
inline bool fitsFrame(const std::string& framed) { return framed.size() - 4 <= kMaxFrame; }

/// Splits complete frames off the front of `buffer`.
class FrameReader {
 public:
  /// Ignored once broken: nothing more is read from a peer that broke the protocol.
  void append(std::string_view bytes) {
    if (!broken_) buffer_.append(bytes);
  }
  /// The next complete message; nothing when more bytes are needed. Sets
  /// `broken` on an oversized frame or text that is not a JSON object.
  std::optional<boost::json::object> next();
  bool broken() const { return broken_; }
  /// Bytes held for messages not yet complete.
  std::size_t buffered() const { return buffer_.size() - offset_; }

 private:
  void fail();
  std::string buffer_;
  std::size_t offset_ = 0;
  bool broken_ = false;
};

}  // namespace telvo::python
