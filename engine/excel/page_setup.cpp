/*
 * Translates a sheet's page setup between the file-side records (pageSetup keys such as paperSize,
 * fitToPage and showGridLines, plus the header/footer record) and a normalised record that uses
 * paper names, margin presets and print-feature keys. It also applies user edits, keyed by the
 * normalised names, back onto the file-side records. Edits for a sheet are merged with
 * mergePageSetupEdit and kept either in a snapshot resource or in the workbook's side records.
 * effectivePageSetup applies them to a passthrough entry and normalises the result, while
 * applyPageSetupToSheet applies them to build what is written. In an edit an absent key leaves the
 * file value and a null clears it, and page breaks travel as sorted, deduplicated lists of ids.
 */
#include "excel/page_setup.hpp"

#include "excel/passthrough.hpp"
#include "kit/json_util.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace telvo::excel {

namespace {

// Paper sizes in inches, portrait, with the file's paper code; the ISO sizes are converted from
// millimetres, so A4 is about 8.27 by 11.69.
struct Paper {
  std::string_view name;
  double w, h;
  int code;
};
constexpr Paper kPapers[] = {{"A4", 210 / 25.4, 297 / 25.4, 9},
                             {"A3", 297 / 25.4, 420 / 25.4, 8},
                             {"A5", 148 / 25.4, 210 / 25.4, 11},
                             {"Letter", 8.5, 11, 1},
                             {"Legal", 8.5, 14, 5}};

struct Preset {
  std::string_view name;
  Margins m;
};
// Named margin sets in inches, in Margins field order left, right, top, bottom, header, footer;
// the first entry is also the fallback for unknown names.
const Preset kPresets[] = {{"normal", {0.7, 0.7, 0.75, 0.75, 0.3, 0.3}},
                           {"wide", {1, 1, 1, 1, 0.5, 0.5}},
                           {"narrow", {0.25, 0.25, 0.75, 0.75, 0.3, 0.3}}};

// Unknown names, "custom" included, fall back to the "normal" preset because it is first in the
// table.
const Margins& presetMargins(std::string_view name) {
  for (const auto& p : kPresets) {
    if (p.name == name) return p.m;
  }
  return kPresets[0].m;
}

// The keys are the ones marginsOf and normalisePageSetup read back.
json::object marginsJson(const Margins& m) {
  return {{"left", kit::numberValue(m.left)},     {"right", kit::numberValue(m.right)},
          {"top", kit::numberValue(m.top)},       {"bottom", kit::numberValue(m.bottom)},
          {"header", kit::numberValue(m.header)}, {"footer", kit::numberValue(m.footer)}};
}

// if_contains gives a null pointer for an absent key, and that pointer goes to kit::truthy as it
// is.
bool isTrue(const json::object& o, std::string_view k) { return kit::truthy(o.if_contains(k)); }
// An owned copy of kit::stringField's result, so it does not depend on the object's storage;
// nothing when that gives nothing.
std::optional<std::string> str(const json::object& o, std::string_view k) {
  auto s = kit::stringField(o, k);
  if (!s) return std::nullopt;
  return std::string(*s);
}

// Pairs of normalised key and file header/footer key; the plain header and footer are the file's
// odd-page ones.
constexpr std::pair<std::string_view, std::string_view> kHfNames[] = {
    {"header", "oddHeader"},       {"footer", "oddFooter"},         {"firstHeader", "firstHeader"},
    {"firstFooter", "firstFooter"}, {"evenHeader", "evenHeader"},    {"evenFooter", "evenFooter"}};

// A cleared field is stored as JSON null, distinct from a field never edited
// (absent); applying it removes the file value.
bool present(const json::object& o, std::string_view k) { return o.contains(k); }

// Takes an array of plain numbers or of objects with a numeric "id". Values are truncated to
// integers and collected in a set, so the result is ascending with no duplicates. For [5, {"id":
// 3}, 5.7] it yields [3, 5], and a missing or non-array value gives an empty array.
json::array sortedBreaks(const json::value* v) {
  std::set<long long> ids;
  if (v && v->is_array()) {
    for (const auto& e : v->get_array()) {
      std::optional<double> n = kit::asNumber(&e);
      if (!n && e.is_object()) n = kit::numberField(e.get_object(), "id");
      if (n) ids.insert(static_cast<long long>(*n));
    }
  }
  json::array out;
  for (auto i : ids) out.push_back(i);
  return out;
}

}  // namespace

