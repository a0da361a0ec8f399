// One worksheet part, streamed: the root, sheetData, and one reader per
// element before and after it (sheetPr, sheetViews, sheetFormatPr, cols,
// mergeCells, hyperlinks, dataValidations, conditionalFormatting, the page
// layout elements, breaks and the drawing references).

#include "excel/import_detail.hpp"
#include "excel/auto_filter.hpp"
#include "excel/limits.hpp"
#include "kit/json_util.hpp"

#include <cmath>

namespace telvo::excel::detail {

namespace {

// Calls `onStart` with the local name of every start tag until the end tag
// named `name`; the file ending first is an error.
template <class F>
void untilEnd(XmlScanner& sc, std::string_view name, F&& onStart) {
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated " + std::string(name));
    if (t == XmlToken::End && localName(sc.name()) == name) return;
    if (t == XmlToken::Start) onStart(localName(sc.name()));
  }
}

bool isTrue(std::string_view v) { return v == "1" || v == "true"; }

}  // namespace

// The caches hold one slot per cell format of the style sheet, each starting at kUnset, so styleOf
// interns a format's style only the first time a cell uses it.
SheetReader::SheetReader(kit::Workbook& book, kit::Worksheet& sheet, const StyleSheet& styles, const std::vector<kit::StrId>& sst,
                         IdCounter& ids, bool date1904, std::size_t& cellBudget)
    : book_(book), sheet_(sheet), styles_(styles), sst_(sst), ids_(ids), date1904_(date1904), cellBudget_(cellBudget) {
  // Two caches per format: one for the style as written and one for date cells whose format has no
  // number format.
  xfStyle_.assign(styles.xfs.size(), kUnset);
  xfDateStyle_.assign(styles.xfs.size(), kUnset);
}

// An xf index past the style sheet gives style 0. A slot still at kUnset is filled once with the
// interned style, or with 0 when the style is empty. For example, xf 3 asked for as a date with no
// "n" member gets a yyyy-mm-dd pattern, and its interned id is kept in xfDateStyle_[3] apart from
// the plain one in xfStyle_[3].
kit::StyleId SheetReader::styleOf(std::size_t xf, bool dateWithoutFormat) {
  if (xf >= styles_.xfs.size()) return 0;
  auto& slot = dateWithoutFormat ? xfDateStyle_[xf] : xfStyle_[xf];
  if (slot != kUnset) return slot;
  // A copy, so the date pattern added below never changes the shared style sheet.
  json::object s = styles_.xfs[xf].style;
  if (dateWithoutFormat && !s.contains("n")) s["n"] = json::object{{"pattern", "yyyy-mm-dd"}};
  slot = s.empty() ? 0 : book_.styles().internInline(s);
  return slot;
}

// Every token before the first start tag is skipped. That start tag is taken as the root, and its
// absence is an error.
void SheetReader::read(XmlScanner& sc, SheetResult& out) {
  // Root element first.
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("no worksheet element");
    if (t == XmlToken::Start) break;
  }
  // The root's namespaces are kept only while capturing, for captureSheetElement to write carried
  // children with.
  if (capture_) rootNs_ = rootNamespaces(sc.attrs());
  for (;;) {
    const auto t = sc.next();
    // The walk stops at the root's end tag (depth 0), and also stops without an error when the
    // file ends.
    if (t == XmlToken::Eof || (t == XmlToken::End && sc.depth() == 0)) break;
    if (t != XmlToken::Start) continue;
    const auto name = localName(sc.name());
    // sheetData is always read into the grid. When capturing, children that carriesWorksheetChild
    // accepts are kept as written, and all others go to their readers.
    if (name == "sheetData") readSheetData(sc);
    else if (capture_ && carriesWorksheetChild(name)) carryElement(sc, std::string(name), out);
    else readElement(sc, std::string(name), out);
  }
}

