/*
 * Reads and writes .telvo ZIP archives with libzip. Writing happens in two steps:
 * prepareNativeDocument turns the model into texts (a pretty manifest, the compact snapshot and an
 * optional memory log), and archiveNativeDocument compresses those texts into an in-memory
 * archive, with optional progress and cancelling. Reading opens the bytes as an archive and checks
 * each entry's declared size before inflating it. It then checks the manifest's format and
 * version, reads the snapshot and adds the memory log when one is present.
 */
#include "documents/native_format.hpp"

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "documents/limits.hpp"
#include "documents/texts.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <memory>

namespace telvo::documents {

namespace {

// JSON text indented by two spaces, keys in their stored order.
void pretty(const json::value& v, std::string& out, int depth) {
  // Members are indented one level deeper than the closing bracket: at depth 0 they get two spaces
  // and the bracket gets none.
  const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string close(static_cast<std::size_t>(depth) * 2, ' ');
  // Empty objects and arrays go to serialize and print as {} and [] on one line.
  if (v.is_object() && !v.get_object().empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& kv : v.get_object()) {
      if (!first) out += ",\n";
      first = false;
      // The key is serialised as a JSON string, so quotes and control characters in it are
      // escaped.
      out += pad + json::serialize(json::value(kv.key())) + ": ";
      pretty(kv.value(), out, depth + 1);
    }
    out += "\n" + close + "}";
  } else if (v.is_array() && !v.get_array().empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& e : v.get_array()) {
      if (!first) out += ",\n";
      first = false;
      out += pad;
      pretty(e, out, depth + 1);
    }
    out += "\n" + close + "]";
  } else {
    out += json::serialize(v);
  }
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    // zip_discard closes the archive without writing anything back and frees it.
    if (z) zip_discard(z);
  }
};

enum class EntryState : std::uint8_t { Ok, Missing, TooLarge };

