#pragma once
// Internals shared by the reader's files.

#include "vba/vba.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::vba::detail {

/// Thrown inside the reader; every public entry point turns it into an Error.
struct Failure {
  std::string_view message;  ///< one of texts::k…
  std::string detail;        ///< for the log
};

[[noreturn]] void fail(std::string_view message, std::string detail);

inline std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

/// The MS-OVBA container at `offset`, decompressed; throws Failure.
std::string decompress(std::string_view bytes, std::size_t offset, std::size_t maxOutput);

/// Case-insensitive key of a stream path.
std::string foldKey(std::string_view utf8);

/// A Compound File opened for reading: the header, the tables and the
/// directory are read at once, streams when asked for. Throws Failure.
class CompoundFile {
 public:
  CompoundFile(std::string_view bytes, const Limits& limits);

  /// The stream at a full path ("VBA/dir"), compared without case; nothing when absent.
  std::optional<std::string> stream(std::string_view path);
  /// Every stream's full path, in the order of the tree walk.
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  struct Entry {
    std::string name;  ///< UTF-8
    std::uint8_t type = 0;
    std::uint32_t left = 0, right = 0, child = 0, start = 0, size = 0;
  };
  /// Whether a chain of `table` from `start` runs into a loop (memoised per table).
  void checkChain(const std::vector<std::uint32_t>& table, std::vector<std::uint8_t>& state, std::uint32_t start) const;
  std::string_view sector(std::uint32_t index, std::string& scratch) const;
  std::string readChain(std::uint32_t start, std::uint64_t size);
  std::string readMiniChain(std::uint32_t start, std::uint64_t size);
  void spend(std::uint64_t bytes);
  void walk(std::uint32_t first);

  std::string_view bytes_;
  Limits limits_;
  std::size_t spent_ = 0;
  std::uint32_t sectorSize_ = 512, miniSectorSize_ = 64, miniCutoff_ = 4096;
  std::vector<std::uint32_t> fat_, miniFat_;
  std::vector<std::uint8_t> fatState_, miniFatState_;
  std::vector<Entry> entries_;
  std::string miniStream_;
  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::uint32_t> byKey_;  ///< folded path → entry
};

}  // namespace telvo::vba::detail
