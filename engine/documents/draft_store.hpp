#pragma once
// Drafts: the open workbook written every few seconds while it has changed,
// offered back after a crash. One slot ("current") in the object store
// "drafts" of the per-user database telvo-tablo.sqlite.

#include "base/expected.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace telvo::documents {

namespace json = boost::json;

struct Draft {
  std::unique_ptr<kit::Workbook> book;
  std::string name;
  std::int64_t savedAt = 0;  ///< ms since 1970
};

/// `$TELVO_HOME`, else `$XDG_DATA_HOME/telvo-diru`, else `~/.local/share/telvo-diru`.
std::filesystem::path userDataFolder();

class DraftStore {
 public:
  /// Each operation opens the database, runs one transaction and closes it,
  /// so a crash at any moment leaves either the old or the new draft.
  explicit DraftStore(std::filesystem::path folder = userDataFolder());

  /// Stores the workbook's snapshot, written straight from the model.
  Status write(const kit::Workbook& book, std::string_view name, std::int64_t savedAt);
  Status write(const json::object& snapshot, std::string_view name, std::int64_t savedAt);
  /// Nothing when no draft is stored or its workbook cannot be read back; an
  /// error when the store cannot be read.
  Expected<std::optional<Draft>> read() const;
  Status remove();
  const std::filesystem::path& path() const { return path_; }

 private:
  Status writeText(std::string_view snapshotText, std::string_view name, std::int64_t savedAt);
  std::filesystem::path path_;
};

}  // namespace telvo::documents
