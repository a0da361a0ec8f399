// The sheetData element: rows and cells, written straight into the sheet
// part's buffer (this is the hot path of the export).

#include "excel/export_detail.hpp"
#include "excel/formula_text.hpp"
#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <climits>

namespace telvo::excel::detail {

namespace {

// The link of a cell's rich text and the text shown for it; empty when none.
std::string linkOf(const kit::Workbook& book, const kit::Cell& cell, std::string& text) {
  const auto& c = book.contents().get(cell.content);
  if (!c.rich) return {};
  const auto& doc = book.contents().rich(c.rich);
  if (!doc.is_object()) return {};
  const auto* body = doc.get_object().if_contains("body");
  if (!body || !body->is_object()) return {};
  const auto* ranges = body->get_object().if_contains("customRanges");
  if (!ranges || !ranges->is_array()) return {};
  for (const auto& r : ranges->get_array()) {
    if (!r.is_object()) continue;
    const auto* props = r.get_object().if_contains("properties");
    if (!props || !props->is_object()) continue;
    if (auto url = kit::stringField(props->get_object(), "url"); url && !url->empty()) {
      if (cell.kind == kit::ValueKind::Text) {
        text = std::string(book.text(cell.v.text));
      } else if (cell.kind == kit::ValueKind::Number) {
        text = numberText(cell.v.number);
      } else if (auto ds = kit::stringField(body->get_object(), "dataStream")) {
        text = std::string(*ds);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      }
      if (text.empty()) text = std::string(*url);
      return std::string(*url);
    }
  }
  return {};
}

void appendRowStart(std::string& x, std::int32_t r, const kit::RowInfo* info) {
  x += "<row r=\"";
  appendUnsigned(x, static_cast<std::uint64_t>(r) + 1);
  x += "\"";
  if (!info) return;
  const double h = kit::present(info->h) ? info->h : info->ah;
  if (kit::present(h)) x += " ht=\"" + round2(h / (4.0 / 3.0)) + "\" customHeight=\"1\"";
  if (info->concealed()) x += " hidden=\"1\"";
}

/// The spill areas of one sheet, met row by row as the rows ascend. The
/// anchor's cell is its own; so are the cells of a legacy array formula's
/// range written with it (Excel keeps their values as the array's).
class SpillCursor {
 public:
  SpillCursor(const kit::Workbook& book, const kit::Worksheet& sheet, const std::vector<kit::CellRange>* areas) {
    if (!areas) return;
    for (const auto& a : *areas) {
      Area area{a, kit::CellRange::cell(a.startRow, a.startColumn)};
      if (const auto* anchor = sheet.cell(a.startRow, a.startColumn); anchor && anchor->content) {
        const auto& c = book.contents().get(anchor->content);
        if (c.formula && c.arrayRef) {
          if (auto range = kit::arrayRangeAt(book.text(c.arrayRef), a.startRow, a.startColumn)) area.kept = *range;
        }
      }
      waiting_.push_back(area);
    }
    std::sort(waiting_.begin(), waiting_.end(), [](const Area& a, const Area& b) { return a.spill.startRow > b.spill.startRow; });
  }
  void toRow(std::int32_t r) {
    while (!waiting_.empty() && waiting_.back().spill.startRow <= r) {
      active_.push_back(waiting_.back());
      waiting_.pop_back();
    }
    std::erase_if(active_, [r](const Area& a) { return a.spill.endRow < r; });
  }
  bool any() const { return !active_.empty(); }
  /// A spilled cell of the current row `r`, not the anchor's own.
  bool spilled(std::int32_t r, std::int32_t c) const {
    for (const auto& a : active_) {
      if (a.spill.contains(r, c) && !a.kept.contains(r, c)) return true;
    }
    return false;
  }