// Unknown names map to 9, the A4 code, which matches paperName's fallback.
int paperCode(std::string_view paper) {
  for (const auto& p : kPapers) {
    if (p.name == paper) return p.code;
  }
  return 9;
}

// An unknown code reads back as A4.
std::string paperName(long long code) {
  for (const auto& p : kPapers) {
    if (p.code == code) return std::string(p.name);
  }
  return "A4";
}

// fitToWidth 0 stands for not fitting to pages; normalisePageSetup writes the same value when the
// file has fitToPage off.
json::object defaultPageSetup() {
  return {{"orientation", "portrait"}, {"paper", "A4"},           {"margin", "normal"},       {"scale", 100},
          {"fitToWidth", 0},           {"printGridlines", false}, {"printHeadings", false}};
}

// Compares only the four page margins, each within 0.02 inches, and ignores the header and footer
// distances; the first preset that matches wins. Left 0.71 with the rest as in normal gives
// "normal", while left 0.5 matches no preset and gives "custom".
std::string matchMarginPreset(const Margins& m) {
  for (const auto& p : kPresets) {
    if (std::fabs(m.left - p.m.left) < 0.02 && std::fabs(m.right - p.m.right) < 0.02 && std::fabs(m.top - p.m.top) < 0.02 &&
        std::fabs(m.bottom - p.m.bottom) < 0.02) {
      return std::string(p.name);
    }
  }
  return "custom";
}

// An explicit margins object wins, and its numeric fields override the normal preset, so a record
// giving only left 1 keeps normal's other five values. Without one, the preset named by "margin"
// is used, and a missing or unknown name, "custom" included, gives normal.
Margins marginsOf(const json::object& setup) {
  if (auto* m = setup.if_contains("margins"); m && m->is_object()) {
    Margins out = presetMargins("normal");
    const auto& o = m->get_object();
    if (auto v = kit::numberField(o, "left")) out.left = *v;
    if (auto v = kit::numberField(o, "right")) out.right = *v;
    if (auto v = kit::numberField(o, "top")) out.top = *v;
    if (auto v = kit::numberField(o, "bottom")) out.bottom = *v;
    if (auto v = kit::numberField(o, "header")) out.header = *v;
    if (auto v = kit::numberField(o, "footer")) out.footer = *v;
    return out;
  }
  return presetMargins(kit::stringField(setup, "margin").value_or("normal"));
}

// Names in the table are distinct, so the matching entry is taken and an unknown paper stays A4.
// Landscape swaps the sides, so A4 landscape is about 11.69 by 8.27.
std::pair<double, double> paperInches(const json::object& setup) {
  const auto name = kit::stringField(setup, "paper").value_or("A4");
  const Paper* paper = &kPapers[0];
  for (const auto& p : kPapers) {
    if (p.name == name) paper = &p;
  }
  if (kit::stringField(setup, "orientation") == std::optional<std::string_view>("landscape")) return {paper->h, paper->w};
  return {paper->w, paper->h};
}

// Areas may be separated by "&&", ";" or ","; each piece is trimmed of spaces, tabs and line
// breaks, and blank pieces are dropped. "A1:B2 && C3:D4;;" gives ["A1:B2", "C3:D4"], while a
// single "&" stays part of the text.
std::vector<std::string> splitPrintAreas(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    auto b = cur.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) {
      auto e = cur.find_last_not_of(" \t\r\n");
      out.push_back(cur.substr(b, e - b + 1));
    }
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The second "&" is consumed by the extra index step.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      flush();
      ++i;
    } else if (text[i] == ';' || text[i] == ',') {
      flush();
    } else {
      cur.push_back(text[i]);
    }
  }
  flush();
  return out;
}

