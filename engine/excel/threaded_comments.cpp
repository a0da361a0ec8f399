// Threaded comments read from and written to a package.

#include "excel/threaded_comments.hpp"

#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>
#include <vector>

namespace telvo::excel::detail {

namespace json = boost::json;

// Shared with the sheet reader and writer.
bool parseCellRef(std::string_view r, std::int32_t& row, std::int32_t& col);
// Writes a 0-based row and column as A1 text (row 0 writes row number 1); defined in the export
// code and used here for each thread's ref.
void appendCellRef(std::string& out, std::int32_t row, std::int32_t col);

namespace {

// Declaration written at the head of both parts this code produces.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Default namespace of the threadedComments and personList parts.
constexpr std::string_view kThreadedNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";

// Accepts only 1 to 9 decimal digits, so the value fits a long without overflow: "12" gives 12,
// while "", "-1" and "1e3" are rejected.
bool parseIndex(std::string_view key, long& out) {
  if (key.empty() || key.size() > 9) return false;
  out = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

/// Every thread of a sheet's record, in row then column order, with its cell.
template <typename F>
void eachThread(const json::object& threads, F&& f) {
  // Threads are collected first and sorted afterwards because JSON object keys do not come in
  // numeric order: as text "10" would sort before "9".
  std::vector<std::tuple<long, long, const json::object*>> found;
  for (const auto& rowKv : threads) {
    long row = 0;
    // Rows that are not objects or whose key is not a plain number are skipped silently.
    if (!rowKv.value().is_object() || !parseIndex(rowKv.key(), row)) continue;
    for (const auto& colKv : rowKv.value().get_object()) {
      long col = 0;
      if (!colKv.value().is_object() || !parseIndex(colKv.key(), col)) continue;
      // Cells beyond the kit's limits are left out, so no ref past the grid is written.
      if (row >= kit::kMaxRows || col >= kit::kMaxColumns) continue;
      found.emplace_back(row, col, &colKv.value().get_object());
    }
  }
  // Sorting by (row, col) writes threads row by row and, within a row, by column.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  // The casts are in range because rows and columns were checked against kit::kMaxRows and
  // kit::kMaxColumns.
  for (const auto& [row, col, t] : found) f(static_cast<std::int32_t>(row), static_cast<std::int32_t>(col), *t);
}

// A missing or non-string field reads as the empty string.
std::string field(const json::object& o, std::string_view key) { return std::string(kit::stringField(o, key).value_or("")); }

/// An id as packages want it: braced GUID; anything else gets a new one.
std::string guidOr(std::string id) {
  // A kept id is 38 characters with braces at both ends, the length of a braced GUID; anything
  // else, including an empty id, gets a fresh id from kit::newCommentId on each save.
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') return id;
  return kit::newCommentId();
}

// Writes one threadedComment element; `parent` is null for a thread's first comment and points at
// its id for replies.
void appendComment(std::string& out, const std::string& ref, const json::object& c, const std::string& id, const std::string* parent,
                   bool done) {
  out += "<threadedComment ref=\"" + ref + "\"";
  // The dT attribute is left out when the comment has no time.
  if (const auto t = field(c, "time"); !t.empty()) out += " dT=\"" + escapedAttr(t) + "\"";
  // The personId is derived from the author name by personIdOf, the same function personsXml uses,
  // so each comment matches its person entry without a lookup table.
  out += " personId=\"" + personIdOf(field(c, "author")) + "\" id=\"" + escapedAttr(id) + "\"";
  if (parent) out += " parentId=\"" + escapedAttr(*parent) + "\"";
  if (done) out += " done=\"1\"";
  out += "><text xml:space=\"preserve\">" + escapedText(field(c, "text")) + "</text></threadedComment>";
}

}  // namespace

// A missing or unparsable persons part yields an empty map, and every author then reads as empty.
std::map<std::string, std::string> readPersons(ZipReader& zip, const std::string& path) {
  std::map<std::string, std::string> out;
  auto xml = zip.read(path);
  pugi::xml_document doc;
  // The part is optional: failing to read or parse it is not an error.
  if (!xml || !loadXml(doc, *xml)) return out;
  for (auto p : children(doc.document_element(), "person")) out[attrText(p, "id")] = attrText(p, "displayName");
  return out;
}

// Threads are stored under string row and column keys, the shape eachThread reads back on export.
void readThreadedComments(ZipReader& zip, const std::string& path, const kit::Worksheet& sheet,
                          const std::map<std::string, std::string>& persons, json::object& threads) {
  auto xml = zip.read(path);
  pugi::xml_document doc;
  if (!xml || !loadXml(doc, *xml)) return;
  for (auto c : children(doc.document_element(), "threadedComment")) {
    std::int32_t row = 0, col = 0;
    if (!parseCellRef(attrText(c, "ref"), row, col)) continue;
    // Comments on a merged cell other than its top-left are dropped, as only the top-left cell of
    // a merge holds content.
    if (const auto* m = sheet.mergeAt(row, col); m && (m->startRow != row || m->startColumn != col)) continue;
    const auto person = persons.find(attrText(c, "personId"));
    json::object entry{{"id", attrText(c, "id")},
                       {"author", person != persons.end() ? person->second : std::string()},
                       {"time", attrText(c, "dT")},
                       {"text", std::string(child(c, "text").child_value())}};
    const std::string rowKey = std::to_string(row), key = std::to_string(col);
    const auto parent = attrText(c, "parentId");
    auto* heldRow = threads.if_contains(rowKey);
    auto* held = heldRow && heldRow->is_object() ? heldRow->get_object().if_contains(key) : nullptr;
    // An entry with a parentId, or any later comment on a cell that already holds a thread,
    // becomes a reply; replies therefore rely on their thread's first comment coming earlier in
    // the part.
    if (!parent.empty() || (held && held->is_object())) {
      // A reply joins its cell's thread; one with no thread there is dropped.
      if (!held || !held->is_object()) continue;
      auto& replies = held->get_object()["replies"];
      if (!replies.is_array()) replies = json::array{};
      replies.get_array().push_back(std::move(entry));
      continue;
    }
    // Both "1" and "true" count as resolved; any other value, or none, is false.
    entry["resolved"] = attrText(c, "done") == "1" || attrText(c, "done") == "true";
    entry["replies"] = json::array{};
    entry["row"] = row;
    entry["col"] = col;
    // Creates the row object on first use and replaces a non-object value under the same key.
    auto& byRow = threads[rowKey];
    if (!byRow.is_object()) byRow = json::object{};
    byRow.get_object()[key] = std::move(entry);
  }
}

// The same name always yields the same id, so persons written for one save line up with the
// comments of that save without storing ids.
std::string personIdOf(std::string_view name) {
  // FNV-1a, twice with different bases, shaped as a GUID.
  auto fnv = [&](std::uint64_t h) {
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    return h;
  };
  // The two hashes run over the same bytes; only their starting values differ.
  const std::uint64_t a = fnv(14695981039346656037ULL), b = fnv(0x84222325CBF29CE4ULL);
  char buf[40];
  // Lays the bits out as 8-4-4-4-12 hex digits: the top 32 and next 16 bits of the first hash, a
  // literal 4 before its low 12 bits, 0x8000 joined with 14 bits of the second hash, then its low
  // 48 bits. The 38 characters and the terminator fit the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-4%03X-%04X-%012llX}", static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                static_cast<unsigned>(a & 0xFFF), static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

// Each thread's first comment is written with its resolved flag, then its replies, all under the
// same ref.
std::string threadedCommentsXml(const json::object& threads) {
  std::string out{kDecl};
  out += "<ThreadedComments xmlns=\"" + std::string(kThreadedNs) + "\" xmlns:x=\"" + std::string(kMainNs) + "\">";
  eachThread(threads, [&](std::int32_t row, std::int32_t col, const json::object& t) {
    std::string ref;
    appendCellRef(ref, row, col);
    // The id is computed once so every reply's parentId names exactly the id written for its
    // thread.
    const std::string id = guidOr(field(t, "id"));
    appendComment(out, ref, t, id, nullptr, kit::truthy(t.if_contains("resolved")));
    if (const auto* replies = t.if_contains("replies"); replies && replies->is_array()) {
      for (const auto& r : replies->get_array()) {
        // Replies are never written as done, and each gets its own id through guidOr.
        if (r.is_object()) appendComment(out, ref, r.get_object(), guidOr(field(r.get_object(), "id")), &id, false);
      }
    }
  });
  return out + "</ThreadedComments>";
}

// The set removes duplicate names and orders them, so the persons part is the same for the same
// authors in any order.
std::string personsXml(const json::object& all) {
  std::set<std::string> names;
  // A comment without an author adds the empty string, which is written as a person like any other
  // name.
  auto add = [&](const json::object& c) { names.insert(field(c, "author")); };
  for (const auto& sheet : all) {
    if (!sheet.value().is_object()) continue;
    eachThread(sheet.value().get_object(), [&](std::int32_t, std::int32_t, const json::object& t) {
      add(t);
      if (const auto* replies = t.if_contains("replies"); replies && replies->is_array()) {
        for (const auto& r : replies->get_array()) {
          if (r.is_object()) add(r.get_object());
        }
      }
    });
  }
  // Returns an empty string when no sheet has a thread, so the caller can tell that no persons
  // part is needed.
  if (names.empty()) return {};
  std::string out{kDecl};
  out += "<personList xmlns=\"" + std::string(kThreadedNs) + "\" xmlns:x=\"" + std::string(kMainNs) + "\">";
  for (const auto& n : names) {
    out += "<person displayName=\"" + escapedAttr(n) + "\" id=\"" + personIdOf(n) + "\" userId=\"" + escapedAttr(n) +
           "\" providerId=\"None\"/>";
  }
  return out + "</personList>";
}

// The text is the fixed notice, then the thread's first comment, then each reply under its own
// heading, for readers that show only notes.
std::string legacyThreadText(const json::object& thread) {
  std::string out =
      "[Threaded comment]\n\nYour version of Excel allows you to read this threaded comment; however, any edits to it will get removed if "
      "the file is opened in a newer version of Excel. Learn more: https://go.microsoft.com/fwlink/?linkid=870924\n\nComment:\n    ";
  out += field(thread, "text");
  if (const auto* replies = thread.if_contains("replies"); replies && replies->is_array()) {
    for (const auto& r : replies->get_array()) {
      // Non-object replies are skipped rather than written as empty entries.
      if (r.is_object()) out += "\nReply:\n    " + field(r.get_object(), "text");
    }
  }
  return out;
}

}  // namespace telvo::excel::detail