 private:
  struct Area {
    kit::CellRange spill;
    kit::CellRange kept;
  };
  std::vector<Area> waiting_;  ///< not reached yet, the nearest last
  std::vector<Area> active_;
};

}  // namespace

std::unordered_map<kit::StrId, FormulaMaster> Exporter::formulaMasters(const kit::Worksheet& sheet) const {
  std::unordered_map<kit::StrId, FormulaMaster> masters;
  bool hasMembers = false;
  const std::int32_t span = sheet.rowSpan();
  for (std::int32_t r = 0; r < span; ++r) {
    for (const auto& cell : sheet.rowCells(r)) {
      if (!cell.content) continue;
      const auto& c = book_.contents().get(cell.content);
      if (!c.sharedId) continue;
      if (c.formula) masters.emplace(c.sharedId, FormulaMaster{r, static_cast<std::int32_t>(cell.col), book_.text(c.formula)});
      else hasMembers = true;
    }
  }
  if (!hasMembers) masters.clear();
  return masters;
}

// Rows with cells or a row record, in order; empty rows without a record are skipped.
void Exporter::writeSheetData(SheetWork& w) {
  const auto& sheet = w.sheet;
  auto& x = w.x;
  x += "<sheetData>";
  const auto& rowInfos = sheet.rowInfo().entries();
  std::size_t ri = 0;
  const std::int32_t span = sheet.rowSpan();
  const auto masters = formulaMasters(sheet);
  const auto spillsHere = options_.spills.find(sheet.id());
  SpillCursor spills(book_, sheet, spillsHere == options_.spills.end() ? nullptr : &spillsHere->second);
  for (std::int32_t r = 0;;) {
    while (ri < rowInfos.size() && rowInfos[ri].first < r) ++ri;
    std::int32_t next = r < span ? r : INT32_MAX;
    if (ri < rowInfos.size()) next = std::min(next, rowInfos[ri].first);
    while (next == r && r < span && sheet.rowCells(r).empty() && !(ri < rowInfos.size() && rowInfos[ri].first == r)) {
      ++r;
      next = r < span ? r : INT32_MAX;
      if (ri < rowInfos.size()) next = std::min(next, rowInfos[ri].first);
    }
    if (next == INT32_MAX || next >= kit::kMaxRows) break;
    r = next;
    const kit::RowInfo* info = ri < rowInfos.size() && rowInfos[ri].first == r ? &rowInfos[ri].second : nullptr;
    const auto& cells = r < span ? sheet.rowCells(r) : sheet.rowCells(span);
    const std::size_t rowStart = x.size();
    appendRowStart(x, r, info);
    if (cells.empty()) {
      x += "/>";
      ++r;
      continue;
    }
    x += ">";
    const std::size_t cellsStart = x.size();
    spills.toRow(r);
    for (const auto& cell : cells) {
      // A spilled result is the anchor's to recalculate, not a constant of the file.
      if (spills.any() && !cell.content && spills.spilled(r, static_cast<std::int32_t>(cell.col))) {
        if (!cell.style) continue;
        kit::Cell styleOnly;
        styleOnly.col = cell.col;
        styleOnly.style = cell.style;
        writeCell(w, r, styleOnly, masters);
        continue;
      }
      writeCell(w, r, cell, masters);
    }
    if (x.size() == cellsStart) {
      // Only spilled cells: the row stays out unless it has a record of its own.
      x.resize(rowStart);
      if (info) {
        appendRowStart(x, r, info);
        x += "/>";
      }
      noteCellsWritten(cells.size());
      ++r;
      continue;
    }
    x += "</row>";
    noteCellsWritten(cells.size());
    ++r;
  }
  x += "</sheetData>";
}

void Exporter::writeCell(SheetWork& w, std::int32_t r, const kit::Cell& cell,
                         const std::unordered_map<kit::StrId, FormulaMaster>& masters) {
  if (cell.col >= static_cast<std::uint32_t>(kit::kMaxColumns)) return;
  auto& x = w.x;
  x += "<c r=\"";
  appendCellRef(x, r, static_cast<std::int32_t>(cell.col));
  x += "\"";
  if (cell.style) {
    if (const auto xf = styles_.xfOf(book_, cell.style)) {
      x += " s=\"";
      appendUnsigned(x, xf);
      x += "\"";
    }
  }
  const kit::CellContent* content = cell.content ? &book_.contents().get(cell.content) : nullptr;
  if (!content) return writeValueCell(x, cell);
  // The table holding the cell qualifies its formula's unqualified structured references.
  const kit::Table* own = records_.tables.empty() ? nullptr : kit::tableAt(records_.tables, w.sheet.id(), r, static_cast<std::int32_t>(cell.col));
  cellTable_ = own ? std::string_view(own->name) : std::string_view();
  std::string memberText;
  if (!content->formula && content->sharedId) {
    if (auto m = masters.find(content->sharedId); m != masters.end()) {
      auto t = m->second.text;
      if (!t.empty() && t.front() == '=') t.remove_prefix(1);
      memberText = kit::formula::shiftReferences(t, r - m->second.row, static_cast<std::int32_t>(cell.col) - m->second.col);
    }
  }
  if (!memberText.empty()) return writeFormulaCell(x, cell, memberText);
  if (content->formula) {
    // A range that no longer starts at the cell (the cell was moved by a sort) is not written: the formula goes plain.
    std::string arrayRef;
    if (content->arrayRef) {
      if (auto range = kit::arrayRangeAt(book_.text(content->arrayRef), r, static_cast<std::int32_t>(cell.col))) arrayRef = kit::formatA1(*range);
    }
    return writeFormulaCell(x, cell, book_.text(content->formula), arrayRef);
  }
  if (content->rich) {
    std::string linkText;
    auto url = linkOf(book_, cell, linkText);
    if (!url.empty()) {
      w.links.push_back({r, static_cast<std::int32_t>(cell.col), url});
      x += " t=\"s\"><v>";
      appendUnsigned(x, sst_.ofText(linkText));
      x += "</v></c>";
      return;
    }
  }
  writeValueCell(x, cell);
}

// A formula and its cached number or text result.
void Exporter::writeFormulaCell(std::string& x, const kit::Cell& cell, std::string_view f, std::string_view arrayRef) {
  if (!f.empty() && f.front() == '=') f.remove_prefix(1);
  if (f.find('[') != std::string_view::npos) {
    const std::string structured = fileStructuredRefs(f, cellTable_);
    formulaBuf_ = fileFormula(structured, !arrayRef.empty());
  } else {
    formulaBuf_ = fileFormula(f, !arrayRef.empty());
  }
  if (cell.kind == kit::ValueKind::Text) x += " t=\"str\"";
  // A result still being fetched has no value Excel could show: none is written.
  const bool errorResult = cell.kind == kit::ValueKind::Error && cell.v.error != kit::ErrorValue::GettingData;
  if (errorResult) x += " t=\"e\"";
  if (arrayRef.empty()) {
    x += "><f>";
  } else {
    x += "><f t=\"array\" ref=\"";
    x += arrayRef;  // written by formatA1: letters, digits and ':' only
    x += "\">";
  }
  escapeText(x, formulaBuf_);
  x += "</f>";
  if (cell.kind == kit::ValueKind::Number) {
    x += "<v>";
    appendNumber(x, cell.v.number);
    x += "</v>";
  } else if (cell.kind == kit::ValueKind::Text) {
    x += "<v>";
    escapeText(x, book_.text(cell.v.text));
    x += "</v>";
  } else if (errorResult) {
    x += "<v>";
    x += kit::errorText(cell.v.error);
    x += "</v>";
  }
  x += "</c>";
}

// A plain value; the start tag is open (`<c r="…" s="…"`).
void Exporter::writeValueCell(std::string& x, const kit::Cell& cell) {
  switch (cell.kind) {
    case kit::ValueKind::Number:
      if (cell.type == 3) {
        x += cell.v.number == 1 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
      } else {
        x += "><v>";
        appendNumber(x, cell.v.number);
        x += "</v></c>";
      }
      return;
    case kit::ValueKind::Text: {
      const auto t = book_.text(cell.v.text);
      if (cell.type != 4 && kit::parseErrorText(t)) {
        x += " t=\"e\"><v>";
        x += t;
      } else {
        x += " t=\"s\"><v>";
        appendUnsigned(x, sst_.of(book_, cell.v.text));
      }
      x += "</v></c>";
      return;
    }
    case kit::ValueKind::Bool:
      x += cell.v.boolean ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
      return;
    case kit::ValueKind::Error:
      x += " t=\"e\"><v>";
      x += kit::errorText(cell.v.error);
      x += "</v></c>";
      return;
    default:
      x += cell.type == 3 ? " t=\"b\"><v>0</v></c>" : "/>";
  }
}

}  // namespace telvo::excel::detail