// Starts from defaultPageSetup, so every key it declares is set even when both inputs are missing;
// header/footer texts are copied only when non-empty.
json::object normalisePageSetup(const json::object* file, const json::object* hf) {
  json::object n = defaultPageSetup();
  if (hf) {
    for (const auto& [norm, fileKey] : kHfNames) {
      if (auto s = kit::stringField(*hf, fileKey); s && !s->empty()) n[norm] = *s;
    }
    if (isTrue(*hf, "differentFirst")) n["differentFirst"] = true;
    if (isTrue(*hf, "differentOddEven")) n["differentOddEven"] = true;
  }
  if (!file) return n;
  const auto& f = *file;
  // Margins are taken only when the file gives a numeric left margin. Any other missing side comes
  // from the normal preset, and the preset name is recomputed from the values.
  if (auto* m = f.if_contains("margins"); m && m->is_object() && kit::numberField(m->get_object(), "left")) {
    Margins mm = presetMargins("normal");
    const auto& o = m->get_object();
    if (auto v = kit::numberField(o, "left")) mm.left = *v;
    if (auto v = kit::numberField(o, "right")) mm.right = *v;
    if (auto v = kit::numberField(o, "top")) mm.top = *v;
    if (auto v = kit::numberField(o, "bottom")) mm.bottom = *v;
    if (auto v = kit::numberField(o, "header")) mm.header = *v;
    if (auto v = kit::numberField(o, "footer")) mm.footer = *v;
    n["margins"] = marginsJson(mm);
    n["margin"] = matchMarginPreset(mm);
  }
  // Any orientation other than landscape, a missing one included, reads as portrait.
  n["orientation"] = kit::stringField(f, "orientation") == std::optional<std::string_view>("landscape") ? "landscape" : "portrait";
  if (auto code = kit::numberField(f, "paperSize")) n["paper"] = paperName(static_cast<long long>(*code));
  n["scale"] = kit::numberValue(kit::numberField(f, "scale").value_or(100));
  // With fitting on, a missing side counts as 1 page; with it off only fitToWidth is set, to 0,
  // and fitToHeight stays absent.
  if (isTrue(f, "fitToPage")) {
    n["fitToWidth"] = kit::numberValue(kit::numberField(f, "fitToWidth").value_or(1));
    n["fitToHeight"] = kit::numberValue(kit::numberField(f, "fitToHeight").value_or(1));
  } else {
    n["fitToWidth"] = 0;
  }
  // File flag names are mapped to normalised names here; applySheetOptionEdits does the reverse
  // mapping.
  n["printGridlines"] = isTrue(f, "showGridLines");
  n["printHeadings"] = isTrue(f, "showRowColHeaders");
  if (auto s = kit::stringField(f, "printArea"); s && !s->empty()) n["printArea"] = *s;
  if (auto s = kit::stringField(f, "printTitlesRow"); s && !s->empty()) n["printTitleRows"] = *s;
  if (auto s = kit::stringField(f, "printTitlesColumn"); s && !s->empty()) n["printTitleColumns"] = *s;
  if (isTrue(f, "horizontalCentered")) n["centerHorizontally"] = true;
  if (isTrue(f, "verticalCentered")) n["centerVertically"] = true;
  if (isTrue(f, "blackAndWhite")) n["blackAndWhite"] = true;
  if (isTrue(f, "draft")) n["draft"] = true;
  // Only the non-default page order is recorded.
  if (kit::stringField(f, "pageOrder") == std::optional<std::string_view>("overThenDown")) n["pageOrder"] = "overThenDown";
  // The start number counts only when the file says to use it.
  if (isTrue(f, "useFirstPageNumber")) {
    if (auto v = kit::numberField(f, "firstPageNumber")) n["firstPageNumber"] = kit::numberValue(*v);
  }
  // Unrecognised comment and error choices are left out rather than copied, so the normalised
  // record holds only the listed values.
  const auto comments = kit::stringField(f, "cellComments").value_or("");
  if (comments == "atEnd" || comments == "asDisplayed") n["comments"] = comments;
  const auto errors = kit::stringField(f, "errors").value_or("");
  if (errors == "blank" || errors == "dash" || errors == "NA") n["errors"] = errors;
  return n;
}

