/*
 * Builds the print model of a sheet from the open workbook. One pass over the stored cells turns
 * values into text and flags, resolves styles into a compact table and tracks the furthest row and
 * column that print. Merges, charts and empty cells with a visible fill or border can push that
 * extent further. Column and row info give explicit sizes and hidden sets, and notes come from the
 * workbook's side records. The display callback captures the book and sheet by reference, so the
 * model must not outlive them. buildPrintSources builds one model per sheet in scope with its
 * header/footer pictures, and sheetPageSetup combines the file's setup record with the user's
 * edits.
 */
#include "print/print_model.hpp"

#include "kit/charts.hpp"

#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "kit/extensions.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace telvo::print {

namespace {

// Matched exactly and case-sensitively by isPrintErrorText.
constexpr std::string_view kErrorTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!",         "#REF!", "#NAME?", "#NUM!",  "#N/A",
                                             "#SPILL!", "#CALC!", "#GETTING_DATA", "#BOŞ!", "#SAYI/0!", "#DEĞER!", "#BAŞV!",
                                             "#AD?",    "#SAYI!", "#YOK"};

// Finite integral values below 1e15 print with no decimal point (3.0 gives "3"); all others take
// to_chars' shortest form.
std::string numberText(double x) {
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A style that leaves a mark on paper without a value: a fill or a border side.
bool visibleOnPaper(const json::object& style) {
  // A non-empty rgb under bg counts as a fill.
  if (const auto* bg = style.if_contains("bg"); bg && bg->is_object()) {
    if (auto rgb = kit::stringField(bg->get_object(), "rgb"); rgb && !rgb->empty()) return true;
  }
  // Any border side whose "s" is a nonzero number counts.
  if (const auto* bd = style.if_contains("bd"); bd && bd->is_object()) {
    for (const auto& side : bd->get_object()) {
      if (!side.value().is_object()) continue;
      const auto* s = side.value().get_object().if_contains("s");
      if (s && s->is_number() && s->to_number<double>() != 0) return true;
    }
  }
  return false;
}

double numberOr(const json::object& o, std::string_view key, double fallback) {
  const auto* v = o.if_contains(key);
  return v && v->is_number() ? v->to_number<double>() : fallback;
}

}  // namespace

bool isPrintErrorText(std::string_view text) {
  for (auto e : kErrorTexts) {
    if (text == e) return true;
  }
  return false;
}

