// Rows and cells of a worksheet part, built directly in the kit's storage
// (this is the hot path of the import).

#include "excel/formula_text.hpp"
#include "kit/formula/legacy.hpp"
#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"
#include "excel/import_detail.hpp"
#include "excel/limits.hpp"

#include <charconv>
#include <cmath>

namespace telvo::excel::detail {

void SheetReader::readRow(XmlScanner& sc) {
  std::int32_t row = nextRow_;
  std::string_view name, raw;
  AttrIter it(sc.attrs());
  std::optional<double> ht;
  bool hidden = false;
  while (it.next(name, raw)) {
    if (name == "r") {
      long long r = 0;
      auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), r);
      if (ec == std::errc() && r >= 1 && r <= kit::kMaxRows) row = static_cast<std::int32_t>(r - 1);
      else throw XmlError("bad row number");
    } else if (name == "ht") {
      ht = parseNumber(raw);
    } else if (name == "hidden") {
      hidden = raw == "1" || raw == "true";
    }
  }
  if (ht && *ht >= 0 && *ht < 10000) sheet_.rowInfo().at(row).h = std::round(*ht * 4 / 3);
  if (hidden) sheet_.rowInfo().at(row).hd = 1;
  if (ht || hidden) maxRow_ = std::max(maxRow_, row);
  if (row >= kit::kMaxRows) throw XmlError("row past the last row of the grid");
  nextRow_ = row + 1;
  nextCol_ = 0;
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated row");
    if (t == XmlToken::End) return;
    if (t == XmlToken::Start) {
      if (localName(sc.name()) == "c") readCell(sc, row);
      else sc.skipElement();
    }
  }
}

void SheetReader::readCell(XmlScanner& sc, std::int32_t row) {
  CellRead c;
  c.row = row;
  c.col = nextCol_;
  readCellAttrs(sc, c);
  // Cells without a reference follow the one before: they may run off the grid.
  if (c.col >= kit::kMaxColumns || c.row >= kit::kMaxRows) throw XmlError("cell past the last column or row of the grid");
  nextCol_ = c.col + 1;
  readCellBody(sc, c);

  kit::Cell cell;
  cell.col = static_cast<std::uint32_t>(c.col);
  std::string formulaText;
  if (c.hasFormula) {
    formulaText = formulaTextOf(c);
    if (formulaText.empty()) c.hasFormula = false;
  }
  const bool isDateXf = c.xf < styles_.xfs.size() && styles_.xfs[c.xf].isDate;
  const bool dateWithoutFormat = c.hasValue && setCellValue(cell, c, isDateXf);
  cell.style = styleOf(c.xf, dateWithoutFormat);
  if (c.hasFormula) cell.content = formulaContent(formulaText, arrayRefOf(c));
  if (cell.kind == kit::ValueKind::None && !c.hasFormula && cell.style == 0) return;
  if (cellBudget_ == 0) throw TooManyCells("more cells than a workbook may hold");
  --cellBudget_;
  addCell(c.row, cell);
  maxRow_ = std::max(maxRow_, c.row);
  maxCol_ = std::max(maxCol_, c.col);
}

void SheetReader::readCellAttrs(XmlScanner& sc, CellRead& c) {
  std::string_view name, raw;
  AttrIter it(sc.attrs());
  while (it.next(name, raw)) {
    if (name == "r") {
      std::int32_t r = 0;
      if (!parseCellRef(raw, r, c.col)) throw XmlError("bad cell reference");
      if (r != c.row) c.row = r;  // trust the cell's own reference
    } else if (name == "s") {
      std::from_chars(raw.data(), raw.data() + raw.size(), c.xf);
    } else if (name == "t") {
      if (raw == "s") c.type = 's';
      else if (raw == "b") c.type = 'b';
      else if (raw == "e") c.type = 'e';
      else if (raw == "str" || raw == "inlineStr") c.type = 't';
      else if (raw == "d") c.type = 'd';
    }
  }
}

// The value (into value_) and formula (into formula_) of the cell just started.
void SheetReader::readCellBody(XmlScanner& sc, CellRead& c) {
  std::string_view simple;
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  if (sc.simpleCellValue(simple)) {
    value_.clear();
    appendUnescaped(value_, simple);
    c.hasValue = true;
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated cell");
    if (t == XmlToken::End) break;
    if (t != XmlToken::Start) continue;
    const auto n = localName(sc.name());
    if (n == "v") {
      value_ = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
      c.hasValue = true;
    } else if (n == "is") {
      value_ = sc.elementText();
      c.hasValue = true;
      c.type = 't';
    } else if (n == "f") {
      const std::string a(sc.attrs());
      c.fType = attr(a, "t");
      c.fSi = attr(a, "si");
      c.fRef = attr(a, "ref");
      formula_ = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
      c.hasFormula = true;
    } else if (!sc.selfClosing()) {
      sc.skipElement();
    } else {
      sc.next();
    }
  }
}

