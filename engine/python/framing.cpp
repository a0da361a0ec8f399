/*
 * Encodes and decodes message frames. frame writes a four-byte big-endian length and then the JSON
 * text. FrameReader::next peels complete frames off its buffer by advancing an offset, and
 * compacts the buffer only now and then.
 */
#include "python/framing.hpp"

#include "base/json_text.hpp"

namespace telvo::python {

std::string frame(const boost::json::object& message) {
  const std::string body = jsonText(message);
  // Example: a 300-byte body gives the prefix bytes 00 00 01 2C.
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(body.size() + 4);
  out += static_cast<char>((n >> 24) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
  out += body;
  return out;
}

void FrameReader::fail() {
  broken_ = true;
  // Swapping with an empty string releases the memory, which clear would keep.
  std::string().swap(buffer_);
  offset_ = 0;
}

std::optional<boost::json::object> FrameReader::next() {
  if (broken_) return std::nullopt;
  if (buffer_.size() - offset_ < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  const std::uint32_t n = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  if (n > kMaxFrame) {
    fail();
    return std::nullopt;
  }
  if (buffer_.size() - offset_ - 4 < n) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(std::string_view(buffer_).substr(offset_ + 4, n), ec);
  offset_ += 4 + n;
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > (1u << 20) && offset_ * 2 > buffer_.size()) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  // The offset has already moved past the bad frame, but fail discards everything anyway.
  if (ec || !v.is_object()) {
    fail();
    return std::nullopt;
  }
  return std::move(v.as_object());
}

}  // namespace telvo::python