// A self-closing sheetData has one more token, its close, to consume. It then returns without
// reaching flushAll.
void SheetReader::readSheetData(XmlScanner& sc) {
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  // readRow and skipElement each consume a whole child, so the first end tag seen here is
  // sheetData's own.
  for (;;) {
    const auto u = sc.next();
    if (u == XmlToken::Eof) throw XmlError("unterminated sheetData");
    if (u == XmlToken::End) break;
    if (u == XmlToken::Start) {
      if (localName(sc.name()) == "row") readRow(sc);
      else sc.skipElement();
    }
  }
  // Runs once, after the last row.
  flushAll();
}

namespace {

/// The unprefixed attributes of a start tag, decoded, in their order
/// (prefixed ones belong to namespaces that are not carried along).
json::object plainAttributes(std::string_view attrs) {
  // A repeated attribute name keeps the later value, since it is assigned over the earlier one.
  json::object out;
  AttrIter it(attrs);
  std::string_view name, raw;
  while (it.next(name, raw)) {
    if (name.find(':') == std::string_view::npos) out[name] = unescapeXml(raw);
  }
  return out;
}

}  // namespace

// The elements around sheetData; unknown ones are skipped.
void SheetReader::readElement(XmlScanner& sc, const std::string& name, SheetResult& out) {
  // Elements with children go to readers that consume the whole element and return at once. The
  // rest are read from their start-tag attributes only.
  if (name == "sheetPr") return readSheetPr(sc, out);
  if (name == "sheetViews") return readSheetViews(sc);
  if (name == "cols") return readCols(sc);
  if (name == "mergeCells") return readMergeCells(sc);
  if (name == "hyperlinks") return readHyperlinks(sc);
  if (name == "dataValidations") return readDataValidations(sc, out);
  if (name == "conditionalFormatting") return readConditionalFormatting(sc, out);
  if (name == "extLst") return readExtensionRules(sc.captureElement(), out);
  if (name == "headerFooter") return readHeaderFooter(sc, out);
  if (name == "rowBreaks" || name == "colBreaks") return readBreaks(sc, name, out);
  // Names not listed below fall through and are only consumed.
  const std::string a(sc.attrs());
  if (name == "sheetFormatPr") readSheetFormatPr(a);
  else if (name == "pageMargins") readPageMargins(a, out);
  else if (name == "pageSetup") readPageSetup(a, out);
  else if (name == "printOptions") readPrintOptions(a, out);
  else if (name == "drawing") out.drawingRid = attr(a, "id");
  else if (name == "legacyDrawing") out.legacyRid = attr(a, "id");
  else if (name == "legacyDrawingHF") out.tail.legacyDrawingHF = attr(a, "id");
  else if (name == "sheetProtection") out.sheetProtection = plainAttributes(a);
  // Consumes what remains of the element: the close token of a self-closing tag, or the element
  // with all its children.
  if (sc.selfClosing()) sc.next();
  else sc.skipElement();
}

// A child kept as written. Conditional formats are still read into the
// rules the grid shows; the drawing still gives its pictures to the model
// (the export writes the carried element and not the model's when both exist).
void SheetReader::carryElement(XmlScanner& sc, const std::string& name, SheetResult& out) {
  // The attributes are copied before captureElement moves the scanner past the element.
  const std::string a(sc.attrs());
  const auto raw = sc.captureElement();
  if (name == "conditionalFormatting") {
    // The captured text is scanned again, and its first token puts the scanner on the
    // conditionalFormatting start tag, as readElement would.
    XmlScanner again(raw);
    again.next();
    readConditionalFormatting(again, out);
  } else if (name == "extLst") {
    readExtensionRules(raw, out);
  } else if (name == "drawing") {
    out.drawingRid = attr(a, "id");
  }
  if (name == "AlternateContent") {
    // Kept only when it wraps a child that is carried, never one the model writes.
    const auto wrapped = orderingName(kit::CarriedElement{name, raw});
    // Returns before capturing, so the wrapper is dropped when its wrapped name is empty, is
    // itself AlternateContent, or names a child that is not carried.
    if (wrapped.empty() || wrapped == "AlternateContent" || !carriesWorksheetChild(wrapped)) return;
  }
  auto el = captureSheetElement(name, raw, rootNs_, *capture_);
  // An element that captureSheetElement declines is dropped.
  if (!el) return;
  // Only the first autoFilter that filterFromXml can read becomes the model's filter. A later one,
  // or one that does not read, is carried as written.
  if (name == "autoFilter" && !out.filter) {
    // Modelled when it reads; carried as written otherwise.
    if (auto f = filterFromXml(el->xml)) {
      out.filter = std::move(*f);
      return;
    }
  }
  out.carried.push_back(std::move(*el));
}