PrintSheetModel buildPrintModel(const kit::Workbook& book, const kit::Worksheet& sheet, const kit::Kit* kit, bool withCells) {
  PrintSheetModel m;
  m.id = sheet.id();
  m.name = sheet.name();
  const auto& cfg = sheet.config();
  // Zero or negative sheet defaults leave the model's own defaults of 64 and 20.
  if (cfg.defaultColumnWidth > 0) m.defaultColWidth = cfg.defaultColumnWidth;
  if (cfg.defaultRowHeight > 0) m.defaultRowHeight = cfg.defaultRowHeight;
  // Maps workbook style ids to positions in m.styles and copies each record once. Id 0 stays at
  // the empty record 0; the first new id gets 1, the next 2.
  std::unordered_map<kit::StyleId, std::uint32_t> styleIndex;
  auto resolve = [&](kit::StyleId id) -> std::uint32_t {
    if (id == 0) return 0;
    auto [it, fresh] = styleIndex.emplace(id, static_cast<std::uint32_t>(m.styles.size()));
    if (fresh) m.styles.push_back(book.styles().record(id));
    return it->second;
  };
  for (std::int32_t r = 0; r < sheet.rowSpan(); ++r) {
    for (const auto& c : sheet.rowCells(r)) {
      // Rich content counts as a value even when the plain text is empty.
      const bool rich = c.content != 0 && book.contents().get(c.content).rich != 0;
      // Text cells whose text is empty count as having no value.
      const bool hasValue = (c.kind != kit::ValueKind::None && !(c.kind == kit::ValueKind::Text && book.text(c.v.text).empty())) || rich;
      PrintCell pc;
      pc.style = resolve(c.style);
      const auto col = static_cast<std::int32_t>(c.col);
      if (!hasValue) {
        // Kept for its style only; it does not make the sheet's content reach further.
        if (pc.style == 0 || !visibleOnPaper(m.styles[pc.style])) continue;
        if (withCells) m.cells[r][col] = std::move(pc);
        m.lastRow = std::max(m.lastRow, r);
        m.lastCol = std::max(m.lastCol, col);
        continue;
      }
      switch (c.kind) {
        case kit::ValueKind::Number:
          // Numbers typed Logical print as TRUE/FALSE and are flagged boolean, not num.
          pc.text = c.type == static_cast<std::uint8_t>(kit::CellType::Logical) ? (c.v.number != 0 ? "TRUE" : "FALSE") : numberText(c.v.number);
          pc.num = c.type != static_cast<std::uint8_t>(kit::CellType::Logical);
          pc.boolean = !pc.num;
          break;
        case kit::ValueKind::Bool:
          pc.text = c.v.boolean ? "TRUE" : "FALSE";
          pc.boolean = true;
          break;
        case kit::ValueKind::Text:
          pc.text = std::string(book.text(c.v.text));
          // Text that spells an error is flagged as one.
          pc.err = isPrintErrorText(pc.text);
          break;
        case kit::ValueKind::Error:
          pc.text = std::string(kit::errorText(c.v.error));
          pc.err = true;
          break;
        default: break;
      }
      // Without cells only the extent grows; the texts built above are discarded.
      if (!withCells) {
        m.lastRow = std::max(m.lastRow, r);
        m.lastCol = std::max(m.lastCol, col);
        continue;
      }
      // Rich cells with no plain text ask the kit for their displayed text, and only when a kit is
      // given.
      if (rich && pc.text.empty() && kit) pc.text = kit->extensions().cellView({book, sheet, r, col, c}).text;
      m.cells[r][col] = std::move(pc);
      m.lastRow = std::max(m.lastRow, r);
      m.lastCol = std::max(m.lastCol, col);
    }
  }
  // Every merge is kept; only those whose top-left cell prints widen the extent.
  for (const auto& mg : sheet.merges()) {
    m.merges.push_back(mg);
    // A merge reaches as far as its top-left cell prints (text or a visible style).
    const kit::Cell* top = sheet.cell(mg.startRow, mg.startColumn);
    if (!top) continue;
    const bool text = top->kind != kit::ValueKind::None && !(top->kind == kit::ValueKind::Text && book.text(top->v.text).empty());
    const bool rich = top->content != 0 && book.contents().get(top->content).rich != 0;
    if (text || rich || (top->style != 0 && visibleOnPaper(book.styles().record(top->style)))) {
      m.lastRow = std::max(m.lastRow, mg.endRow);
      m.lastCol = std::max(m.lastCol, mg.endColumn);
    }
  }
  for (const auto& [c, info] : sheet.columnInfo().entries()) {
    if (kit::present(info.w)) m.colWidths[c] = info.w;
    if (info.hidden()) m.hiddenCols.insert(c);
  }
  for (const auto& [r, info] : sheet.rowInfo().entries()) {
    // When ia is present and nonzero and ah is present, ah is used; otherwise h, when present.
    if (kit::present(info.ia) && info.ia != 0 && kit::present(info.ah)) m.rowHeights[r] = info.ah;
    else if (kit::present(info.h)) m.rowHeights[r] = info.h;
    if (info.hidden()) m.hiddenRows.insert(r);
  }
  // Rows with content take the height the grid shows now.
  for (std::int32_t r = 0; r <= m.lastRow; ++r) {
    // Rows up to lastRow take the grid's current height when it is positive and differs from the
    // default, overriding the info value; later rows keep their info heights.
    const double h = sheet.rowHeight(r);
    if (h > 0 && h != m.defaultRowHeight) m.rowHeights[r] = h;
  }
  // Notes are stored as sheet id, then row key, then column key. Missing row or col fields fall
  // back to the keys read by atof, which gives 0 for non-numeric keys.
  const auto& notes = book.sideRecords().notes;
  if (const auto* byRow = notes.if_contains(sheet.id()); byRow && byRow->is_object()) {
    for (const auto& row : byRow->get_object()) {
      if (!row.value().is_object()) continue;
      for (const auto& col : row.value().get_object()) {
        if (!col.value().is_object()) continue;
        const auto& n = col.value().get_object();
        PrintNote note;
        note.row = static_cast<std::int32_t>(numberOr(n, "row", std::atof(std::string(row.key()).c_str())));
        note.col = static_cast<std::int32_t>(numberOr(n, "col", std::atof(std::string(col.key()).c_str())));
        note.text = kit::stringField(n, "note").value_or("");
        const auto* show = n.if_contains("show");
        // Shown only for a stored boolean true.
        note.shown = show && show->is_bool() && show->get_bool();
        note.width = numberOr(n, "width", 0);
        note.height = numberOr(n, "height", 0);
        m.notes.push_back(std::move(note));
      }
    }
  }
  // Charts print with the cells under them; the printed extent reaches their far corners.
  for (const auto& cv : kit::sheetCharts(book, sheet.id())) {
    // Charts without from/to objects, or whose end lies before their start, are skipped; a missing
    // end cell defaults to the start cell.
    if (!cv.is_object()) continue;
    const auto& c = cv.get_object();
    const auto* from = c.if_contains("from");
    const auto* to = c.if_contains("to");
    if (!from || !from->is_object() || !to || !to->is_object()) continue;
    PrintChart pc;
    pc.r0 = static_cast<std::int32_t>(numberOr(from->get_object(), "row", 0));
    pc.c0 = static_cast<std::int32_t>(numberOr(from->get_object(), "col", 0));
    pc.dy0 = numberOr(from->get_object(), "dy", 0);
    pc.dx0 = numberOr(from->get_object(), "dx", 0);
    pc.r1 = static_cast<std::int32_t>(numberOr(to->get_object(), "row", pc.r0));
    pc.c1 = static_cast<std::int32_t>(numberOr(to->get_object(), "col", pc.c0));
    pc.dy1 = numberOr(to->get_object(), "dy", 0);
    pc.dx1 = numberOr(to->get_object(), "dx", 0);
    if (pc.r1 < pc.r0 || pc.c1 < pc.c0) continue;
    pc.chart = c;
    pc.data = kit::chartData(book, sheet, c);
    m.lastRow = std::max(m.lastRow, pc.r1);
    m.lastCol = std::max(m.lastCol, pc.c1);
    m.charts.push_back(std::move(pc));
  }
  // Set only when a kit is given and the sheet has content; cells that are not stored yield
  // nothing.
  if (kit && m.lastRow >= 0) {
    m.display = [kit, &book, &sheet](std::int32_t r, std::int32_t c) -> std::optional<std::string> {
      const kit::Cell* cell = sheet.cell(r, c);
      if (!cell) return std::nullopt;
      return kit->extensions().cellView({book, sheet, r, c, *cell}).text;
    };
  }
  return m;
}

