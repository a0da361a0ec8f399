/*
 * Reads workbook snapshots from JSON text or a DOM into a Workbook, and writes them back as text.
 * While parsing, SnapshotHandler builds a DOM of everything except the cells. Each sheet's
 * `cellData` object is diverted into a CellCollection, and the DOM keeps that collection's index
 * in its place. buildWorkbook and readSheetRecordWithin then read that DOM, fill each sheet from
 * its collection, charge each one against one workbook-wide cell budget, and resolve named styles
 * only after the whole text is seen. A DOM input is replayed through the same handler as parser
 * events, and the DOM forms of writing parse the writer's text back with parseExact.
 */
#include "kit/snapshot.hpp"

#include "kit/json_util.hpp"

#include "base/json_text.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace telvo::kit {

namespace {


/// A row or column key: digits only. Keys past the grid are reported, not read.
enum class Index : std::uint8_t { Ok, NotIndex, OutOfGrid };
// Whole-key match only. "12" with limit 100 gives Ok and n=12. "12a", "" and "-3" give NotIndex;
// the minus is checked by hand because from_chars would accept it. "100" with limit 100 gives
// OutOfGrid. `n` is written only on Ok.
Index parseIndex(std::string_view key, std::int32_t limit, std::int32_t& n) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (p != key.data() + key.size() || key.empty() || key[0] == '-') return Index::NotIndex;
  // A digit string too long for int64 still parses to its end but reports result_out_of_range, so
  // it counts as past the grid rather than as a non-index key.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && v >= limit)) return Index::OutOfGrid;
  if (ec != std::errc()) return Index::NotIndex;
  n = static_cast<std::int32_t>(v);
  return Index::Ok;
}

// For example, sheet "s1", what "row", key "5000000" gives the detail "sheet s1: row 5000000 past
// the grid".
Error outOfGrid(std::string_view sheet, std::string_view what, std::string_view key) {
  return makeError("out-of-grid", "", "sheet " + std::string(sheet) + ": " + std::string(what) + " " + std::string(key) + " past the grid");
}

// Bools read as 1 and 0; a missing, non-numeric or NaN value gives `fallback`. Others are clamped
// to [lo, hi] and then truncated toward zero, so 2.7 gives 2, -5 with lo 1 gives 1, and an
// infinity gives the bound.
std::int32_t intOr(const json::object& o, std::string_view key, std::int32_t fallback, std::int32_t lo = INT32_MIN,
                   std::int32_t hi = INT32_MAX) {
  const auto* v = o.if_contains(key);
  if (v && v->is_bool()) return v->get_bool() ? 1 : 0;
  auto n = asNumber(v);
  if (!n || std::isnan(*n)) return fallback;
  return static_cast<std::int32_t>(std::clamp(*n, static_cast<double>(lo), static_cast<double>(hi)));
}

// Non-finite numbers fall back as well, so a record never sets an infinite zoom, scroll or default
// size.
double numOr(const json::object& o, std::string_view key, double fallback) {
  auto n = numberField(o, key);
  return n && std::isfinite(*n) ? *n : fallback;
}

// Unlike numOr, there is no finiteness test here; anything that is not a number or a bool becomes
// kAbsent, which the writer then leaves out.
double optNum(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v && v->is_bool()) return v->get_bool() ? 1 : 0;
  auto n = asNumber(v);
  return n ? *n : kAbsent;
}


// Keys the sheet reader handles itself; every other key of a sheet record is kept in `extra` and
// written back by Fields. This list has the same order as SnapshotWriter::sheet.
constexpr std::string_view kSheetFields[] = {
    "id", "name", "tabColor", "hidden", "rowCount", "columnCount", "zoomRatio", "freeze", "scrollTop",
    "scrollLeft", "defaultColumnWidth", "defaultRowHeight", "mergeData", "cellData", "rowData", "columnData",
    "showGridlines", "rowHeader", "columnHeader", "rightToLeft", "defaultStyle"};

// Workbook keys handled by buildWorkbook; the rest go to Workbook::extra.
constexpr std::string_view kBookFields[] = {"id", "name", "appVersion", "locale", "styles", "sheetOrder", "sheets",
                                            "resources"};

template <std::size_t N>
bool known(const std::string_view (&fields)[N], std::string_view key) {
  for (auto f : fields) {
    if (f == key) return true;
  }
  return false;
}


Error tooManyCells() {
  // One error for the whole workbook, with no sheet named, because the budget is shared by all
  // sheets.
  return makeError("too-many-cells", "", "more than " + std::to_string(kMaxWorkbookCells) + " cells");
}

Error invalidSnapshot(std::string detail) { return makeError("invalid-snapshot", "", std::move(detail)); }

// --- reading ------------------------------------------------------------------
//
// The text is read in one pass by Boost.JSON's event parser. Everything but
// cell data becomes a small DOM, read by the record rules below; each
// `cellData` object goes straight into per-row cell vectors (a collection) and
// its place in the DOM holds the collection's index. A DOM snapshot is read by
// replaying it as the same events, so both forms follow one set of rules.

/// The cells of one `cellData` object, row by row in the order they came.
struct CellCollection {
  // Indexed by row number and grown on demand, so rows with no key stay as empty vectors.
  std::vector<std::vector<Cell>> rows;
  // Includes records that were not kept, so the budget check in readSheetRecordWithin sees the
  // full size.
  std::size_t count = 0;  ///< cell records counted against the workbook's budget
  std::optional<std::pair<std::string, std::string>> pastGrid;  ///< the first key past the grid (what, key)
  bool incomplete = false;  ///< cells were left out once the text passed the budget
  bool unordered = false;   ///< some row got a column not after the one before
  bool namedStyles = false; ///< some cells wait for their named style
};

/// The style of a cell that names a style, until the styles are known: the
/// index of the name in the reader's list, with this bit.
constexpr StyleId kNamedRef = 0x8000'0000u;

/// Number text read exactly: Boost.JSON 1.81's own conversion can be off by
/// one unit in the last place, and a snapshot must read back to the same bits.
double exactDouble(double parsed, std::string_view text) {
  // Falls back to the parser's value when from_chars fails or stops short. This happens on
  // replayed DOM numbers, which come with empty text.
  double x = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  return ec == std::errc() && p == text.data() + text.size() ? x : parsed;
}

// A basic_parser handler with two jobs: it rebuilds the document in a value_stack, and it reads
// cell records into typed Cells. `level_` tells which job an event belongs to.
class SnapshotHandler {
 public:
  // basic_parser requires these limits from its handler; they are the DOM's own maxima.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  /// What the text holds: a workbook snapshot, one sheet record, or any JSON
  /// (then nothing is diverted and `book` may be null).
  enum class Root : std::uint8_t { Workbook, SheetRecord, Plain };

  // The value_stack must be reset before anything is pushed onto it.
  SnapshotHandler(Root root, Workbook* book) : root_(root), book_(book) { doc_.reset(); }

