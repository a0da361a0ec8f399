// libFuzzer target for the formula engine. The input is formula text as a
// user types it (Turkish separators and names allowed, without "="): the
// lexer and the scanner split it, the formula entry turns it into the stored
// form and the Excel canonicaliser back into canonical names, and both forms
// are calculated in a small workbook (with a row inserted and undone now and
// then, so references are rewritten). Everything must end in a value or an
// error value, within bounded time and memory.

#include "kit/formula/engine.hpp"
#include "kit/formula/lexer.hpp"
#include "kit/formula/parser.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "locale/formula_entry.hpp"
#include "locale/function_names.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace telvo;
namespace json = boost::json;

// Sayfa1: numbers, texts (Turkish letters, a numeric text, an empty text),
// logical values, an error, formulas and a date; Veri: a cell far right and
// far down. Names: a plain one, one that refers to itself, one through INDIRECT.
constexpr std::string_view kBook = R"json({
  "id": "fuzz", "name": "Fuzz", "sheetOrder": ["s1", "s2"],
  "sheets": {
    "s1": {"id": "s1", "name": "Sayfa1", "cellData": {
      "0": {"0": {"v": 1}, "1": {"v": "elma", "t": 1}, "2": {"v": 1, "t": 3}, "3": {"v": 45292}},
      "1": {"0": {"v": 2.5}, "1": {"v": "Armut", "t": 1}, "2": {"f": "=1/0"}, "3": {"f": "=A1+A2"}},
      "2": {"0": {"v": -3}, "1": {"v": "", "t": 1}, "2": {"v": 0, "t": 3}},
      "3": {"0": {"v": 4}, "1": {"v": "12", "t": 1}, "2": {"f": "=SEQUENCE(2,2)"}},
      "4": {"0": {"v": 1e300}, "1": {"v": "ğüşİı", "t": 1}}}},
    "s2": {"id": "s2", "name": "Veri", "cellData": {
      "0": {"0": {"v": "p", "t": 1}},
      "1999": {"701": {"v": "q", "t": 1}, "5000": {"v": 7}}}}
  },
  "resources": [{"name": "SHEET_DEFINED_NAME_PLUGIN", "data":
    "{\"n1\":{\"id\":\"n1\",\"name\":\"Oran\",\"formulaOrRefString\":\"Sayfa1!$A$1\"},\"n2\":{\"id\":\"n2\",\"name\":\"Kendi\",\"formulaOrRefString\":\"Kendi+1\"},\"n3\":{\"id\":\"n3\",\"name\":\"Dolayli\",\"formulaOrRefString\":\"INDIRECT(\\\"Dolayli\\\")\"}}"}]
})json";

struct World {
  kit::Kit kit;
  kit::formula::Engine engine{kit};
  kit::Workbook* book = nullptr;

  World() {
    locale::registerTurkishFunctionNames(engine);
    book = kit.createWorkbook(json::parse(kBook).as_object()).value();
  }

  bool write(std::int32_t row, std::int32_t col, json::value cell) {
    json::array line;
    line.push_back(std::move(cell));
    json::array rows;
    rows.push_back(std::move(line));
    json::object p{{"unitId", book->id()}, {"subUnitId", "s1"}, {"range", kit::rangeToJson(kit::CellRange::cell(row, col))}};
    p["value"] = std::move(rows);
    return kit.executeCommand("sheet.command.set-range-values", std::move(p)).ok;
  }

  void formula(std::int32_t row, std::int32_t col, const std::string& text) {
    json::object cell;
    cell["f"] = text;
    // A refused write would leave the engine untested: that is a fault of this target.
    if (!write(row, col, std::move(cell))) __builtin_trap();
  }
};

// The workbook keeps every text it interned and the engine every program it
// compiled: a fresh world now and then keeps a long run's memory flat.
World& world() {
  static std::unique_ptr<World> w;
  static std::size_t runs = 0;
  if (!w || ++runs % 4096 == 0) w = std::make_unique<World>();
  return *w;
}

}  // namespace

// The workbook lives across inputs on purpose (it is built once), so the
// leak check at exit would only report it.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  World& w = world();

  (void)kit::formula::lex(text);
  kit::formula::Scanner scanner(text);
  for (std::size_t i = 0; i <= text.size() && scanner.next().kind != kit::formula::Tok::End; ++i) {
  }

  const std::string stored = locale::convertFormulaEntry("=" + text);
  const std::string canonical = "=" + locale::canonicalizeFormula(std::string_view(stored).substr(1));
  (void)locale::inheritedDatePattern(*w.book, w.book->sheetAt(0), stored);

  w.formula(9, 4, stored);
  if (canonical != stored) w.formula(10, 4, canonical);
  if (size % 3 == 0) {
    // References in the formulas move with an inserted row, and back with undo.
    json::object p{{"unitId", w.book->id()}, {"subUnitId", "s1"}, {"range", kit::rangeToJson(kit::CellRange{2, 0, 2, 0})}};
    if (w.kit.executeCommand("sheet.command.insert-row", std::move(p)).ok) w.kit.undo(w.book->id());
  }
  (void)w.engine.formulaAt(w.book->id(), "s1", 9, 4);
  w.write(9, 4, nullptr);
  w.write(10, 4, nullptr);
  return 0;
}
