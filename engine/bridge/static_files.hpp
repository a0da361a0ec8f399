#pragma once
// Serving the interface files: from the embedded table, or from a folder
// during development. Paths resolve as: the exact path, then path + ".html",
// then path + "/index.html", else the start page "/index.html". A path that
// would leave the folder (absolute, "..", encoded or through a symbolic link)
// gets the start page.

#include "bridge/assets.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::bridge {

struct FileResponse {
  std::string body;
  std::string contentType;
};

/// The request path (query and fragment already cut off) percent-decoded,
/// or nothing unless it is a plain path inside the served root: it starts
/// with "/", has no empty, "." or ".." segment, no backslash and no control
/// character (NUL included), also when these are percent-encoded.
std::optional<std::string> safeRequestPath(std::string_view raw);

/// Content type by file extension ("application/octet-stream" when unknown).
std::string_view contentTypeFor(std::string_view path);

class StaticFiles {
 public:
  /// Serves the embedded table.
  StaticFiles();
  /// Serves the files of `folder` instead (development).
  explicit StaticFiles(std::filesystem::path folder);
  /// Also used by tests: serves the given table.
  explicit StaticFiles(std::span<const Asset> table);

  /// The file for a request path (query and fragment ignored); nothing only
  /// when not even the start page exists.
  std::optional<FileResponse> get(std::string_view requestPath) const;

 private:
  std::optional<std::string> read(std::string_view path) const;
  std::span<const Asset> table_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace telvo::bridge