  /// The document with each `cellData` object replaced by its collection's index.
  json::value takeDocument() { return doc_.release(); }
  std::vector<CellCollection>& collections() { return collections_; }
  /// Style ids of the named styles cells referred to, looked up now.
  std::vector<StyleId> resolveStyleNames(const StyleTable& styles) const {
    // Entry i resolves the i-th name recorded by styleNameIndex, so a cell's `style & ~kNamedRef`
    // indexes this vector directly.
    std::vector<StyleId> ids;
    ids.reserve(styleNames_.size());
    for (const auto& name : styleNames_) ids.push_back(styles.findNamed(name));
    return ids;
  }

  // Document boundaries and comments need no handling; comments are ignored.
  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  // Events are routed in a fixed order: a value inside cells, then a non-object cellData being
  // skipped, then the object that opens a cellData. Only after those is it treated as an ordinary
  // document object.
  bool on_object_begin(json::error_code&) {
    if (inCells()) return cellBegin(true);
    if (docSkip_) return ++docSkip_, true;
    if (pendingCells_) {
      pendingCells_ = false;
      // The collection is opened here, but nothing is pushed into the document until its index is
      // pushed when the object closes.
      coll_ = &collections_.emplace_back();
      collIndex_ = static_cast<std::int64_t>(collections_.size() - 1);
      level_ = 1;
      want_ = Want::Key;
      // Reset per collection so the reserve hint of one sheet does not carry into the next.
      lastRowSize_ = 0;
      return true;
    }
    ++depth_;
    // The object right after the top-level "sheets" key is the sheets map; its members, the sheet
    // records, are at depth sheetsDepth_ + 1.
    if (pendingSheets_) sheetsDepth_ = depth_;
    pendingSheets_ = false;
    return true;
  }
  // value_stack builds the object from the n key/value pairs pushed since it opened.
  bool on_object_end(std::size_t n, json::error_code&) {
    if (inCells()) return cellEnd(true, n);
    if (docSkip_) return docEndSkip(), true;
    // The map's own depth is checked before the decrement, so leaving the sheets map clears the
    // marker.
    if (depth_ == sheetsDepth_) sheetsDepth_ = 0;
    --depth_;
    doc_.push_object(n);
    return true;
  }
  // A "sheets" that is an array is not a sheet map. An array given as cellData opens a skip that
  // is later replaced by null.
  bool on_array_begin(json::error_code&) {
    if (inCells()) return cellBegin(false);
    if (docSkip_ || pendingCells_) {
      pendingCells_ = false;
      ++docSkip_;  // a `cellData` that is not an object reads as none
      return true;
    }
    pendingSheets_ = false;
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    if (inCells()) return cellEnd(false, n);
    if (docSkip_) return docEndSkip(), true;
    --depth_;
    doc_.push_array(n);
    return true;
  }