namespace {

// Margins given whole, or a preset that keeps the header and footer distances already set.
void applyMarginEdits(json::object& p, const json::object& e) {
  if (auto* m = e.if_contains("margins"); m && m->is_object()) {
    p["margins"] = m->get_object();
  } else if (auto s = str(e, "margin"); s && *s != "custom") {
    const auto& pm = presetMargins(*s);
    json::object m2 = marginsJson(pm);
    // The header and footer distances are kept from the existing margins when it has them;
    // otherwise the preset's own values are used.
    if (auto* old = p.if_contains("margins"); old && old->is_object()) {
      if (auto v = kit::numberField(old->get_object(), "header")) m2["header"] = kit::numberValue(*v);
      if (auto v = kit::numberField(old->get_object(), "footer")) m2["footer"] = kit::numberValue(*v);
    }
    p["margins"] = std::move(m2);
  }
}

// Fit to pages: a missing side keeps what the file had; neither side positive turns fitting off.
void applyFitEdits(json::object& p, const json::object& e) {
  // Nothing changes unless the edit names at least one side.
  if (!present(e, "fitToWidth") && !present(e, "fitToHeight")) return;
  // Normalising the current record is how the file's present fit is read; with fitToPage off, both
  // sides come back as 0.
  const auto n = normalisePageSetup(&p, nullptr);
  const double nW = kit::numberField(n, "fitToWidth").value_or(0);
  const double nH = kit::numberField(n, "fitToHeight").value_or(0);
  // A file fitting 1 by 2 with an edit of fitToWidth 3 gives 3 by 2. An edit of fitToWidth 0 on a
  // file that does not fit gives 0 by 0, which turns fitting off and removes both sizes.
  const double width = kit::numberField(e, "fitToWidth").value_or(nW);
  double height = 0;
  if (auto h = kit::numberField(e, "fitToHeight")) height = *h;
  else if (nW != 0 || nH != 0) height = nH;
  const bool fitted = width > 0 || height > 0;
  p["fitToPage"] = fitted;
  if (fitted) {
    p["fitToWidth"] = kit::numberValue(width);
    p["fitToHeight"] = kit::numberValue(height);
  } else {
    p.erase("fitToWidth");
    p.erase("fitToHeight");
  }
}

void applyPrintAreaEdit(json::object& p, const json::object& e) {
  // Areas are re-joined with "&&", so "A1:B2, C1:D2" is stored as "A1:B2&&C1:D2"; an edit that
  // leaves no area, such as an empty text, removes the file value.
  if (!present(e, "printArea")) return;
  std::string joined;
  for (const auto& a : splitPrintAreas(kit::stringField(e, "printArea").value_or(""))) {
    if (!joined.empty()) joined += "&&";
    joined += a;
  }
  if (joined.empty()) p.erase("printArea");
  else p["printArea"] = joined;
}

// The sheet options: gridlines, headings, centring, titles, page order and numbering, quality, comments, errors.
void applySheetOptionEdits(json::object& p, const json::object& e) {
  if (present(e, "printGridlines")) p["showGridLines"] = isTrue(e, "printGridlines");
  if (present(e, "printHeadings")) p["showRowColHeaders"] = isTrue(e, "printHeadings");
  if (present(e, "centerHorizontally")) p["horizontalCentered"] = isTrue(e, "centerHorizontally");
  if (present(e, "centerVertically")) p["verticalCentered"] = isTrue(e, "centerVertically");
  // Print titles map from normalised to file names; an empty value, or one kit::stringField does
  // not give as text, removes the file key.
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"printTitleRows", "printTitlesRow"},
                          {"printTitleColumns", "printTitlesColumn"}}) {
    if (!present(e, from)) continue;
    auto s = kit::stringField(e, from);
    if (s && !s->empty()) p[to] = *s;
    else p.erase(to);
  }
  // Page order is written as given, and only when it is a non-empty text.
  if (auto s = str(e, "pageOrder"); s && !s->empty()) p["pageOrder"] = *s;
  // A number turns the custom start on; any other value turns it off and resets the stored start
  // to 1.
  if (present(e, "firstPageNumber")) {
    auto v = kit::numberField(e, "firstPageNumber");
    p["useFirstPageNumber"] = v.has_value();
    p["firstPageNumber"] = kit::numberValue(v.value_or(1));
  }
  if (present(e, "blackAndWhite")) p["blackAndWhite"] = isTrue(e, "blackAndWhite");
  if (present(e, "draft")) p["draft"] = isTrue(e, "draft");
  // Values other than atEnd and asDisplayed are stored as "None".
  if (present(e, "comments")) {
    const auto c = kit::stringField(e, "comments").value_or("");
    p["cellComments"] = c == "atEnd" || c == "asDisplayed" ? std::string(c) : std::string("None");
  }
  // An empty or non-text errors choice is stored as "displayed".
  if (present(e, "errors")) {
    auto s = kit::stringField(e, "errors");
    if (s && !s->empty()) p["errors"] = *s;
    else p["errors"] = "displayed";
  }
}

}  // namespace

