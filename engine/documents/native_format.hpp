#pragma once
// The native document (.telvo): a ZIP archive holding manifest.json,
// workbook.json (the workbook snapshot) and, when there is one, the file
// memory in memory/log.json.

#include "base/expected.hpp"
#include "base/progress.hpp"
#include "documents/memory_log.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::documents {

namespace json = boost::json;

struct NativeWriteOptions {
  std::optional<std::string> createdBy;  ///< left out when blank
  std::optional<std::string> savedAt;    ///< ISO 8601 UTC with milliseconds
  const MemoryLog* memory = nullptr;     ///< written only when it holds events
};

struct NativeDocument {
  json::object manifest;
  std::unique_ptr<kit::Workbook> book;  ///< never null in a document that was read
  MemoryLog memory;  ///< always valid; empty when absent or unusable
};

/// A document's entries as texts: what is read from the model, on the thread
/// that owns it, before the archive is built (possibly elsewhere).
struct NativeParts {
  std::string manifest;
  std::string workbook;
  std::optional<std::string> memory;
};
NativeParts prepareNativeDocument(const kit::Workbook& book, const NativeWriteOptions& options);
/// The archive of prepared parts; the slow part is compression, which hears
/// `progress` and stops when it answers false (code "cancelled").
Expected<std::string> archiveNativeDocument(const NativeParts& parts, const Progress& progress = {});

/// The archive bytes (DEFLATE level 6, entries in the fixed order); the
/// workbook's snapshot is written straight from the model.
std::string writeNativeDocument(const kit::Workbook& book, const NativeWriteOptions& options);
/// The same from a snapshot record (tests and small documents).
std::string writeNativeDocument(const json::object& snapshot, const NativeWriteOptions& options);
/// Fails with the reader's Turkish message, or with the model's refusal
/// ("out-of-grid", "too-many-cells") for a workbook it cannot hold.
Expected<NativeDocument> readNativeDocument(std::string_view bytes, const Progress& progress = {});
/// True when the name ends in ".telvo" in any letter case.
bool isNativeFileName(std::string_view name);
/// "2024-03-15T09:30:00.125Z" for a time in milliseconds since 1970.
std::string isoTimestamp(std::int64_t ms);

}  // namespace telvo::documents
