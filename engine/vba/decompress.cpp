// MS-OVBA decompression: a container of chunks, each either 4096 raw bytes
// or a sequence of flag bytes with literals and copy tokens that reach back
// inside the chunk's own output.

#include "vba/detail.hpp"
#include "vba/texts.hpp"

#include <algorithm>

namespace telvo::vba {

namespace {

constexpr std::size_t kChunkOutput = 4096;

/// Bit count of a copy token's offset: the smallest b ≥ 4 with 2^b ≥ d.
unsigned offsetBits(std::size_t d) {
  unsigned b = 4;
  while ((std::size_t{1} << b) < d) ++b;
  return b;
}

void decompressChunks(std::string_view in, std::size_t pos, std::size_t maxOutput, std::string& out) {
  using detail::fail;
  auto grow = [&](std::size_t n) {
    if (out.size() + n > maxOutput) fail(texts::kTooLarge, "decompressed beyond " + std::to_string(maxOutput) + " bytes");
  };
  while (pos + 2 <= in.size()) {
    const std::uint16_t header = detail::u16(in, pos);
    const std::size_t chunkEnd = std::min(in.size(), pos + (header & 0x0FFF) + 3);
    const std::size_t chunkStart = out.size();
    pos += 2;
    if (!(header & 0x8000)) {
      const std::size_t n = std::min(kChunkOutput, in.size() - pos);
      grow(n);
      out.append(in.substr(pos, n));
      pos += n;
      continue;
    }
    // A chunk never decompresses to more than 4096 bytes; tokens that would are cut there.
    while (pos < chunkEnd && out.size() - chunkStart < kChunkOutput) {
      const auto flags = static_cast<unsigned char>(in[pos++]);
      for (int bit = 0; bit < 8 && pos < chunkEnd; ++bit) {
        const std::size_t d = out.size() - chunkStart;
        if (d >= kChunkOutput) break;
        if (!(flags & (1u << bit))) {
          grow(1);
          out.push_back(in[pos++]);
          continue;
        }
        if (pos + 2 > chunkEnd) {
          pos = chunkEnd;  // a token cut off by the chunk's end
          break;
        }
        const std::uint16_t token = detail::u16(in, pos);
        pos += 2;
        const unsigned b = offsetBits(d);
        const std::size_t length = (token & (0xFFFFu >> b)) + 3;
        const std::size_t offset = (static_cast<std::size_t>(token) >> (16 - b)) + 1;
        if (offset > d) {
          fail(texts::kBadCopyOffset, "copy token " + std::to_string(token) + " at chunk byte " + std::to_string(d));
        }
        const std::size_t n = std::min(length, kChunkOutput - d);
        grow(n);
        // Byte by byte: a copy may overlap what it writes.
        for (std::size_t i = 0; i < n; ++i) out.push_back(out[out.size() - offset]);
      }
    }
    pos = chunkEnd;
  }
}

}  // namespace

namespace detail {

std::string decompress(std::string_view bytes, std::size_t offset, std::size_t maxOutput) {
  if (offset >= bytes.size() || bytes[offset] != 1) fail(texts::kNoContainerSignature, "container at byte " + std::to_string(offset));
  std::string out;
  decompressChunks(bytes, offset + 1, maxOutput, out);
  return out;
}

}  // namespace detail

Expected<std::string> decompressVba(std::string_view bytes, std::size_t offset, std::size_t maxOutput) {
  try {
    return detail::decompress(bytes, offset, maxOutput);
  } catch (const detail::Failure& f) {
    return makeError("vba-damaged", std::string(f.message), f.detail);
  }
}

}  // namespace telvo::vba
