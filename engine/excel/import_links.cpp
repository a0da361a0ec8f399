// Hyperlinks of a worksheet: each linked cell becomes a rich-text cell whose
// text carries the link.

#include "excel/import_detail.hpp"
#include "kit/links.hpp"

namespace telvo::excel::detail {

namespace {

// Gives the text a cell shows for each value kind. Any other kind gives an empty string, so
// applyHyperlinks falls back to using the URL as the text.
std::string cellText(const kit::Workbook& book, const kit::Cell& cell) {
  switch (cell.kind) {
    case kit::ValueKind::Text: return std::string(book.text(cell.v.text));
    case kit::ValueKind::Number: return numberText(cell.v.number);
    case kit::ValueKind::Bool: return cell.v.boolean ? "TRUE" : "FALSE";
    case kit::ValueKind::Error: return std::string(kit::errorText(cell.v.error));
    default: return {};
  }
}

// The link's address: its external target, else "#" and its location.
std::string linkUrl(const Hyperlink& h, const std::vector<Relationship>& rels) {
  // The raw target of the last relationship matching `rid` wins. Only when no target is found is
  // the in-book location used, so "Sheet2!A1" becomes "#Sheet2!A1".
  std::string url;
  if (!h.rid.empty()) {
    for (const auto& r : rels) {
      if (r.id == h.rid) url = r.rawTarget;
    }
  }
  if (url.empty() && !h.location.empty()) url = "#" + h.location;
  return url;
}

}  // namespace

void applyHyperlinks(kit::Workbook& book, kit::Worksheet& sheet, const std::vector<Hyperlink>& links,
                     const std::vector<Relationship>& rels) {
  for (const auto& h : links) {
    std::int32_t row = 0, col = 0;
    // Only the first cell of a ranged ref gets the link: for "A1:B3", that is A1.
    const auto first = std::string_view(h.ref).substr(0, h.ref.find(':'));
    if (!parseCellRef(first, row, col)) continue;
    const auto url = linkUrl(h, rels);
    if (url.empty()) continue;
    // Cells covered by a merge, other than its top-left cell, are skipped.
    if (sheet.mergeAt(row, col) && (sheet.mergeAt(row, col)->startRow != row || sheet.mergeAt(row, col)->startColumn != col)) continue;
    kit::Cell cell;
    // An existing cell is copied so that its other fields survive. Its value is then replaced by
    // text, and its type is reset to 0.
    if (const auto* old = sheet.cell(row, col)) cell = *old;
    cell.col = static_cast<std::uint32_t>(col);
    std::string text = cellText(book, cell);
    if (text.empty()) text = url;
    cell.kind = kit::ValueKind::Text;
    cell.v.text = book.strings().intern(text);
    cell.type = 0;
    kit::CellContent content;
    // Existing content is kept, only its rich-text part is replaced with the link document, and
    // the result is interned again.
    if (cell.content) content = book.contents().get(cell.content);
    content.rich = book.contents().addRich(kit::hyperlinkDocument(text, url));
    cell.content = book.contents().intern(content);
    sheet.setCell(row, cell);
  }
}

}  // namespace telvo::excel::detail