// Edits are applied to a copy of the file record. Paper names are stored as codes through
// paperCode, so an unknown name becomes 9.
json::object applyPageSetupEdits(const json::object* file, const json::object& e) {
  json::object p = file ? *file : json::object{};
  if (auto s = str(e, "orientation"); s && !s->empty()) p["orientation"] = *s;
  if (auto s = str(e, "paper"); s && !s->empty()) p["paperSize"] = paperCode(*s);
  applyMarginEdits(p, e);
  applyFitEdits(p, e);
  if (auto v = kit::numberField(e, "scale")) p["scale"] = kit::numberValue(*v);
  applyPrintAreaEdit(p, e);
  applySheetOptionEdits(p, e);
  // Only top-level null members are dropped; nulls nested inside a margins object stay.
  for (auto it = p.begin(); it != p.end();) {
    if (it->value().is_null()) it = p.erase(it);
    else ++it;
  }
  return p;
}

// A header/footer text edited to empty or non-text removes the file key; a flag is stored only
// when true and is otherwise removed.
json::object applyHeaderFooterEdits(const json::object* file, const json::object& e) {
  json::object hf = file ? *file : json::object{};
  for (const auto& [norm, fileKey] : kHfNames) {
    if (!present(e, norm)) continue;
    auto s = kit::stringField(e, norm);
    if (s && !s->empty()) hf[fileKey] = *s;
    else hf.erase(fileKey);
  }
  for (auto k : {"differentFirst", "differentOddEven"}) {
    if (!present(e, k)) continue;
    if (isTrue(e, k)) hf[k] = true;
    else hf.erase(k);
  }
  return hf;
}

// The entry's records are used only when they are objects.
json::object effectivePageSetup(const json::object* entry, const json::object* edits) {
  static const json::object kEmpty;
  const json::object& ed = edits ? *edits : kEmpty;
  const json::object* ps = entry && entry->contains("pageSetup") && entry->at("pageSetup").is_object() ? &entry->at("pageSetup").get_object() : nullptr;
  const json::object* hf = entry && entry->contains("headerFooter") && entry->at("headerFooter").is_object() ? &entry->at("headerFooter").get_object() : nullptr;
  const auto p = applyPageSetupEdits(ps, ed);
  const auto h = applyHeaderFooterEdits(hf, ed);
  auto n = normalisePageSetup(&p, &h);
  // With neither a file page setup nor edits, the record is rebuilt from the defaults and the file
  // header/footer alone, not from the empty record the edit path produced.
  if (!ps && ed.empty()) n = normalisePageSetup(nullptr, hf);
  for (auto key : {"rowBreaks", "colBreaks"}) {
    // A break key in the edits replaces the entry's list even when it is empty or null, which
    // clears the breaks; an empty result leaves the key out of the record.
    const json::value* src = ed.contains(key) ? ed.if_contains(key) : (entry ? entry->if_contains(key) : nullptr);
    auto list = sortedBreaks(src);
    if (!list.empty()) n[key] = std::move(list);
  }
  return n;
}

// A shallow merge: nested records such as margins are replaced whole, and null values are copied
// so they still clear the file value later.
json::object mergePageSetupEdit(const json::object& edits, const json::object& change) {
  json::object out = edits;
  for (const auto& kv : change) out[kv.key()] = kv.value();
  return out;
}

// Returns both complete lists, and a row or column of 0 or less adds nothing to its list. With
// rowBreaks [3] and a call for row 7, column 0, rowBreaks becomes [3, 7] and colBreaks keeps what
// it had.
json::object addPageBreak(const json::object& setup, long long row, long long col) {
  std::set<long long> rows, cols;
  for (const auto& v : sortedBreaks(setup.if_contains("rowBreaks"))) rows.insert(v.as_int64());
  for (const auto& v : sortedBreaks(setup.if_contains("colBreaks"))) cols.insert(v.as_int64());
  if (row > 0) rows.insert(row);
  if (col > 0) cols.insert(col);
  json::array r(rows.begin(), rows.end()), c(cols.begin(), cols.end());
  return {{"rowBreaks", std::move(r)}, {"colBreaks", std::move(c)}};
}