  // Parts of a key go to the document as chars, and are also gathered in key_ so on_key can
  // compare the whole key.
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (inCells()) {
      if (capture_) return cap_.push_chars(s), true;
      if (!skip_) key_.append(s.data(), s.size());
      return true;
    }
    if (docSkip_) return true;
    doc_.push_chars(s);
    key_.append(s.data(), s.size());
    return true;
  }
  // value_stack joins the chars pushed by on_key_part with this final piece, so only `s` is pushed
  // here. `key` is the whole key, for the matching below.
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    std::string_view key(s.data(), s.size());
    if (!key_.empty()) {
      key_.append(key);
      key = key_;
    }
    if (inCells()) {
      cellKey(s, key);
    } else if (!docSkip_) {
      doc_.push_key(s);
      // Only the top-level "sheets" key of a workbook arms the sheets map.
      pendingSheets_ = root_ == Root::Workbook && depth_ == 1 && key == "sheets";
      // Record level means the keys directly inside a sheet record: the root object when one
      // record is read, or each entry of the sheets map.
      const bool recordLevel = (root_ == Root::SheetRecord && depth_ == 1) || (sheetsDepth_ && depth_ == sheetsDepth_ + 1);
      // Plain documents never divert cells, so parseExact returns the document unchanged.
      pendingCells_ = root_ != Root::Plain && recordLevel && key == "cellData";
    }
    key_.clear();
    return true;
  }

  // Parts of a string that is the value of cellData are dropped; on_string then stores null in its
  // place through docScalar.
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (inCells()) {
      if (capture_) return cap_.push_chars(s), true;
      if (!skip_) text_.append(s.data(), s.size());
      return true;
    }
    if (!docSkip_ && !pendingCells_) doc_.push_chars(s);
    return true;
  }
  // Inside cells the whole text is joined in text_ before use, because Scalar only views it.
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (inCells()) {
      if (capture_) return cap_.push_string(s), true;
      std::string_view text(s.data(), s.size());
      if (!text_.empty()) {
        text_.append(text);
        text = text_;
      }
      Scalar v{Scalar::String};
      v.s = text;
      cellScalar(v);
      text_.clear();
      return true;
    }
    if (docScalar()) doc_.push_string(s);
    return true;
  }
  // Only on_double uses the gathered text; the integer events clear it.
  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  // The exact integer is kept next to its double so the document gets an int64 with no rounding.
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    number_.clear();
    Scalar v{Scalar::Number};
    v.n = static_cast<double>(i);
    v.i = i;
    v.isInt = true;
    return scalar(v);
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number_.clear();
    Scalar v{Scalar::Number};
    v.n = static_cast<double>(u);
    v.u = u;
    v.isUint = true;
    return scalar(v);
  }
  // The full number text is needed so exactDouble reads the same digits that were written.
  bool on_double(double d, json::string_view s, json::error_code&) {
    std::string_view text(s.data(), s.size());
    if (!number_.empty()) {
      number_.append(text);
      text = number_;
    }
    Scalar v{Scalar::Number};
    v.n = exactDouble(d, text);
    number_.clear();
    return scalar(v);
  }
  bool on_bool(bool b, json::error_code&) {
    Scalar v{Scalar::Bool};
    v.b = b;
    return scalar(v);
  }
  bool on_null(json::error_code&) { return scalar(Scalar{Scalar::Null}); }

 private:
  // `s` views the parser's buffer or text_ and is valid only during the callback, so cell text is
  // interned before it returns.
  struct Scalar {
    enum Kind : std::uint8_t { Null, Bool, Number, String };
    explicit Scalar(Kind k) : kind(k) {}
    Kind kind;
    bool b = false;
    bool isInt = false, isUint = false;
    double n = 0;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::string_view s;
  };
  // What the value after a key in cells will be read as: a row object, a cell record, a record
  // field, or something to skip. Key means no value is expected.
  enum class Want : std::uint8_t { Key, Skip, Row, Cell, Field };
  // Other covers unknown record fields; they are dropped.
  enum class Field : std::uint8_t { V, T, F, Si, Ar, P, S, Other };

  bool inCells() const { return level_ != 0; }

  // When the outermost container of a non-object cellData closes, null takes its place, so the key
  // already pushed has a value.
  void docEndSkip() {
    if (--docSkip_ == 0) doc_.push_null();
  }
  /// True when a scalar goes into the document as it is.
  bool docScalar() {
    if (docSkip_) return false;
    pendingSheets_ = false;
    if (pendingCells_) {
      pendingCells_ = false;
      doc_.push_null();
      return false;
    }
    return true;
  }

  bool scalar(const Scalar& v) {
    if (inCells()) {
      cellScalar(v);
      return true;
    }
    if (!docScalar()) return true;
    switch (v.kind) {
      case Scalar::Null: doc_.push_null(); break;
      case Scalar::Bool: doc_.push_bool(v.b); break;
      case Scalar::Number:
        if (v.isInt) {
          doc_.push_int64(v.i);
        } else if (v.isUint) {
          doc_.push_uint64(v.u);
        } else {
          doc_.push_double(v.n);
        }
        break;
      // String scalars never reach here: on_string handles them, because of their parts.
      case Scalar::String: break;  // strings come through on_string
    }
    return true;
  }

  // --- cell data ----------------------------------------------------------------

  void cellKey(json::string_view raw, std::string_view key) {
    if (capture_) {
      cap_.push_key(raw);
      return;
    }
    if (skip_) return;
    // At levels 1 and 2 keys are row or column indices. A bad key makes its value skipped, and the
    // first key past the grid is recorded so that reading that sheet fails later.
    std::int32_t n = 0;
    if (level_ == 1 || level_ == 2) {
      const bool row = level_ == 1;
      const auto got = parseIndex(key, row ? kMaxRows : kMaxColumns, n);
      if (got == Index::OutOfGrid && !coll_->pastGrid) coll_->pastGrid.emplace(row ? "row" : "column", std::string(key));
      want_ = got != Index::Ok ? Want::Skip : row ? Want::Row : Want::Cell;
      (row ? row_ : col_) = n;
      return;
    }
    // A field of a cell record.
    if (!keep_) {
      want_ = Want::Skip;
      return;
    }
    // A record that is not kept (past the grid or over budget) has each of its fields skipped.
    want_ = Want::Field;
    field_ = key == "v"    ? Field::V
             : key == "t"  ? Field::T
             : key == "f"  ? Field::F
             : key == "si" ? Field::Si
             : key == "ar" ? Field::Ar
             : key == "p"  ? Field::P
             : key == "s"  ? Field::S
                           : Field::Other;
  }

  // Inside a skip or a capture, nested containers only deepen the counter. Otherwise the pending
  // Want decides: a row object enters level 2, a cell object enters level 3, and `p`, or an object
  // `s`, is captured. Anything else is skipped.
  bool cellBegin(bool object) {
    if (skip_) return ++skip_, true;
    if (capture_) return ++capture_, true;
    const Want want = want_;
    want_ = Want::Key;
    if (want == Want::Row && object) {
      level_ = 2;
      if (keep()) {
        auto& rows = coll_->rows;
        // For example, row_ 7 with 3 rows held resizes to 8; rows 3 to 6 stay empty.
        if (static_cast<std::size_t>(row_) >= rows.size()) rows.resize(static_cast<std::size_t>(row_) + 1);
        // Reserving the size of the last row read is a guess that helps when rows are about the
        // same width.
        if (rows[row_].empty()) rows[row_].reserve(lastRowSize_);
      }
      return true;
    }
    if (want == Want::Cell && object) {
      level_ = 3;
      beginRecord();
      return true;
    }
    if (want == Want::Field) {
      // `p` is kept whatever its shape; `s` is captured only as an object (an inline style), since
      // a named style is a string.
      if (field_ == Field::P || (field_ == Field::S && object)) {
        // Captures are built in the scratch resource; endCapture copies them out.
        cap_.reset(json::storage_ptr(&mr_));
        capture_ = 1;
        return true;
      }
      // An array or object where a scalar belongs counts as a value that is not one.
      fieldScalar(Scalar{Scalar::Null}, field_, true);
    }
    skip_ = 1;
    return true;
  }

  // Closing a record finishes the cell, closing a row notes its size, and closing the cellData
  // object ends the collection.
  bool cellEnd(bool object, std::size_t n) {
    if (skip_) return --skip_, true;
    if (capture_) {
      if (object) {
        cap_.push_object(n);
      } else {
        cap_.push_array(n);
      }
      if (--capture_ == 0) endCapture();
      return true;
    }
    if (level_ == 3) {
      endRecord();
      level_ = 2;
    } else if (level_ == 2) {
      if (keep() && static_cast<std::size_t>(row_) < coll_->rows.size()) lastRowSize_ = coll_->rows[row_].size();
      level_ = 1;
    } else {
      level_ = 0;
      coll_ = nullptr;
      // The collection's index becomes cellData's value in the document; readSheetRecordWithin
      // finds it as an int64.
      doc_.push_int64(collIndex_);
    }
    return true;
  }

  void cellScalar(const Scalar& v) {
    if (skip_) return;
    if (capture_) {
      pushCaptured(v);
      return;
    }
    const Want want = want_;
    want_ = Want::Key;
    // A scalar where a row or cell object belongs, or after an unknown key, is ignored.
    if (want != Want::Field) return;  // a row or cell that is not an object, or an ignored key
    // A null `p` clears any earlier rich text; any other scalar is captured on its own as the rich
    // value.
    if (field_ == Field::P) {
      if (v.kind == Scalar::Null) {
        hasRich_ = false;
      } else {
        cap_.reset(json::storage_ptr(&mr_));
        pushCaptured(v);
        endCapture();
      }
      return;
    }
    fieldScalar(v, field_, false);
  }

  /// One field of the record; `container` for an array or object value.
  void fieldScalar(const Scalar& v, Field field, bool container) {
    // Each field first resets its part of the record, so a repeated key keeps its last value, and
    // a container (`container` true) leaves the empty form. For example, "v":[1] leaves kind None.
    Workbook& book = *book_;
    switch (field) {
      case Field::V:
        cell_.kind = ValueKind::None;
        if (container) break;
        if (v.kind == Scalar::String) {
          cell_.kind = ValueKind::Text;
          cell_.v.text = book.strings().intern(v.s);
        } else if (v.kind == Scalar::Bool) {
          cell_.kind = ValueKind::Bool;
          cell_.v.boolean = v.b;
        } else if (v.kind == Scalar::Number && std::isfinite(v.n)) {
          cell_.kind = ValueKind::Number;
          cell_.v.number = v.n;
        }
        break;
      case Field::T:
        // Only a number is passed on as the type; any other value passes nothing.
        cell_.type = detail::cellTypeFrom(!container && v.kind == Scalar::Number ? std::optional<double>(v.n) : std::nullopt);
        break;
      case Field::F:
      case Field::Si:
      case Field::Ar: {
        // An empty string, or anything that is not a string, stores 0, which means no formula,
        // shared id or array reference.
        const StrId id = !container && v.kind == Scalar::String && !v.s.empty() ? book.strings().intern(v.s) : 0;
        (field == Field::F ? formula_ : field == Field::Si ? sharedId_ : arrayRef_) = id;
        break;
      }
      case Field::S:
        style_ = 0;
        // A named style waits as kNamedRef plus the name's index: the first name seen is
        // 0x8000'0000, the next distinct one 0x8000'0001. It is resolved in fillCells once named
        // styles are known.
        if (!container && v.kind == Scalar::String) style_ = kNamedRef | styleNameIndex(v.s);
        break;
      case Field::P:
      case Field::Other: break;
    }
  }

  void pushCaptured(const Scalar& v) {
    switch (v.kind) {
      case Scalar::Null: cap_.push_null(); break;
      case Scalar::Bool: cap_.push_bool(v.b); break;
      case Scalar::Number:
        if (v.isInt) {
          cap_.push_int64(v.i);
        } else if (v.isUint) {
          cap_.push_uint64(v.u);
        } else {
          cap_.push_double(v.n);
        }
        break;
      case Scalar::String: cap_.push_string(json::string_view(v.s.data(), v.s.size())); break;
    }
  }

  // Copies the captured value out of the scratch resource before mr_ is released and reused. `v`
  // is cleared first so nothing still points into the freed memory.
  void endCapture() {
    json::value v = cap_.release();
    // The captured value lives in the scratch resource: pools get their own copy.
    if (field_ == Field::P) {
      rich_ = json::value(v, json::storage_ptr());
      hasRich_ = true;
    } else if (v.is_object()) {
      // Inline style objects are interned, so cells that share the same record can share one style
      // id.
      style_ = book_->styles().internInline(json::object(v.get_object(), json::storage_ptr()));
    }
    v = nullptr;
    mr_.release();
  }

  std::uint32_t styleNameIndex(std::string_view name) {
    auto it = styleNameIndex_.find(name);
    if (it != styleNameIndex_.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(styleNames_.size());
    // A deque keeps stored names in place as more are added, so the string_views kept in the map
    // stay valid.
    const auto& stored = styleNames_.emplace_back(name);
    styleNameIndex_.emplace(std::string_view(stored), index);
    return index;
  }

  // Once a collection is past the grid or over budget, no more rows are sized and no more cells
  // are stored for it.
  bool keep() const { return !coll_->pastGrid && !coll_->incomplete; }

  // Every record is counted, kept or not. cellsSeen_ spans every collection in the text, so the
  // budget applies to the whole workbook.
  void beginRecord() {
    ++coll_->count;
    if (++cellsSeen_ > kMaxWorkbookCells) coll_->incomplete = true;  // past the budget: only counted
    // Decided once per record, so a record is either stored in full or not at all.
    keep_ = keep();
    cell_ = Cell{};
    cell_.col = static_cast<std::uint32_t>(col_);
    formula_ = sharedId_ = arrayRef_ = 0;
    hasRich_ = false;
    rich_ = nullptr;
    style_ = 0;
  }

  // Content is interned and the style applied before the void test; a cell that is then void is
  // not stored.
  void endRecord() {
    if (!keep_) return;
    Workbook& book = *book_;
    CellContent content{formula_, sharedId_, 0, arrayRef_};
    if (hasRich_) content.rich = book.contents().addRich(std::move(rich_));
    cell_.content = book.contents().intern(content);
    detail::adoptErrorValue(book, cell_, content);
    cell_.style = style_;
    if (cell_.isVoid()) return;
    if (style_ & kNamedRef) coll_->namedStyles = true;
    auto& cells = coll_->rows[row_];
    // "Not after" includes equal columns: columns 3 then 3 mark the collection unordered, so
    // fillCells keeps only the last.
    if (!cells.empty() && cells.back().col >= cell_.col) coll_->unordered = true;
    cells.push_back(cell_);
  }

  Root root_;
  Workbook* book_;
  json::value_stack doc_;
  std::string key_, text_, number_;  // pieces of a key, string or number that came in parts
  int depth_ = 0;                    // open containers of the document
  int sheetsDepth_ = 0;              // depth inside the `sheets` map, 0 outside
  int docSkip_ = 0;                  // open containers of a `cellData` that is not an object
  // Whether the next value is the sheets map, or the cellData of a record.
  bool pendingSheets_ = false, pendingCells_ = false;

  std::vector<CellCollection> collections_;
  // Cell records seen across the whole text, compared with kMaxWorkbookCells.
  std::size_t cellsSeen_ = 0;
  std::deque<std::string> styleNames_;
  std::unordered_map<std::string_view, std::uint32_t> styleNameIndex_;

  // Inside one `cellData` object.
  CellCollection* coll_ = nullptr;
  // Index of the open collection, pushed into the document when it closes.
  std::int64_t collIndex_ = 0;
  int level_ = 0;    // 1 in cellData, 2 in a row, 3 in a cell record
  int skip_ = 0;     // open containers of a value being skipped
  int capture_ = 0;  // open containers of a value being captured
  Want want_ = Want::Key;
  Field field_ = Field::Other;
  std::int32_t row_ = 0, col_ = 0;
  std::size_t lastRowSize_ = 0;
  bool keep_ = false;
  Cell cell_;
  StrId formula_ = 0, sharedId_ = 0, arrayRef_ = 0;
  bool hasRich_ = false;
  json::value rich_;
  StyleId style_ = 0;
  // Inline buffer for the monotonic resource; larger captures spill to its upstream allocator
  // until release.
  unsigned char scratch_[4096];
  json::monotonic_resource mr_{scratch_, sizeof(scratch_)};
  // Holds the `p` or `s` value being captured; it is reset on the scratch resource for each
  // capture.
  json::value_stack cap_;
};

