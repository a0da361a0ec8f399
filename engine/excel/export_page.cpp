// Page layout elements of a sheet part: printOptions, pageMargins,
// pageSetup, headerFooter and rowBreaks (from the sheet's effective page setup).

#include "excel/export_detail.hpp"
#include "kit/json_util.hpp"

namespace telvo::excel::detail {

namespace {

bool flag(const json::object& ps, std::string_view k) { return kit::truthy(ps.if_contains(k)); }

// The pageSetup attributes that differ from the defaults.
std::string pageSetupAttrs(const json::object& ps) {
  // Attributes are appended in a fixed order, each with a leading space, so the result is either
  // empty or ready to follow the element name.
  std::string a;
  if (auto v = kit::numberField(ps, "paperSize")) a += " paperSize=\"" + numberText(*v) + "\"";
  // A scale of exactly 100 is omitted; any other number, e.g. 85, gives scale="85".
  if (auto v = kit::numberField(ps, "scale"); v && *v != 100) a += " scale=\"" + numberText(*v) + "\"";
  // The start number is written only together with useFirstPageNumber; a number without that flag
  // is dropped.
  if (auto v = kit::numberField(ps, "firstPageNumber"); v && flag(ps, "useFirstPageNumber")) a += " firstPageNumber=\"" + numberText(*v) + "\"";
  // With fitToPage set, both fit counts are always written, each falling back to 1 when missing:
  // fitToWidth 2 and no height gives fitToWidth="2" fitToHeight="1".
  if (flag(ps, "fitToPage")) {
    a += " fitToWidth=\"" + numberText(kit::numberField(ps, "fitToWidth").value_or(1)) + "\"";
    a += " fitToHeight=\"" + numberText(kit::numberField(ps, "fitToHeight").value_or(1)) + "\"";
  }
  // Only the value overThenDown is written; any other value or a missing field adds nothing.
  if (kit::stringField(ps, "pageOrder") == std::optional<std::string_view>("overThenDown")) a += " pageOrder=\"overThenDown\"";
  // Orientation, cellComments and errors each accept only a fixed set of names, so an unknown
  // string never reaches the markup.
  if (auto o = kit::stringField(ps, "orientation"); o && (*o == "landscape" || *o == "portrait")) a += " orientation=\"" + std::string(*o) + "\"";
  if (flag(ps, "usePrinterDefaults")) a += " usePrinterDefaults=\"1\"";
  if (flag(ps, "blackAndWhite")) a += " blackAndWhite=\"1\"";
  if (flag(ps, "draft")) a += " draft=\"1\"";
  if (auto c = kit::stringField(ps, "cellComments"); c && (*c == "atEnd" || *c == "asDisplayed")) a += " cellComments=\"" + std::string(*c) + "\"";
  if (flag(ps, "useFirstPageNumber")) a += " useFirstPageNumber=\"1\"";
  if (auto e = kit::stringField(ps, "errors"); e && (*e == "dash" || *e == "blank" || *e == "NA")) a += " errors=\"" + std::string(*e) + "\"";
  for (auto k : {"horizontalDpi", "verticalDpi"}) {
    // A DPI equal to the constant 4294967295, zero or negative is left out.
    if (auto v = kit::numberField(ps, k); v && *v != 4294967295.0 && *v > 0) a += " " + std::string(k) + "=\"" + numberText(*v) + "\"";
  }
  // copies is written only for a positive count other than 1.
  if (auto v = kit::numberField(ps, "copies"); v && *v != 1 && *v > 0) a += " copies=\"" + numberText(*v) + "\"";
  return a;
}

}  // namespace

void Exporter::writePrintOptions(SheetWork& w) {
  const auto& ps = w.setup.pageSetup;
  // Nothing is written unless at least one of the four flags is set, so a sheet without print
  // options gets no empty element.
  if (!flag(ps, "showRowColHeaders") && !flag(ps, "showGridLines") && !flag(ps, "horizontalCentered") && !flag(ps, "verticalCentered")) return;
  auto& x = w.x;
  x += "<printOptions";
  if (flag(ps, "horizontalCentered")) x += " horizontalCentered=\"1\"";
  if (flag(ps, "verticalCentered")) x += " verticalCentered=\"1\"";
  if (flag(ps, "showRowColHeaders")) x += " headings=\"1\"";
  if (flag(ps, "showGridLines")) x += " gridLines=\"1\"";
  x += "/>";
}

void Exporter::writePageMargins(SheetWork& w) {
  const auto* mm = w.setup.pageSetup.if_contains("margins");
  // Margins are written only when the page setup holds a margins object; a non-object value is
  // ignored.
  if (!mm || !mm->is_object()) return;
  Margins m;
  const auto& o = mm->get_object();
  // Each side absent from the record keeps the value of a default-constructed Margins, so all six
  // attributes are always written.
  m.left = kit::numberField(o, "left").value_or(m.left);
  m.right = kit::numberField(o, "right").value_or(m.right);
  m.top = kit::numberField(o, "top").value_or(m.top);
  m.bottom = kit::numberField(o, "bottom").value_or(m.bottom);
  m.header = kit::numberField(o, "header").value_or(m.header);
  m.footer = kit::numberField(o, "footer").value_or(m.footer);
  w.x += "<pageMargins left=\"" + numberText(m.left) + "\" right=\"" + numberText(m.right) + "\" top=\"" + numberText(m.top) +
         "\" bottom=\"" + numberText(m.bottom) + "\" header=\"" + numberText(m.header) + "\" footer=\"" + numberText(m.footer) + "\"/>";
}

void Exporter::writePageSetup(SheetWork& w) {
  // An empty attribute string means no field passed its test, and then no pageSetup element is
  // written.
  const auto a = pageSetupAttrs(w.setup.pageSetup);
  if (!a.empty()) w.x += "<pageSetup" + a + "/>";
}

void Exporter::writeHeaderFooter(SheetWork& w) {
  const auto& hf = w.setup.headerFooter;
  std::string inner;
  // The six texts are visited in this fixed order; missing or empty strings are skipped and the
  // rest are XML-escaped.
  for (auto k : {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"}) {
    if (auto s = kit::stringField(hf, k); s && !s->empty()) inner += "<" + std::string(k) + ">" + escapedText(*s) + "</" + std::string(k) + ">";
  }
  const bool df = kit::truthy(hf.if_contains("differentFirst")), doe = kit::truthy(hf.if_contains("differentOddEven"));
  // The element is written when there is any text or either flag is set, so flags alone give a
  // headerFooter with no children.
  if (inner.empty() && !df && !doe) return;
  auto& x = w.x;
  x += "<headerFooter";
  if (doe) x += " differentOddEven=\"1\"";
  if (df) x += " differentFirst=\"1\"";
  x += ">" + inner + "</headerFooter>";
}

void Exporter::writeRowBreaks(SheetWork& w) {
  if (w.setup.rowBreaks.empty()) return;
  std::string b;
  int count = 0, manual = 0;
  for (const auto& v : w.setup.rowBreaks) {
    // Entries that are not objects or lack a numeric id are skipped and are not counted.
    if (!v.is_object()) continue;
    auto id = kit::numberField(v.get_object(), "id");
    if (!id) continue;
    b += "<brk id=\"" + numberText(*id) + "\"";
    for (auto k : {"min", "max", "man"}) {
      if (auto n = kit::numberField(v.get_object(), k)) b += " " + std::string(k) + "=\"" + numberText(*n) + "\"";
    }
    // manualBreakCount counts only breaks whose man equals exactly 1.
    if (kit::numberField(v.get_object(), "man") == 1.0) ++manual;
    b += "/>";
    ++count;
  }
  // count is the number of brk elements actually written; if every entry was skipped, no rowBreaks
  // element appears.
  if (count) w.x += "<rowBreaks count=\"" + std::to_string(count) + "\" manualBreakCount=\"" + std::to_string(manual) + "\">" + b + "</rowBreaks>";
}

}  // namespace telvo::excel::detail
