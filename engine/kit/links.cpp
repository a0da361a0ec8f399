// The hyperlink record of a cell and the command that sets it.

#include "kit/links.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

namespace telvo::kit {

// L is the byte length of text. The link range covers indices 0 to L-1, the paragraph mark sits at
// L and the section break at L+1; "\r\n" closes the data stream. For "Home": the range is 0–3, the
// paragraph is at 4 and the break is at 5.
json::object hyperlinkDocument(std::string_view text, std::string_view url) {
  const auto L = static_cast<std::int64_t>(text.size());
  json::object link{{"startIndex", 0},
                    {"endIndex", L - 1},
                    {"rangeType", 0},
                    {"rangeId", "hl-" + std::to_string(L) + "-" + std::to_string(url.size())},
                    {"properties", json::object{{"url", url}}}};
  json::object body{{"dataStream", std::string(text) + "\r\n"},
                    {"textRuns", json::array{}},
                    {"paragraphs", json::array{json::object{{"startIndex", L}, {"paragraphStyle", json::object{{"horizontalAlign", 0}}}}}},
                    {"sectionBreaks", json::array{json::object{{"startIndex", L + 1}}}},
                    {"customDecorations", json::array{}},
                    {"customRanges", json::array{std::move(link)}}};
  return json::object{{"id", "d"}, {"documentStyle", json::object{}}, {"body", std::move(body)}};
}

// Follows content, then the rich document, its body and customRanges. It returns the first
// non-empty url; a missing or wrongly typed level anywhere gives nothing.
std::optional<std::string> cellLink(const Workbook& book, const Cell& cell) {
  if (!cell.content) return std::nullopt;
  const auto& content = book.contents().get(cell.content);
  if (!content.rich) return std::nullopt;
  const auto* doc = book.contents().rich(content.rich).if_object();
  const auto* body = doc ? doc->if_contains("body") : nullptr;
  const auto* ranges = body && body->is_object() ? body->get_object().if_contains("customRanges") : nullptr;
  if (!ranges || !ranges->is_array()) return std::nullopt;
  for (const auto& r : ranges->get_array()) {
    const auto* props = r.is_object() ? r.get_object().if_contains("properties") : nullptr;
    if (!props || !props->is_object()) continue;
    if (auto url = stringField(props->get_object(), "url"); url && !url->empty()) return std::string(*url);
  }
  return std::nullopt;
}

namespace {

// The target is the selection's active cell unless "row" or "col" is given, and it must lie inside
// the sheet's configured row and column counts.
Status setHyperlink(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto address = stringField(params, "address").value_or("");
  if (address.empty()) return makeError("invalid-params", "", "set-hyperlink: address");
  const auto label = stringField(params, "label").value_or("");
  std::int32_t row = sheet->selection().active.row, col = sheet->selection().active.col;
  if (const auto r = numberField(params, "row")) row = static_cast<std::int32_t>(*r);
  if (const auto c = numberField(params, "col")) col = static_cast<std::int32_t>(*c);
  if (row < 0 || col < 0 || row >= sheet->config().rowCount || col >= sheet->config().columnCount) {
    return makeError("invalid-params", "", "set-hyperlink: cell");
  }
  Workbook& book = ctx.workbook();
  const std::string_view text = label.empty() ? address : label;
  CellEdit edit;
  edit.row = row;
  // Only the content part of the cell is written: a text value plus rich content holding the link.
  edit.mask = kEditContent;
  edit.cell.col = static_cast<std::uint32_t>(col);
  edit.cell.kind = ValueKind::Text;
  edit.cell.v.text = book.strings().intern(text);
  CellContent content;
  content.rich = book.contents().addRich(hyperlinkDocument(text, address));
  edit.cell.content = book.contents().intern(content);
  CellBlock block;
  block.edits.push_back(edit);
  auto payload = std::make_shared<CellsPayload>();
  payload->block = std::move(block);
  // The cells travel as a payload rather than JSON. Applying through the context puts the inverse
  // into the command's undo step.
  return ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", book.id()}, {"subUnitId", sheet->id()}}, std::move(payload)});
}

}  // namespace

// Command handlers receive the CommandContext and the parameters; the kit owns the registration.
void registerLinkCommands(Kit& kit) { kit.registerCommand("sheet.command.set-hyperlink", setHyperlink); }

}  // namespace telvo::kit