/// Feeds a DOM value to the handler as parser events.
void replay(SnapshotHandler& h, const json::value& v);

// Error codes are ignored, as the handler never sets them. Keys arrive whole, so the key-part path
// is not used.
void replayObject(SnapshotHandler& h, const json::object& o) {
  json::error_code ec;
  h.on_object_begin(ec);
  for (const auto& kv : o) {
    h.on_key(kv.key(), kv.key().size(), ec);
    replay(h, kv.value());
  }
  h.on_object_end(o.size(), ec);
}

// Numbers are replayed with empty text, so exactDouble keeps the DOM's double as it is.
void replay(SnapshotHandler& h, const json::value& v) {
  json::error_code ec;
  switch (v.kind()) {
    case json::kind::null: h.on_null(ec); break;
    case json::kind::bool_: h.on_bool(v.get_bool(), ec); break;
    case json::kind::int64: h.on_int64(v.get_int64(), {}, ec); break;
    case json::kind::uint64: h.on_uint64(v.get_uint64(), {}, ec); break;
    case json::kind::double_: h.on_double(v.get_double(), {}, ec); break;
    case json::kind::string: h.on_string(v.get_string(), v.get_string().size(), ec); break;
    case json::kind::array:
      h.on_array_begin(ec);
      for (const auto& e : v.get_array()) replay(h, e);
      h.on_array_end(v.get_array().size(), ec);
      break;
    case json::kind::object: replayObject(h, v.get_object()); break;
  }
}