// Workbook scope takes the non-hidden sheets in index order. Any other scope takes the active
// sheet and records its active range; no active sheet gives no models.
PrintSources buildPrintSources(const kit::Workbook& book, Scope scope, const kit::Kit* kit) {
  PrintSources out;
  std::vector<const kit::Worksheet*> sheets;
  if (scope == Scope::Workbook) {
    for (std::size_t i = 0; i < book.sheetCount(); ++i) {
      if (!book.sheetAt(i).config().hidden) sheets.push_back(&book.sheetAt(i));
    }
  } else if (const auto* active = book.activeSheet()) {
    sheets.push_back(active);
    out.selection = active->selection().activeRange();
  }
  const auto& pass = book.sideRecords().passthrough;
  for (const auto* s : sheets) {
    out.models.push_back(buildPrintModel(book, *s, kit));
    if (!pass) continue;
    const auto* entry = pass->sheets.if_contains(s->id());
    if (!entry || !entry->is_object()) continue;
    // Pictures are recorded only for sheets with a passthrough entry whose hf yields at least one
    // picture.
    if (const auto* hf = entry->get_object().if_contains("hf"); hf && hf->is_object()) {
      auto pics = excel::readHeaderFooterPictures(hf->get_object());
      if (!pics.empty()) out.pictures[s->id()] = std::move(pics);
    }
  }
  return out;
}

// Either the file record or the edits may be absent, and both are passed on as null.
json::object sheetPageSetup(const kit::Workbook& book, std::string_view sheetId) {
  const auto& rec = book.sideRecords();
  const json::object* entry = nullptr;
  if (rec.passthrough) {
    if (const auto* e = rec.passthrough->sheets.if_contains(sheetId); e && e->is_object()) entry = &e->get_object();
  }
  const json::object* edits = nullptr;
  if (const auto* e = rec.pageSetupEdits.if_contains(sheetId); e && e->is_object()) edits = &e->get_object();
  return excel::effectivePageSetup(entry, edits);
}

}  // namespace telvo::print