// Formula text: shared-formula members get the master's text moved to them.
// Formulas other than array formulas come from spreadsheets that read a range
// in a one-value place as its cell in the formula's row or column: that
// reading is written out as "@".
std::string SheetReader::formulaTextOf(const CellRead& c) {
  if (c.fType == "array") return stripFunctionPrefixes(formula_);
  if (c.fType != "shared" || c.fSi.empty()) return kit::formula::markImplicitIntersections(stripFunctionPrefixes(formula_));
  if (!formula_.empty()) {
    std::string text = kit::formula::markImplicitIntersections(stripFunctionPrefixes(formula_));
    if (shared_.size() < limits::kMaxSharedFormulas) shared_[c.fSi] = Shared{c.row, c.col, text};
    return text;
  }
  if (auto s = shared_.find(c.fSi); s != shared_.end()) return kit::formula::shiftReferences(s->second.text, c.row - s->second.row, c.col - s->second.col);
  return {};
}

// The range of an array formula anchored at the cell, interned as A1 text; 0 for other
// formulas and for a range that does not start at the cell (the formula stays plain).
kit::StrId SheetReader::arrayRefOf(const CellRead& c) {
  if (c.fType != "array") return 0;
  const auto range = kit::arrayRangeAt(c.fRef.empty() ? kit::formatA1(kit::CellAddress{c.row, c.col}) : c.fRef, c.row, c.col);
  return range ? book_.strings().intern(kit::formatA1(*range)) : 0;
}

// The value in value_ as the cell's kind; true for a date value without a date format.
bool SheetReader::setCellValue(kit::Cell& cell, const CellRead& c, bool isDateXf) {
  switch (c.type) {
    case 's': {
      std::size_t idx = 0;
      auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), idx);
      if (ec == std::errc() && idx < sst_.size()) {
        cell.kind = kit::ValueKind::Text;
        cell.v.text = sst_[idx];
      }
      return false;
    }
    case 't':
      cell.kind = kit::ValueKind::Text;
      cell.v.text = book_.strings().intern(value_);
      return false;
    case 'b':
      if (c.hasFormula) {
        cell.kind = kit::ValueKind::Bool;
        cell.v.boolean = value_ == "1" || value_ == "true";
      } else {
        cell.kind = kit::ValueKind::Number;
        cell.v.number = value_ == "1" || value_ == "true" ? 1 : 0;
        cell.type = 3;
      }
      return false;
    case 'e':
      if (!c.hasFormula) {  // a formula's error result is not kept
        if (auto e = kit::parseErrorText(value_)) {
          cell.kind = kit::ValueKind::Error;
          cell.v.error = *e;
          cell.type = static_cast<std::uint8_t>(kit::CellType::Error);
        } else {  // an error this grid does not know (#BLOCKED!) stays readable as its text
          cell.kind = kit::ValueKind::Text;
          cell.v.text = book_.strings().intern(value_);
        }
      }
      return false;
    case 'd': {
      auto serial = isoSerial(value_);
      if (!serial) return false;
      cell.kind = kit::ValueKind::Number;
      cell.v.number = *serial;
      if (c.hasFormula) return false;
      cell.type = 2;
      return !isDateXf;
    }
    default: {
      double x = 0;
      if (!parseDecimal(value_, x)) return false;
      cell.kind = kit::ValueKind::Number;
      if (isDateXf && date1904_) x += 1462;
      cell.v.number = x;
      if (isDateXf && !c.hasFormula) cell.type = 2;
      return false;
    }
  }
}

// One content record per distinct formula text: both pools de-duplicate.
kit::ContentId SheetReader::formulaContent(const std::string& formulaText, kit::StrId arrayRef) {
  scratch_.clear();
  scratch_.push_back('=');
  scratch_.append(formulaText);
  kit::CellContent content;
  content.formula = book_.strings().intern(scratch_);
  content.arrayRef = arrayRef;
  return book_.contents().intern(content);
}

void SheetReader::addCell(std::int32_t row, const kit::Cell& cell) {
  if (row == bufRow_ && rowBuf_.back().col < cell.col) {
    rowBuf_.push_back(cell);
    return;
  }
  if (row != bufRow_) {
    endRow();
    if (row > lastBuffered_ && sheet_.rowCells(row).empty()) {
      bufRow_ = row;
      rowBuf_.push_back(cell);
      return;
    }
  }
  flushAll();
  sheet_.setCell(row, cell);
}

void SheetReader::endRow() {
  if (rowBuf_.empty()) return;
  constexpr std::int32_t kBatchRows = 4096;
  if (batchBase_ < 0 || bufRow_ - batchBase_ >= kBatchRows) {
    if (!batch_.empty()) sheet_.restoreRows(batchBase_, std::move(batch_));
    batch_.clear();
    batchBase_ = bufRow_;
  }
  const auto idx = static_cast<std::size_t>(bufRow_ - batchBase_);
  if (batch_.size() <= idx) batch_.resize(idx + 1);
  batch_[idx].assign(rowBuf_.begin(), rowBuf_.end());
  lastBuffered_ = bufRow_;
  rowBuf_.clear();
  bufRow_ = -1;
}

void SheetReader::flushAll() {
  endRow();
  if (!batch_.empty()) sheet_.restoreRows(batchBase_, std::move(batch_));
  batch_.clear();
  batchBase_ = -1;
}

}  // namespace telvo::excel::detail