/// Parses `text` into `h`; false with `error` set when it is not JSON.
bool parseInto(json::basic_parser<SnapshotHandler>& p, std::string_view text, std::string& error) {
  json::error_code ec;
  // With `more` false the parser needs one complete value. A count short of the text means
  // something follows that value, which is reported as extra_data.
  const auto n = p.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = json::error::extra_data;
  if (ec) error = ec.message();
  return !ec;
}

/// JSON text as a DOM, numbers read exactly.
json::value parseExact(std::string_view text) {
  // The Plain root diverts nothing and never reaches cell code, so the handler gets no workbook.
  json::basic_parser<SnapshotHandler> p(json::parse_options{}, SnapshotHandler::Root::Plain, nullptr);
  std::string error;
  // The writer's own text should always parse, so a failure here throws instead of returning an
  // Expected.
  if (!parseInto(p, text, error)) throw std::runtime_error("snapshot writer made JSON it cannot read: " + error);
  return p.handler().takeDocument();
}

/// The cells of a collection, once the named styles are known.
struct CellSource {
  std::vector<CellCollection>& collections;
  std::vector<StyleId> namedStyles;
};

// Rows are changed only when their collection has named styles or unordered columns. Named
// references take their resolved ids, and cells that are then void are dropped.
void fillCells(Worksheet& sheet, CellCollection& coll, const std::vector<StyleId>& namedStyles) {
  for (auto& cells : coll.rows) {
    if (coll.namedStyles) {
      for (auto& c : cells) {
        if (c.style & kNamedRef) c.style = namedStyles[c.style & ~kNamedRef];
      }
      std::erase_if(cells, [](const Cell& c) { return c.isVoid(); });
    }
    if (coll.unordered) {
      const auto byCol = [](const Cell& a, const Cell& b) { return a.col < b.col; };
      // A row that is already strictly increasing is left as it is, so one unordered row does not
      // sort the whole sheet.
      if (std::adjacent_find(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.col >= b.col; }) ==
          cells.end()) {
        continue;
      }
      // Other writers may give columns in any order; of repeats the last wins.
      std::stable_sort(cells.begin(), cells.end(), byCol);
      std::vector<Cell> unique;
      unique.reserve(cells.size());
      for (const auto& c : cells) {
        if (!unique.empty() && unique.back().col == c.col) {
          unique.back() = c;
        } else {
          unique.push_back(c);
        }
      }
      cells = std::move(unique);
    }
  }
  // The rows are moved into the sheet, so each collection can fill only one sheet.
  sheet.assignCells(std::move(coll.rows));
}

/// One sheet record; `budget` is what is left of the workbook's cells.
Expected<std::unique_ptr<Worksheet>> readSheetRecordWithin(const json::object& o, std::size_t& budget, CellSource* source) {
  // Missing or unreadable fields take defaults: 1000 rows and 20 columns (each clamped to at least
  // 1 and the grid), zoom 1, column width 88, row height 24.
  SheetConfig cfg;
  if (auto id = stringField(o, "id")) cfg.id = *id;
  if (auto name = stringField(o, "name")) cfg.name = *name;
  if (auto tab = stringField(o, "tabColor")) cfg.tabColor = *tab;
  cfg.hidden = intOr(o, "hidden", 0);
  cfg.rowCount = intOr(o, "rowCount", 1000, 1, kMaxRows);
  cfg.columnCount = intOr(o, "columnCount", 20, 1, kMaxColumns);
  cfg.zoomRatio = numOr(o, "zoomRatio", 1);
  if (const auto* f = o.if_contains("freeze"); f && f->is_object()) {
    const auto& fo = f->get_object();
    // Splits are clamped into the grid; startRow and startColumn default to -1.
    cfg.freeze = Freeze{intOr(fo, "xSplit", 0, 0, kMaxColumns - 1), intOr(fo, "ySplit", 0, 0, kMaxRows - 1),
                        intOr(fo, "startRow", -1, -1, kMaxRows - 1), intOr(fo, "startColumn", -1, -1, kMaxColumns - 1)};
  }
  cfg.scrollTop = numOr(o, "scrollTop", 0);
  cfg.scrollLeft = numOr(o, "scrollLeft", 0);
  cfg.defaultColumnWidth = numOr(o, "defaultColumnWidth", 88);
  cfg.defaultRowHeight = numOr(o, "defaultRowHeight", 24);
  cfg.showGridlines = intOr(o, "showGridlines", 1);
  if (const auto* h = o.if_contains("rowHeader"); h && h->is_object()) {
    cfg.rowHeaderWidth = numOr(h->get_object(), "width", 46);
    cfg.rowHeaderHidden = intOr(h->get_object(), "hidden", 0);
  }
  if (const auto* h = o.if_contains("columnHeader"); h && h->is_object()) {
    cfg.columnHeaderHeight = numOr(h->get_object(), "height", 20);
    cfg.columnHeaderHidden = intOr(h->get_object(), "hidden", 0);
  }
  cfg.rightToLeft = intOr(o, "rightToLeft", 0);
  if (const auto* ds = o.if_contains("defaultStyle"); ds && ds->is_object()) cfg.defaultStyle = ds->get_object();
  // Unknown fields are kept verbatim for the writer's Fields.
  for (const auto& kv : o) {
    if (!known(kSheetFields, kv.key())) cfg.extra[kv.key()] = kv.value();
  }

  auto sheet = std::make_unique<Worksheet>(std::move(cfg));
  if (const auto* md = o.if_contains("mergeData"); md && md->is_array()) {
    for (const auto& m : md->get_array()) {
      if (auto r = rangeFromJson(&m)) sheet->merges().push_back(*r);
    }
    // Ranges that parse but do not pass dropInvalidMerges are removed after the whole list is
    // read.
    dropInvalidMerges(sheet->merges());
  }
  if (const auto* rd = o.if_contains("rowData"); rd && rd->is_object()) {
    for (const auto& kv : rd->get_object()) {
      std::int32_t r = 0;
      // A row key past the grid fails the whole sheet; non-digit keys and values that are not
      // objects are skipped.
      const auto got = parseIndex(kv.key(), kMaxRows, r);
      if (got == Index::OutOfGrid) return outOfGrid(sheet->id(), "row", kv.key());
      if (got != Index::Ok || !kv.value().is_object()) continue;
      const auto& ro = kv.value().get_object();
      // Each missing field is kAbsent; a row with nothing set is not stored.
      RowInfo info{optNum(ro, "h"), optNum(ro, "ah"), optNum(ro, "ia"), optNum(ro, "hd"), optNum(ro, "fh")};
      if (!info.empty()) sheet->rowInfo().set(r, info);
    }
  }
  if (const auto* cd = o.if_contains("columnData"); cd && cd->is_object()) {
    for (const auto& kv : cd->get_object()) {
      std::int32_t c = 0;
      const auto got = parseIndex(kv.key(), kMaxColumns, c);
      if (got == Index::OutOfGrid) return outOfGrid(sheet->id(), "column", kv.key());
      if (got != Index::Ok || !kv.value().is_object()) continue;
      const auto& co = kv.value().get_object();
      ColumnInfo info{optNum(co, "w"), optNum(co, "hd")};
      if (!info.empty()) sheet->columnInfo().set(c, info);
    }
  }
  // The reader leaves the index of the cells' collection in place of cellData.
  if (const auto* cells = o.if_contains("cellData"); cells && cells->is_int64() && source) {
    auto& coll = source->collections.at(static_cast<std::size_t>(cells->get_int64()));
    // The first out-of-grid key of the collection fails the sheet.
    if (coll.pastGrid) return outOfGrid(sheet->id(), coll.pastGrid->first, coll.pastGrid->second);
    // Counted records include ones not stored. For example, with a budget of 100, a count of 150
    // fails, while 40 leaves 60 for later sheets.
    if (coll.incomplete || coll.count > budget) return tooManyCells();
    budget -= coll.count;
    fillCells(*sheet, coll, source->namedStyles);
  }
  return sheet;
}