void SheetReader::readSheetPr(XmlScanner& sc, SheetResult& out) {
  auto& cfg = sheet_.config();
  // The codeName is read first, so a self-closing sheetPr still gives it (empty when absent).
  out.tail.codeName = attr(sc.attrs(), "codeName");
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  untilEnd(sc, "sheetPr", [&](std::string_view n) {
    if (n == "tabColor") {
      // The tab colour changes only when hashColour accepts the rgb value.
      if (auto h = hashColour(attr(sc.attrs(), "rgb"))) cfg.tabColor = *h;
    } else if (n == "pageSetUpPr") {
      // Whenever pageSetUpPr is present, fitToPage is stored as a boolean, false when the
      // attribute is absent.
      out.pageSetup["fitToPage"] = isTrue(attr(sc.attrs(), "fitToPage"));
    }
  });
}

// Grid lines from the first view; the first frozen pane.
void SheetReader::readSheetViews(XmlScanner& sc) {
  // firstView_ is a member, so only the first sheetView of the part can turn grid lines off. Later
  // calls and later views only clear the flag.
  auto& cfg = sheet_.config();
  untilEnd(sc, "sheetViews", [&](std::string_view n) {
    if (n == "sheetView") {
      if (firstView_ && attr(sc.attrs(), "showGridLines") == "0") cfg.showGridlines = 0;
      if (firstView_ && attr(sc.attrs(), "showGridLines") == "false") cfg.showGridlines = 0;
      firstView_ = false;
    } else if (n == "pane") {
      const auto state = attr(sc.attrs(), "state");
      // A frozen pane is taken only while both freeze starts are still negative, so the first one
      // wins. The splits are clamped, for example xSplit 2 and ySplit 1 give Freeze{2, 1, 1, 2}.
      if ((state == "frozen" || state == "frozenSplit") && cfg.freeze.startRow < 0 && cfg.freeze.startColumn < 0) {
        const auto x = static_cast<std::int32_t>(std::clamp(parseNumber(attr(sc.attrs(), "xSplit")).value_or(0), 0.0, 16384.0));
        const auto y = static_cast<std::int32_t>(std::clamp(parseNumber(attr(sc.attrs(), "ySplit")).value_or(0), 0.0, 1048576.0));
        cfg.freeze = kit::Freeze{x, y, y, x};
      }
    }
  });
}

void SheetReader::readSheetFormatPr(const std::string& a) {
  auto& cfg = sheet_.config();
  // Values outside 0 to 1000 (exclusive) are ignored. A height of 15 becomes round(20) = 20 and a
  // width of 8.43 becomes round(63.225) = 63.
  if (auto h = parseNumber(attr(a, "defaultRowHeight")); h && *h > 0 && *h < 1000) cfg.defaultRowHeight = std::round(*h * 4 / 3);
  if (auto w = parseNumber(attr(a, "defaultColWidth")); w && *w > 0 && *w < 1000) cfg.defaultColumnWidth = std::round(*w * 7.5);
}

