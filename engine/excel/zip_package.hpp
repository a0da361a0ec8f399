#pragma once
// ZIP packages, read with bounds against hostile archives and written with
// libdeflate. Parts are named by their path inside the package.

#include "base/expected.hpp"
#include "base/progress.hpp"
#include "excel/limits.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::excel::detail {

/// Limits that keep a hostile package from exhausting memory.
struct ZipLimits {
  std::uint64_t maxPart = limits::kMaxPart;
  std::uint64_t maxStreamedPart = limits::kMaxStreamedPart;
  std::uint64_t maxRatio = limits::kMaxRatio;
  std::uint64_t maxTotal = limits::kMaxTotal;
};

/// Pulls bytes in chunks; returns 0 at the end. Throws on damaged data.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* dst, std::size_t n) = 0;
  /// Bytes still to come when known, else the largest value.
  virtual std::uint64_t remaining() const { return UINT64_MAX; }
};

/// A package opened from bytes that stay owned by the caller.
class ZipReader {
 public:
  static Expected<std::unique_ptr<ZipReader>> open(std::string_view bytes, ZipLimits limits = {});
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  /// Entry names in archive order.
  const std::vector<std::string>& names() const { return names_; }
  bool has(std::string_view name) const { return index_.count(std::string(name)) != 0; }
  /// The whole part, or nothing when missing, too large or damaged.
  std::optional<std::string> read(std::string_view name);
  /// Same, but a part over the limits is an error rather than nothing.
  Expected<std::string> readChecked(std::string_view name);
  /// The uncompressed size the archive declares for a part (0 when unknown).
  std::uint64_t declaredSize(std::string_view name) const;
  /// A chunked reader over a (possibly large) part; nothing when missing or refused.
  Expected<std::unique_ptr<ByteSource>> stream(std::string_view name);

 private:
  ZipReader() = default;
  Status admit(std::uint64_t index, std::uint64_t limit, std::uint64_t& size);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint64_t> index_;
  ZipLimits limits_;
  std::uint64_t total_ = 0;
};

/// Parts of a package in the order they will be written. A part's text
/// stays where it is while other parts are added: writers hold references
/// to one part (the content types, a sheet) while they add others.
class PartMap {
 public:
  bool has(std::string_view name) const { return index_.count(std::string(name)) != 0; }
  const std::string* get(std::string_view name) const;
  std::string* getMutable(std::string_view name);
  /// Replaces or appends.
  void set(std::string_view name, std::string data);
  const std::deque<std::pair<std::string, std::string>>& parts() const { return parts_; }
  std::deque<std::pair<std::string, std::string>>& parts() { return parts_; }

 private:
  std::deque<std::pair<std::string, std::string>> parts_;
  std::unordered_map<std::string, std::size_t> index_;
};

/// Every part of a package (bounded as above).
Expected<PartMap> readAllParts(std::string_view bytes);

/// A ZIP archive of the parts, DEFLATE level 6, fixed timestamps. Progress
/// (by bytes compressed) is told after each part; a stop asked throws Cancelled.
Expected<std::string> writeZip(const PartMap& parts, const Progress& progress = {});

/// Wraps a source so that it is read ahead on a second thread (small sources are returned as they are).
std::unique_ptr<ByteSource> prefetch(std::unique_ptr<ByteSource> inner, std::size_t chunk = 1 << 20);

}  // namespace telvo::excel::detail