/// The workbook from a parsed snapshot (cell data already in `h`'s collections).
Expected<std::unique_ptr<Workbook>> buildWorkbook(std::unique_ptr<Workbook> book, SnapshotHandler& h) {
  // cellData values in this document are collection indices, not cells.
  const json::value doc = h.takeDocument();
  if (!doc.is_object()) return invalidSnapshot("not an object");
  const auto& s = doc.get_object();
  if (auto id = stringField(s, "id")) book->setId(std::string(*id));
  if (auto name = stringField(s, "name")) book->setName(std::string(*name));
  if (auto v = stringField(s, "appVersion")) book->appVersion = *v;
  if (auto v = stringField(s, "locale")) book->locale = *v;
  // Unknown workbook fields are kept verbatim for the writer.
  for (const auto& kv : s) {
    if (!known(kBookFields, kv.key())) book->extra[kv.key()] = kv.value();
  }
  // Named styles are added before any sheet is read, so resolveStyleNames can find every one.
  if (const auto* styles = s.if_contains("styles"); styles && styles->is_object()) {
    for (const auto& kv : styles->get_object()) {
      if (kv.value().is_object()) book->styles().addNamed(kv.key(), kv.value().get_object());
    }
  }
  if (const auto* res = s.if_contains("resources"); res && res->is_array()) book->sideRecords().read(res->get_array());

  const json::object* sheets = nullptr;
  if (const auto* sv = s.if_contains("sheets"); sv && sv->is_object()) sheets = &sv->get_object();
  std::vector<std::string> order;
  std::unordered_set<std::string> seen;
  // Ids are kept when they are strings, name a sheet in the map, and appear for the first time.
  // For example, ["b","x","b"] with sheets {a, b} gives ["b"]; the loop below then appends "a".
  if (const auto* so = s.if_contains("sheetOrder"); so && so->is_array()) {
    for (const auto& id : so->get_array()) {
      if (id.is_string() && sheets && sheets->contains(id.get_string()) && seen.insert(std::string(id.get_string())).second) {
        order.emplace_back(id.get_string());
      }
    }
  }
  if (sheets) {
    // Sheets missing from the order keep their place after the ordered ones.
    for (const auto& kv : *sheets) {
      if (seen.insert(std::string(kv.key())).second) order.emplace_back(kv.key());
    }
  }
  // Named styles may come after the sheets in the text: cells look them up now.
  CellSource source{h.collections(), h.resolveStyleNames(book->styles())};
  std::size_t budget = kMaxWorkbookCells;
  for (const auto& id : order) {
    // `sheets` is set whenever `order` holds an id, since ids come only from that map.
    const auto& rec = sheets->at(id);
    // A sheet entry that is not an object fails the whole read.
    if (!rec.is_object()) return invalidSnapshot("sheet " + id + " is not an object");
    auto sheet = readSheetRecordWithin(rec.get_object(), budget, &source);
    if (!sheet) return sheet.error();
    // The record's own "id" field gives way to the map key.
    sheet.value()->config().id = id;  // the map key is the sheet's identity
    book->insertSheet(std::move(sheet).value(), book->sheetCount());
  }
  return book;
}

}  // namespace

// The record's own cellData, at depth 1, is diverted. Named styles resolve against the book's
// existing styles, and the record gets a full budget of its own. The sheet is returned, not
// inserted.
Expected<std::unique_ptr<Worksheet>> readSheetRecord(Workbook& book, const json::object& o) {
  SnapshotHandler h(SnapshotHandler::Root::SheetRecord, &book);
  replayObject(h, o);
  const json::value record = h.takeDocument();
  CellSource source{h.collections(), h.resolveStyleNames(book.styles())};
  std::size_t budget = kMaxWorkbookCells;
  return readSheetRecordWithin(record.get_object(), budget, &source);
}

// The DOM is replayed as events, so DOM and text input follow the same rules.
Expected<std::unique_ptr<Workbook>> readSnapshot(const json::object& s) {
  auto book = std::make_unique<Workbook>();
  SnapshotHandler h(SnapshotHandler::Root::Workbook, book.get());
  replayObject(h, s);
  return buildWorkbook(std::move(book), h);
}

Expected<std::unique_ptr<Workbook>> readSnapshotText(std::string_view text) { return readSnapshotText(text, Progress()); }

// Without progress the text is parsed in one call; with it, it is fed in 4 MiB slices, and
// progress is asked before each one.
Expected<std::unique_ptr<Workbook>> readSnapshotText(std::string_view text, const Progress& progress) {
  auto book = std::make_unique<Workbook>();
  json::basic_parser<SnapshotHandler> p(json::parse_options{}, SnapshotHandler::Root::Workbook, book.get());
  std::string error;
  if (!progress) {
    if (!parseInto(p, text, error)) return invalidSnapshot(error);
    return buildWorkbook(std::move(book), p.handler());
  }
  // Fed in slices so that progress can be told and a stop honoured.
  constexpr std::size_t kSlice = 4 << 20;
  // For example, a 10 MiB text is fed from 0, 4 and 8 MiB, and progress is told 0, 0.4 and 0.8. A
  // false reply cancels the read.
  for (std::size_t at = 0; at < text.size(); at += kSlice) {
    if (!progress(static_cast<double>(at) / static_cast<double>(text.size()))) return makeError("cancelled", "", "cancelled");
    const auto slice = text.substr(at, kSlice);
    const bool last = at + slice.size() >= text.size();
    json::error_code ec;
    // Every slice but the last is marked as having more to come, so a value that breaks across
    // slices is not reported as incomplete.
    const auto n = p.write_some(!last, slice.data(), slice.size(), ec);
    if (!ec && n < slice.size()) ec = json::error::extra_data;
    if (ec) return invalidSnapshot(ec.message());
  }
  // An empty text never enters the loop, so it is parsed once here to report the parser's error.
  if (text.empty() && !parseInto(p, text, error)) return invalidSnapshot(error);
  return buildWorkbook(std::move(book), p.handler());
}