void SheetReader::readCols(XmlScanner& sc) {
  untilEnd(sc, "cols", [&](std::string_view n) {
    if (n != "col") return;
    // A col without both bounds, with min below 1, with max below min or with max past kMaxColumns
    // is skipped whole.
    const auto lo = parseNumber(attr(sc.attrs(), "min")), hi = parseNumber(attr(sc.attrs(), "max"));
    if (!lo || !hi || *lo < 1 || *hi < *lo || *hi > kit::kMaxColumns) return;
    const auto width = parseNumber(attr(sc.attrs(), "width"));
    const bool hidden = isTrue(attr(sc.attrs(), "hidden"));
    // A column with neither a width nor hidden set changes nothing, so it uses no record.
    if (!width && !hidden) return;
    // columnRecords_ counts across every col element of the part and stops at kMaxColumnRecords.
    // For example, min 2 max 4 touches indices 1 to 3 and uses three records.
    for (int c = static_cast<int>(*lo); c <= static_cast<int>(*hi) && columnRecords_ < limits::kMaxColumnRecords; ++c, ++columnRecords_) {
      auto& info = sheet_.columnInfo().at(c - 1);
      // A width outside 0 to 10000 is not applied, but hidden still is. A width of 10 becomes 75.
      if (width && *width >= 0 && *width < 10000) info.w = std::round(*width * 7.5);
      if (hidden) info.hd = 1;
    }
  });
}

void SheetReader::readMergeCells(XmlScanner& sc) {
  untilEnd(sc, "mergeCells", [&](std::string_view n) {
    if (n != "mergeCell") return;
    const auto ref = attr(sc.attrs(), "ref");
    // A single-cell ref without ':' is not a merge. A ref that parseRangeRef rejects is also
    // skipped.
    if (ref.find(':') == std::string::npos) return;
    if (auto r = parseRangeRef(ref)) sheet_.merges().push_back(*r);
  });
}

void SheetReader::readHyperlinks(XmlScanner& sc) {
  untilEnd(sc, "hyperlinks", [&](std::string_view n) {
    // The three attributes are kept as text, empty when absent, with no checks here.
    if (n == "hyperlink") hyperlinks_.push_back({attr(sc.attrs(), "ref"), attr(sc.attrs(), "id"), attr(sc.attrs(), "location")});
  });
}

void SheetReader::readDataValidations(XmlScanner& sc, SheetResult& out) {
  untilEnd(sc, "dataValidations", [&](std::string_view n) {
    if (n == "dataValidation") readValidation(sc, out);
  });
}

void SheetReader::readPageMargins(const std::string& a, SheetResult& out) {
  json::object m;
  for (auto key : {"left", "right", "top", "bottom", "header", "footer"}) {
    // Only margins that parse are stored. The "margins" key is set only if at least one does.
    if (auto v = parseNumber(attr(a, key))) m[key] = *v;
  }
  if (!m.empty()) out.pageSetup["margins"] = std::move(m);
}

// Every attribute is kept, absent ones as their defaults.
void SheetReader::readPageSetup(const std::string& a, SheetResult& out) {
  auto& p = out.pageSetup;
  auto flag = [&](std::string_view key) { return isTrue(attr(a, key)); };
  // A number that is absent or does not parse takes the fallback, so every key below that uses it
  // is always set.
  auto number = [&](std::string_view key, double fallback) { return kit::numberValue(parseNumber(attr(a, key)).value_or(fallback)); };
  // The value, or `fallback` when absent (or spelt `alsoFallback`).
  auto text = [&](std::string_view key, std::string_view fallback, std::string_view alsoFallback = {}) {
    const auto v = attr(a, key);
    return v.empty() || (!alsoFallback.empty() && v == alsoFallback) ? std::string(fallback) : v;
  };
  // For example, orientation="default" or an absent orientation both give "portrait", and
  // cellComments="none" gives "None".
  p["orientation"] = text("orientation", "portrait", "default");
  // paperSize is the only number left out when absent.
  if (auto v = parseNumber(attr(a, "paperSize"))) p["paperSize"] = kit::numberValue(*v);
  p["horizontalDpi"] = number("horizontalDpi", 4294967295.0);
  p["verticalDpi"] = number("verticalDpi", 4294967295.0);
  p["pageOrder"] = text("pageOrder", "downThenOver");
  p["blackAndWhite"] = flag("blackAndWhite");
  p["draft"] = flag("draft");
  p["cellComments"] = text("cellComments", "None", "none");
  p["errors"] = text("errors", "displayed");
  p["scale"] = number("scale", 100);
  p["fitToWidth"] = number("fitToWidth", 1);
  p["fitToHeight"] = number("fitToHeight", 1);
  p["firstPageNumber"] = number("firstPageNumber", 1);
  p["useFirstPageNumber"] = flag("useFirstPageNumber");
  p["usePrinterDefaults"] = flag("usePrinterDefaults");
  p["copies"] = number("copies", 1);
}

