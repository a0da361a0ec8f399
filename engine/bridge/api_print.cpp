// Printing over the bridge: the page plan, one page for the preview, the
// whole print document, and the page-break layout drawn over the grid.

#include "bridge/api.hpp"
#include "bridge/texts.hpp"
#include "excel/page_setup.hpp"
#include "kit/charts.hpp"
#include "kit/json_util.hpp"
#include "print/document.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace telvo::bridge {

namespace {

// A missing or unknown "scope" prints the active sheet.
print::Scope scopeOf(const json::object& p) {
  const auto s = kit::stringField(p, "scope").value_or("active");
  if (s == "workbook") return print::Scope::Workbook;
  if (s == "selection") return print::Scope::Selection;
  return print::Scope::Active;
}

// Only a JSON true counts; the string "true" or the number 1 give false.
bool flagOf(const json::object& p, std::string_view key) {
  const auto* v = p.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// A missing or non-finite number gives `fallback`. Any other number is clamped to ±1e9 and
// truncated, so the int cast stays in range.
int intOf(const json::object& p, std::string_view key, int fallback) {
  auto n = kit::numberField(p, key);
  return n && std::isfinite(*n) ? static_cast<int>(std::clamp(*n, -1e9, 1e9)) : fallback;
}

json::object rangeJson(const kit::CellRange& r) { return {{"r0", r.startRow}, {"c0", r.startColumn}, {"r1", r.endRow}, {"c1", r.endColumn}}; }

/// Sources and plan, kept together: plan entries point into the sources.
struct Job {
  // The plan's entries point into `sources`, so the two must live and move together.
  print::PrintSources sources;
  std::vector<print::PlanEntry> plan;
};

std::unique_ptr<Job> makeJob(const kit::Kit& kit, const kit::Workbook& book, const json::object& p) {
  // The Job lives on the heap and is held by a unique_ptr, so returning it moves only the pointer
  // and the entries' pointers into `sources` stay valid.
  auto job = std::make_unique<Job>();
  const auto scope = scopeOf(p);
  // The sources must be built before the plan, since planPrint reads them.
  job->sources = print::buildPrintSources(book, scope, &kit);
  // Each sheet's page setup is looked up by id through a lambda that holds `book` by reference.
  // The print area is ignored only when "ignorePrintArea" is a literal true.
  job->plan = print::planPrint(job->sources, scope, [&book](const std::string& id) { return print::sheetPageSetup(book, id); },
                               flagOf(p, "ignorePrintArea"));
  return job;
}

}  // namespace

void BridgeApi::addPrintMethods() {
  add("print.plan", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    if (!book) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "print.plan");
    auto job = makeJob(session_.kit(), *book, p);
    json::array pages;
    // `e.model` points into `job->sources`, which lives until this handler returns.
    for (const auto& e : job->plan) {
      pages.push_back(json::object{{"sheetId", e.model->id}, {"sheetName", e.model->name}, {"number", e.number}});
    }
    return json::value(json::object{{"count", static_cast<std::int64_t>(job->plan.size())}, {"pages", std::move(pages)}});
  });
  add("print.preview", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    if (!book) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "print.preview");
    auto job = makeJob(session_.kit(), *book, p);
    const int count = static_cast<int>(job->plan.size());
    // With no pages, the reply has zero sizes and empty html rather than an error.
    if (count == 0) return json::value(json::object{{"count", 0}, {"index", 0}, {"html", ""}, {"width", 0}, {"height", 0}});
    // The requested index is clamped to the plan: with 5 pages, 7 becomes 4 and -2 becomes 0.
    const int index = std::clamp(intOf(p, "index", 0), 0, count - 1);
    const auto& entry = job->plan[index];
    print::DocumentOptions o;
    o.title = session_.state().documentName;
    o.fileName = session_.state().documentName;
    o.now = std::time(nullptr);
    // The page count given to the renderer is the whole plan's, although only one page is
    // rendered.
    o.pages = count;
    o.preview = true;
    // Inches are multiplied by 96 to give CSS pixels, so a sheet 8.5 inches wide is sent as 816.
    const auto [w, h] = excel::paperInches(entry.setup);
    const auto m = excel::marginsOf(entry.setup);
    return json::value(json::object{
        {"count", count},
        {"index", index},
        {"html", print::renderPrintDocument({&entry}, o)},
        {"width", w * 96},
        {"height", h * 96},
        {"margins", json::object{{"left", m.left * 96}, {"right", m.right * 96}, {"top", m.top * 96}, {"bottom", m.bottom * 96}}},
    });
  });
  add("print.document", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    if (!book) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "print.document");
    auto job = makeJob(session_.kit(), *book, p);
    const auto* collate = p.if_contains("collate");
    // "collate" counts as true unless it is a JSON false. From and to default to 0 and copies to
    // 1; selectPrintPages decides what those values mean.
    const auto selected = print::selectPrintPages(job->plan, intOf(p, "from", 0), intOf(p, "to", 0), intOf(p, "copies", 1),
                                                  !collate || !collate->is_bool() || collate->get_bool());
    print::DocumentOptions o;
    o.title = session_.state().documentName;
    o.fileName = session_.state().documentName;
    o.now = std::time(nullptr);
    o.pages = static_cast<int>(job->plan.size());
    // An empty selection sends count 0 and empty html without rendering anything.
    return json::value(json::object{{"count", static_cast<std::int64_t>(selected.size())}, {"html", selected.empty() ? std::string() : print::renderPrintDocument(selected, o)}});
  });
  add("print.pageBreaks", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "print.pageBreaks: sheetId");
    // The model is built for this one sheet, independent of the print scope.
    const auto model = print::buildPrintModel(*book, *sheet, nullptr, false);
    const auto layout = print::pageBreakLayout(model, print::sheetPageSetup(*book, sheet->id()));
    json::array areas, pages, rowStarts, colStarts, manualRows, manualCols;
    for (const auto& a : layout.areas) areas.push_back(rangeJson(a));
    for (const auto& pg : layout.pages) {
      // Each page is sent as the rectangle from its first row and column to its last.
      pages.push_back(rangeJson({pg.rows.front(), pg.cols.front(), pg.rows.back(), pg.cols.back()}));
    }
    // Every row and column where a page starts is sent with whether that break is manual.
    for (const auto& s : layout.rowStarts) rowStarts.push_back(json::object{{"index", s.index}, {"manual", s.manual}});
    for (const auto& s : layout.colStarts) colStarts.push_back(json::object{{"index", s.index}, {"manual", s.manual}});
    for (auto r : layout.manualRows) manualRows.push_back(r);
    for (auto c : layout.manualCols) manualCols.push_back(c);
    return json::value(json::object{{"areas", std::move(areas)},
                                    {"pages", std::move(pages)},
                                    {"rowStarts", std::move(rowStarts)},
                                    {"colStarts", std::move(colStarts)},
                                    {"manualRows", std::move(manualRows)},
                                    {"manualCols", std::move(manualCols)}});
  });
  add("print.pageSetup", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "print.pageSetup: sheetId");
    return json::value(print::sheetPageSetup(*book, sheet->id()));
  });
  // The charts of a sheet with the values they draw now.
  add("charts.list", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), "charts.list: sheetId");
    json::array out;
    // Non-object entries are skipped. Each chart is copied and given a "data" field with the
    // values it draws now.
    for (const auto& v : kit::sheetCharts(*book, sheet->id())) {
      if (!v.is_object()) continue;
      json::object c = v.get_object();
      c["data"] = kit::chartData(*book, *sheet, v.get_object());
      out.push_back(std::move(c));
    }
    return json::value(json::object{{"sheetId", sheet->id()}, {"charts", std::move(out)}});
  });
}

}  // namespace telvo::bridge