// --- writing ------------------------------------------------------------------
//
// The text is written straight from the model, spelled as Boost.JSON
// serialises the same DOM: keys in record order, integral numbers within
// ±2^53 as integers, other numbers as the shortest round-trip digits in
// Boost's "1.5E-1" form, non-finite numbers as null.

namespace {

// Builds the snapshot text in out_ directly, rather than through a DOM. Each instance is used for
// one record, since out_ is moved out when done.
class SnapshotWriter {
 public:
  explicit SnapshotWriter(const Workbook& book) : book_(book) {}

  // For example, 100,000 cells reserve 4,004,096 bytes.
  std::string workbook() {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < book_.sheetCount(); ++i) cells += book_.sheetAt(i).cellCount();
    // Untouched reserved pages cost no memory: reserve past the usual ~25 bytes a cell.
    out_.reserve(4096 + cells * 40);
    // The workbook's extras can replace any known field below and are written after it; see
    // Fields.
    Fields f(*this, book_.extra);
    f.add("id", [&] { string(book_.id()); });
    f.add("name", [&] { string(book_.name()); });
    f.add("appVersion", [&] { string(book_.appVersion); });
    f.add("locale", [&] { string(book_.locale); });
    // Named styles are keyed by name with their record as JSON, matching what buildWorkbook reads
    // back.
    f.add("styles", [&] {
      out_ += '{';
      const char* sep = "";
      for (StyleId id : book_.styles().namedStyles()) {
        out_ += sep;
        sep = ",";
        key(book_.styles().name(id));
        out_ += jsonText(book_.styles().record(id));
      }
      out_ += '}';
    });
    f.add("sheetOrder", [&] {
      out_ += '[';
      for (std::size_t i = 0; i < book_.sheetCount(); ++i) {
        if (i) out_ += ',';
        string(book_.sheetAt(i).id());
      }
      out_ += ']';
    });
    f.add("sheets", [&] {
      out_ += '{';
      for (std::size_t i = 0; i < book_.sheetCount(); ++i) {
        if (i) out_ += ',';
        key(book_.sheetAt(i).id());
        sheet(book_.sheetAt(i));
      }
      out_ += '}';
    });
    // The side records give their resource list in the order SideRecords::write keeps.
    f.add("resources", [&] { array(book_.sideRecords().write()); });
    f.finish();
    return std::move(out_);
  }

  std::string sheetRecord(const Worksheet& s) {
    out_.reserve(1024 + s.cellCount() * 24);
    sheet(s);
    return std::move(out_);
  }

 private:
  /// The fields of one record: known fields in their order, a field of
  /// `extra` with the same key taking the known one's place (as assigning
  /// into the DOM does), then the rest of `extra`.
  class Fields {
   public:
    // The constructor opens the object and finish closes it, so every add must come between the
    // two.
    Fields(SnapshotWriter& w, const json::object& extra) : w_(w), extra_(extra) { w_.out_ += '{'; }
    template <typename F>
    void add(std::string_view name, F&& write) {
      if (!first_) w_.out_ += ',';
      first_ = false;
      w_.key(name);
      if (!extra_.empty()) {
        if (const auto* v = extra_.if_contains(name)) {
          w_.out_ += jsonText(*v);
          // The names are views of the literals passed to add, which outlive this object.
          replaced_.push_back(name);
          return;
        }
      }
      write();
    }
    // Remaining extras follow in their own order. For example, extra {locale:"x", foo:1} puts "x"
    // at locale's place and foo last.
    void finish() {
      for (const auto& kv : extra_) {
        if (std::find(replaced_.begin(), replaced_.end(), kv.key()) != replaced_.end()) continue;
        if (!first_) w_.out_ += ',';
        first_ = false;
        w_.key(kv.key());
        w_.out_ += jsonText(kv.value());
      }
      w_.out_ += '}';
    }

   private:
    SnapshotWriter& w_;
    const json::object& extra_;
    std::vector<std::string_view> replaced_;
    bool first_ = true;
  };