void SheetReader::readPrintOptions(const std::string& a, SheetResult& out) {
  // Each option is present as a boolean, and an absent attribute gives false.
  out.pageSetup["showRowColHeaders"] = isTrue(attr(a, "headings"));
  out.pageSetup["showGridLines"] = isTrue(attr(a, "gridLines"));
  out.pageSetup["horizontalCentered"] = isTrue(attr(a, "horizontalCentered"));
  out.pageSetup["verticalCentered"] = isTrue(attr(a, "verticalCentered"));
}

void SheetReader::readHeaderFooter(XmlScanner& sc, SheetResult& out) {
  // Set even for a self-closing headerFooter, which records only its two flags.
  out.hasHeaderFooter = true;
  auto& hf = out.headerFooter;
  hf["differentFirst"] = isTrue(attr(sc.attrs(), "differentFirst"));
  hf["differentOddEven"] = isTrue(attr(sc.attrs(), "differentOddEven"));
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  untilEnd(sc, "headerFooter", [&](std::string_view name) {
    const std::string n(name);
    // Every child's text is consumed, known or not, so untilEnd next sees a sibling or the closing
    // tag. For a self-closing child the comma expression consumes its close and yields an empty
    // string.
    auto text = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
    if (n == "oddHeader" || n == "oddFooter" || n == "evenHeader" || n == "evenFooter" || n == "firstHeader" || n == "firstFooter") {
      hf[n] = std::move(text);
    }
  });
}

void SheetReader::readBreaks(XmlScanner& sc, const std::string& name, SheetResult& out) {
  // The list is chosen by name. Any rowBreaks or colBreaks end tag ends the loop.
  auto& list = name == "rowBreaks" ? out.tail.rowBreaks : out.tail.colBreaks;
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated breaks");
    if (t == XmlToken::End && (localName(sc.name()) == "rowBreaks" || localName(sc.name()) == "colBreaks")) return;
    if (t == XmlToken::Start && localName(sc.name()) == "brk") {
      auto b = breakRecord(sc.attrs());
      // A brk that breakRecord rejects is skipped, and each list stops at 10000 entries.
      if (b && list.size() < 10000) list.push_back(std::move(*b));
    }
  }
}

// For each merge, every stored cell other than the one at its start row and start column is
// replaced by an empty cell in the same column. A 2×2 merge keeps its anchor and clears the other
// three.
void dropCoveredCells(kit::Worksheet& sheet) {
  for (const auto& m : sheet.merges()) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> covered;
    // The positions are collected first and written afterwards, so setCell does not change the
    // sheet while forEachCell walks it.
    sheet.forEachCell(m, [&](std::int32_t r, const kit::Cell& c) {
      if (r != m.startRow || static_cast<std::int32_t>(c.col) != m.startColumn) covered.emplace_back(r, c.col);
    });
    for (const auto& [r, c] : covered) {
      kit::Cell empty;
      empty.col = c;
      sheet.setCell(r, empty);
    }
  }
}

}  // namespace telvo::excel::detail