std::optional<std::string> readEntry(zip_t* z, const char* name, EntryState* state = nullptr) {
  // Starts as Missing, so every early return below reports Missing unless it sets something else.
  if (state) *state = EntryState::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  // An entry whose size or compressed size libzip does not know is treated as missing.
  if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) return std::nullopt;
  // The declared size is checked before anything is allocated: a few
  // megabytes of zip must not turn into gigabytes of text.
  if (st.size > limits::kMaxEntryBytes ||
      (st.size > limits::kRatioCheckFrom && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits::kMaxCompressionRatio)) {
    // Entries up to 1 MB are never ratio-checked. 100 MB stored in 100 KB is a ratio of 1024, past
    // 400, and is refused; 200 MB in 1 MB (ratio 200) passes. A compressed size of 0 is divided as
    // 1.
    if (state) *state = EntryState::TooLarge;
    return std::nullopt;
  }
  zip_file_t* f = zip_fopen(z, name, 0);
  if (!f) return std::nullopt;
  std::string data(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = 0;
  // zip_fread may return fewer bytes than asked, so the loop reads until the declared size or a
  // read of 0 or less.
  while (static_cast<zip_uint64_t>(got) < st.size) {
    const auto n = zip_fread(f, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
    if (n <= 0) break;
    got += n;
  }
  zip_fclose(f);
  // A short read counts as a missing entry, since the state is still Missing.
  if (static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
  if (state) *state = EntryState::Ok;
  return data;
}

}  // namespace

bool isNativeFileName(std::string_view name) {
  // A name shorter than ".telvo" cannot end in it.
  if (name.size() < 6) return false;
  std::string tail(name.substr(name.size() - 6));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".telvo";
}

std::string isoTimestamp(std::int64_t ms) {
  // Whole seconds go to gmtime_r and the remainder to the fraction: 1500 ms gives
  // 1970-01-01T00:00:01.500Z.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

namespace {

NativeParts prepareParts(std::string workbookText, const NativeWriteOptions& options) {
  // The manifest's memory flag and the memory entry both depend on the log holding events.
  const bool withMemory = !isEmpty(options.memory);
  json::object manifest;
  manifest["format"] = "telvo";
  manifest["version"] = 1;
  manifest["kind"] = "workbook";
  manifest["app"] = "Telvo Diru";
  manifest["memory"] = withMemory;
  if (options.createdBy) {
    // createdBy is trimmed, and it is left out when nothing remains.
    if (std::string by = trim(*options.createdBy); !by.empty()) manifest["createdBy"] = by;
  }
  if (options.savedAt) manifest["savedAt"] = *options.savedAt;
  NativeParts parts;
  pretty(manifest, parts.manifest, 0);
  parts.workbook = std::move(workbookText);
  if (withMemory) parts.memory = serialise(*options.memory);
  return parts;
}

// A pointer to the caller's progress, plus a stop flag shared by the progress and cancel
// callbacks.
struct ArchiveProgress {
  const Progress* progress;
  bool stopped = false;
};

}  // namespace

NativeParts prepareNativeDocument(const kit::Workbook& book, const NativeWriteOptions& options) {
  std::string text = kit::writeSnapshotText(book);
  // Passthrough parts travel as text; a damaged byte must not make the file unreadable.
  if (!utf8::isValid(text)) text = utf8::repaired(text);
  return prepareParts(std::move(text), options);
}

Expected<std::string> archiveNativeDocument(const NativeParts& parts, const Progress& progress) {
  // The entries point into `parts`, and zip_source_buffer is given freep 0, so libzip reads those
  // strings without owning them; they must stay alive through zip_close.
  std::vector<std::pair<std::string, const std::string*>> entries{{"manifest.json", &parts.manifest}, {"workbook.json", &parts.workbook}};
  if (parts.memory) entries.emplace_back("memory/log.json", &*parts.memory);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!z) {
    if (buffer) zip_source_free(buffer);
    zip_error_fini(&error);
    return makeError("archive", "", "cannot create the archive");
  }
  // The extra reference keeps the buffer source alive after zip_close, so the finished archive can
  // be read back from it.
  zip_source_keep(buffer);
  for (const auto& [name, data] : entries) {
    // The memory/ directory entry is added just before the log it holds.
    if (name == "memory/log.json") zip_dir_add(z, "memory/", ZIP_FL_ENC_UTF_8);
    zip_source_t* src = zip_source_buffer(z, data->data(), data->size(), 0);
    const auto index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  ArchiveProgress state{&progress};
  if (progress) {
    // Reports every 1%. A false answer sets `stopped`, and |= keeps it set; from then on the
    // cancel callback returns 1, which makes libzip abort zip_close.
    zip_register_progress_callback_with_state(
        z, 0.01, [](zip_t*, double done, void* ud) { static_cast<ArchiveProgress*>(ud)->stopped |= !(*static_cast<ArchiveProgress*>(ud)->progress)(done); },
        nullptr, &state);
    zip_register_cancel_callback_with_state(z, [](zip_t*, void* ud) { return static_cast<ArchiveProgress*>(ud)->stopped ? 1 : 0; }, nullptr, &state);
  }
  // zip_close writes into the buffer source, which we kept alive.
  const bool closed = zip_close(z) == 0;
  // A failed close does not free the archive, so it is discarded here.
  if (!closed) zip_discard(z);
  std::string out;
  // Measures the buffer by seeking to its end, rewinds, and reads it all into `out`.
  if (closed && zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(0, size)));
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  // Cancelling is checked before the general failure, so a stopped write reports "cancelled"
  // rather than an archive error.
  if (state.stopped) return makeError("cancelled", "", "cancelled");
  if (!closed || out.empty()) return makeError("archive", "", "the archive could not be written");
  return out;
}

std::string writeNativeDocument(const kit::Workbook& book, const NativeWriteOptions& options) {
  // Any archive failure gives an empty string.
  auto bytes = archiveNativeDocument(prepareNativeDocument(book, options));
  return bytes ? std::move(bytes).value() : std::string();
}

std::string writeNativeDocument(const json::object& snapshot, const NativeWriteOptions& options) {
  // On this path the snapshot text is repaired unconditionally.
  auto bytes = archiveNativeDocument(prepareParts(utf8::repaired(jsonText(snapshot)), options));
  return bytes ? std::move(bytes).value() : std::string();
}

Expected<NativeDocument> readNativeDocument(std::string_view bytes, const Progress& progress) {
  // Asking progress(0) first lets the caller cancel before any work is done.
  if (progress && !progress(0)) return makeError("cancelled", "", "cancelled");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS has libzip check the archive's consistency on open. The unique_ptr discards the
  // archive on every return below.
  std::unique_ptr<zip_t, ZipCloser> z(src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr);
  if (!z) {
    // No archive took the source, so it is freed here.
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    return makeError("not-zip", std::string(texts::kNotZip));
  }
  zip_error_fini(&error);
  EntryState manifestState, workbookState;
  auto manifestText = readEntry(z.get(), "manifest.json", &manifestState);
  auto workbookText = readEntry(z.get(), "workbook.json", &workbookState);
  // A too-large entry is reported before a missing one.
  if (manifestState == EntryState::TooLarge || workbookState == EntryState::TooLarge) {
    return makeError("too-large", std::string(texts::kTooLarge));
  }
  if (!manifestText || !workbookText) return makeError("missing-entries", std::string(texts::kMissingEntries));

  boost::system::error_code ec;
  auto manifest = json::parse(*manifestText, ec);
  if (ec || !manifest.is_object()) return makeError("bad-manifest", std::string(texts::kBadManifest));
  const auto& m = manifest.get_object();
  if (kit::stringField(m, "format").value_or("") != "telvo") return makeError("unknown-format", std::string(texts::kUnknownFormat));
  // A missing version is accepted; only a version above 1 is refused, and its number is shown in
  // the message.
  if (auto version = kit::numberField(m, "version"); version && *version > 1) {
    const json::value shown = kit::numberValue(*version);
    return makeError("newer-version",
                     std::string(texts::kNewerVersionBefore) + json::serialize(shown) + std::string(texts::kNewerVersionAfter));
  }
  // Inflating is about a fifth of the work, reading the snapshot the rest.
  const Progress reading = progress ? Progress([&progress](double f) { return progress(0.2 + 0.8 * f); }) : Progress();
  // The reader's 0..1 maps onto 0.2..1: a snapshot half read reports 0.6.
  auto book = kit::readSnapshotText(*workbookText, reading);
  // The snapshot text is released as soon as it is parsed, before the memory log is read.
  workbookText.reset();
  if (!book) {
    // A malformed snapshot becomes "bad-workbook" with the reader's detail; other refusals such as
    // "out-of-grid" pass through unchanged.
    if (book.error().code == "invalid-snapshot") return makeError("bad-workbook", std::string(texts::kBadWorkbook), book.error().detail);
    return book.error();
  }

  NativeDocument doc;
  doc.manifest = m;
  doc.book = std::move(book).value();
  // The memory entry is optional, and its size state is not checked; parseMemoryLog gives an empty
  // log for unusable text.
  if (auto memory = readEntry(z.get(), "memory/log.json")) doc.memory = parseMemoryLog(*memory);
  return doc;
}

}  // namespace telvo::documents