  void string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto ch = static_cast<unsigned char>(s[i]);
      if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
      out_.append(s.data() + run, i - run);
      run = i + 1;
      switch (ch) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default:
          out_ += "\\u00";
          out_ += hex[ch >> 4];
          out_ += hex[ch & 15];
      }
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
  }

  void key(std::string_view k) {
    string(k);
    out_ += ':';
  }

  // 24 bytes hold any int64 with its sign.
  void integer(std::int64_t n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof(buf), n);
    out_.append(buf, r.ptr);
  }

  /// An index key: digits need no escaping.
  void indexKey(std::int64_t n) {
    // The digits are written between quotes so the index is a JSON key; digits need no escaping.
    out_ += '"';
    integer(n);
    out_ += "\":";
  }

  // Non-finite values become null, and integral values below 2^53 in magnitude become integers
  // (3.0 gives "3"). -0 and other values take the scientific path: 0.15 is "1.5e-01" from to_chars
  // and is written "1.5E-1"; 1e20 is written "1E20".
  void number(double x) {
    if (!std::isfinite(x)) {
      out_ += "null";
      return;
    }
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0 && std::signbit(x))) {
      integer(static_cast<std::int64_t>(x));
      return;
    }
    // "1.18e+00" becomes "1.18E0": Boost's spelling of the same shortest digits.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific);
    const char* e = std::find(buf, r.ptr, 'e');
    out_.append(buf, static_cast<std::size_t>(e - buf));
    out_ += 'E';
    const char* p = e + 1;  // the exponent: sign, then at least two digits
    if (*p == '-') out_ += '-';
    if (*p == '-' || *p == '+') ++p;
    while (p + 1 < r.ptr && *p == '0') ++p;
    // Leading zeros of the exponent are dropped, but its last digit stays, so "e+00" ends as "E0".
    out_.append(p, static_cast<std::size_t>(r.ptr - p));
  }

  void array(const json::array& a) {
    out_ += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      // Each element is written by jsonText, so side-record text follows that serialiser's
      // spelling.
      out_ += jsonText(a[i]);
    }
    out_ += ']';
  }

  /// Inline style records are shared by many cells: each is serialised once.
  const std::string& styleText(StyleId id) {
    // The cache is indexed by StyleId and grows to id + 1 on first use.
    if (id >= styleTexts_.size()) styleTexts_.resize(static_cast<std::size_t>(id) + 1);
    auto& text = styleTexts_[id];
    if (!text) text = jsonText(book_.styles().record(id));
    return *text;
  }

  // Fields come in the order v, t, f, si, ar, p, s, each only when set. An empty cell is written
  // as {}.
  void cell(const Cell& c) {
    out_ += '{';
    bool first = true;
    const auto field = [&](std::string_view k) {
      if (!first) out_ += ',';
      first = false;
      out_ += '"';
      out_ += k;
      out_ += "\":";
    };
    switch (c.kind) {
      case ValueKind::None: break;
      case ValueKind::Number: field("v"); number(c.v.number); break;
      case ValueKind::Text: field("v"); string(book_.text(c.v.text)); break;
      case ValueKind::Bool: field("v"); out_ += c.v.boolean ? "true" : "false"; break;
      // An error value is written as its text in "v".
      case ValueKind::Error: field("v"); string(errorText(c.v.error)); break;
    }
    // A type of 0 is left out, as is a content id of 0.
    if (c.type != 0) {
      field("t");
      integer(c.type);
    }
    if (c.content != 0) {
      const auto& content = book_.contents().get(c.content);
      if (content.formula) {
        field("f");
        string(book_.text(content.formula));
      }
      if (content.sharedId) {
        field("si");
        string(book_.text(content.sharedId));
      }
      if (content.arrayRef) {
        field("ar");
        string(book_.text(content.arrayRef));
      }
      if (content.rich) {
        field("p");
        out_ += jsonText(book_.contents().rich(content.rich));
      }
    }
    // A named style is written as its name, which the reader resolves against the named styles; an
    // inline style is written as its record.
    if (c.style != 0) {
      field("s");
      if (book_.styles().isNamed(c.style)) {
        string(book_.styles().name(c.style));
      } else {
        out_ += styleText(c.style);
      }
    }
    out_ += '}';
  }

  // Absent values are left out; `sep` carries the comma state across calls for one object.
  void optional(const char*& sep, std::string_view name, double x) {
    if (!present(x)) return;
    out_ += sep;
    sep = ",";
    key(name);
    number(x);
  }

  // The fields follow kSheetFields' order, with the sheet's extras placed or appended by Fields.
  void sheet(const Worksheet& s) {
    const auto& c = s.config();
    Fields f(*this, c.extra);
    f.add("id", [&] { string(c.id); });
    f.add("name", [&] { string(c.name); });
    f.add("tabColor", [&] { string(c.tabColor); });
    f.add("hidden", [&] { integer(c.hidden); });
    f.add("rowCount", [&] { integer(c.rowCount); });
    f.add("columnCount", [&] { integer(c.columnCount); });
    f.add("zoomRatio", [&] { number(c.zoomRatio); });
    f.add("freeze", [&] {
      out_ += "{\"xSplit\":";
      integer(c.freeze.xSplit);
      out_ += ",\"ySplit\":";
      integer(c.freeze.ySplit);
      out_ += ",\"startRow\":";
      integer(c.freeze.startRow);
      out_ += ",\"startColumn\":";
      integer(c.freeze.startColumn);
      out_ += '}';
    });
    f.add("scrollTop", [&] { number(c.scrollTop); });
    f.add("scrollLeft", [&] { number(c.scrollLeft); });
    f.add("defaultColumnWidth", [&] { number(c.defaultColumnWidth); });
    f.add("defaultRowHeight", [&] { number(c.defaultRowHeight); });
    f.add("mergeData", [&] {
      out_ += '[';
      const char* sep = "";
      for (const auto& m : s.merges()) {
        out_ += sep;
        sep = ",";
        out_ += "{\"startRow\":";
        integer(m.startRow);
        out_ += ",\"startColumn\":";
        integer(m.startColumn);
        out_ += ",\"endRow\":";
        integer(m.endRow);
        out_ += ",\"endColumn\":";
        integer(m.endColumn);
        out_ += '}';
      }
      out_ += ']';
    });
    // Rows ascend, and rows with no cells are left out; cells keep their stored column order.
    f.add("cellData", [&] {
      out_ += '{';
      const char* rowSep = "";
      for (std::int32_t r = 0; r < s.rowSpan(); ++r) {
        const auto& cells = s.rowCells(r);
        if (cells.empty()) continue;
        out_ += rowSep;
        rowSep = ",";
        indexKey(r);
        out_ += '{';
        const char* sep = "";
        for (const auto& cell : cells) {
          out_ += sep;
          sep = ",";
          indexKey(cell.col);
          this->cell(cell);
        }
        out_ += '}';
      }
      out_ += '}';
    });
    f.add("rowData", [&] {
      out_ += '{';
      const char* rowSep = "";
      for (const auto& [r, info] : s.rowInfo().entries()) {
        out_ += rowSep;
        rowSep = ",";
        indexKey(r);
        out_ += '{';
        const char* sep = "";
        optional(sep, "h", info.h);
        optional(sep, "ah", info.ah);
        optional(sep, "ia", info.ia);
        optional(sep, "hd", info.hd);
        optional(sep, "fh", info.fh);
        out_ += '}';
      }
      out_ += '}';
    });
    f.add("columnData", [&] {
      out_ += '{';
      const char* colSep = "";
      for (const auto& [col, info] : s.columnInfo().entries()) {
        out_ += colSep;
        colSep = ",";
        indexKey(col);
        out_ += '{';
        const char* sep = "";
        optional(sep, "w", info.w);
        optional(sep, "hd", info.hd);
        out_ += '}';
      }
      out_ += '}';
    });
    f.add("showGridlines", [&] { integer(c.showGridlines); });
    f.add("rowHeader", [&] {
      out_ += "{\"width\":";
      number(c.rowHeaderWidth);
      out_ += ",\"hidden\":";
      integer(c.rowHeaderHidden);
      out_ += '}';
    });
    f.add("columnHeader", [&] {
      out_ += "{\"height\":";
      number(c.columnHeaderHeight);
      out_ += ",\"hidden\":";
      integer(c.columnHeaderHidden);
      out_ += '}';
    });
    f.add("rightToLeft", [&] { integer(c.rightToLeft); });
    // defaultStyle is written only when the sheet has one, unless an extra of that name is
    // appended by finish.
    if (c.defaultStyle) f.add("defaultStyle", [&] { out_ += jsonText(*c.defaultStyle); });
    f.finish();
  }

  const Workbook& book_;
  std::string out_;
  std::vector<std::optional<std::string>> styleTexts_;
};

}  // namespace

std::string writeSnapshotText(const Workbook& book) { return SnapshotWriter(book).workbook(); }

// The text is parsed back with exact number reading, so the DOM holds the same bits the text
// spells.
json::object writeSnapshot(const Workbook& book) { return parseExact(writeSnapshotText(book)).as_object(); }

json::object writeSheetRecord(const Workbook& book, const Worksheet& sheet) {
  // A one-record writer: only this sheet is written, and its named styles stay names.
  return parseExact(SnapshotWriter(book).sheetRecord(sheet)).as_object();
}

}  // namespace telvo::kit