// A value that matches no break leaves that list unchanged, so one side can be removed by passing
// a non-matching value for the other.
json::object removePageBreak(const json::object& setup, long long row, long long col) {
  json::array r, c;
  for (const auto& v : sortedBreaks(setup.if_contains("rowBreaks"))) {
    if (v.as_int64() != row) r.push_back(v);
  }
  for (const auto& v : sortedBreaks(setup.if_contains("colBreaks"))) {
    if (v.as_int64() != col) c.push_back(v);
  }
  return {{"rowBreaks", std::move(r)}, {"colBreaks", std::move(c)}};
}

// The first resource with the edits name and a text data field is parsed; one with the name but no
// text data is passed over.
json::object readPageSetupEdits(const json::object& snapshot) {
  const auto* res = snapshot.if_contains("resources");
  if (!res || !res->is_array()) return {};
  for (const auto& e : res->get_array()) {
    if (!e.is_object()) continue;
    if (kit::stringField(e.get_object(), "name") == std::optional<std::string_view>(kPageSetupEditsResource)) {
      if (auto d = kit::stringField(e.get_object(), "data")) return kit::parsePageSetupEditsText(*d);
    }
  }
  return {};
}

const json::object& readPageSetupEdits(const kit::Workbook& book) { return book.sideRecords().pageSetupEdits; }

void writePageSetupEdits(json::object& snapshot, const json::object& edits) {
  json::array res;
  // Every resource with the edits name is dropped before the new one is appended, so duplicates
  // collapse to one; a non-array resources value is replaced by a new array.
  if (auto* r = snapshot.if_contains("resources"); r && r->is_array()) {
    for (const auto& e : r->get_array()) {
      if (e.is_object() && kit::stringField(e.get_object(), "name") == std::optional<std::string_view>(kPageSetupEditsResource)) continue;
      res.push_back(e);
    }
  }
  if (!edits.empty()) res.push_back(json::object{{"name", kPageSetupEditsResource}, {"data", json::serialize(edits)}});
  snapshot["resources"] = std::move(res);
}

void writePageSetupEdits(kit::Workbook& book, const json::object& edits) {
  json::object kept;
  // Only object values, one partial record per sheet id, are kept.
  for (const auto& kv : edits) {
    if (kv.value().is_object()) kept[kv.key()] = kv.value();
  }
  book.sideRecords().pageSetupEdits = std::move(kept);
}

SheetPageSetup applyPageSetupToSheet(const json::object* entry, const json::object* edits, const json::object* firstSheet) {
  SheetPageSetup out;
  if (entry) {
    if (auto* p = entry->if_contains("pageSetup"); p && p->is_object()) out.pageSetup = p->get_object();
    if (auto* h = entry->if_contains("headerFooter"); h && h->is_object()) out.headerFooter = h->get_object();
    if (auto* b = entry->if_contains("rowBreaks"); b && b->is_array()) out.rowBreaks = b->get_array();
  }
  // An empty edits map counts as none, and the first-sheet record is used only when the sheet has
  // neither an entry nor edits.
  const json::object* e = edits && !edits->empty() ? edits : nullptr;
  if (!entry && !e && firstSheet) e = firstSheet;
  if (e) {
    // Row breaks in an edit replace the entry's list whole, keeping only positive ids and marking
    // each with man 1.
    if (e->contains("rowBreaks")) {
      out.rowBreaks.clear();
      for (const auto& v : sortedBreaks(e->if_contains("rowBreaks"))) {
        if (v.as_int64() > 0) out.rowBreaks.push_back(json::object{{"id", v}, {"max", 16383}, {"man", 1}});
      }
    }
    // Page setup edits are applied even when none of their keys is present, which still drops
    // top-level nulls; the header/footer record is rebuilt only when an edit names one of its
    // keys.
    out.pageSetup = applyPageSetupEdits(&out.pageSetup, *e);
    bool hfEdit = e->contains("differentFirst") || e->contains("differentOddEven");
    for (const auto& [norm, fileKey] : kHfNames) hfEdit = hfEdit || e->contains(norm);
    if (hfEdit) out.headerFooter = applyHeaderFooterEdits(&out.headerFooter, *e);
  }
  return out;
}

}  // namespace telvo::excel
