// Random command sequences: undoing everything must give back the initial
// snapshot exactly, and redoing everything the final one.

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/pools.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <random>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// Issues random commands from a seeded mt19937, so each seed replays the same sequence of commands
// and parameters. Many picks, such as ranges past the sheet, frozen rows of -1, a sheet index past
// the count or removing a sheet, may be refused; step reports each outcome to the caller.
class RandomCommands {
 public:
  RandomCommands(Kit& kit, Workbook& book, unsigned seed) : kit_(kit), book_(book), rng_(seed) {}

  /// Runs one random command; returns whether it succeeded.
  bool step() {
    Worksheet& sheet = *book_.activeSheet();
    // One time in four (a pick of 0 out of 0 to 3) a random sheet is targeted; otherwise the
    // active sheet is.
    const std::string sheetId = pick(0, 3) == 0 ? book_.sheetAt(pick(0, static_cast<int>(book_.sheetCount()) - 1)).id() : sheet.id();
    json::object p{{"unitId", book_.id()}, {"subUnitId", sheetId}};
    // The range is drawn before the switch even when the chosen case does not use it, so every
    // step consumes the same draws up to this point. Moving this call changes the sequence each
    // seed produces.
    const auto r = range();
    // 28 equally likely outcomes: set-range-values takes four of them (0 to 3), and the default
    // branch is reached only by 27.
    switch (pick(0, 27)) {
      case 0: case 1: case 2: case 3: {
        json::array rows;
        // The value array is shaped to the range, rowCount arrays of columnCount records each.
        for (int i = 0; i < r.rowCount(); ++i) {
          json::array cols;
          for (int j = 0; j < r.columnCount(); ++j) cols.push_back(cellRecord());
          rows.push_back(std::move(cols));
        }
        p["range"] = rangeToJson(r);
        p["value"] = std::move(rows);
        return run("sheet.command.set-range-values", p);
      }
      case 4: p["range"] = rangeToJson(r); return run("sheet.command.set-bold", p);
      case 5: p["range"] = rangeToJson(r); p["value"] = pick(8, 20); return run("sheet.command.set-font-size", p);
      case 6: p["range"] = rangeToJson(r); p["value"] = colour(); return run("sheet.command.set-background-color", p);
      case 7: {
        static const char* kPositions[] = {"all", "outside", "inside", "top", "none", "left"};
        p["range"] = rangeToJson(r);
        p["value"] = kPositions[pick(0, 5)];
        return run("sheet.command.set-border-position", p);
      }
      case 8: p["range"] = rangeToJson(r); p["pattern"] = pick(0, 1) ? "#,##0.00" : ""; return run("sheet.command.numfmt.set.numfmt", p);
      case 9: p["ranges"] = json::array{rangeToJson(r)}; return run("sheet.command.clear-selection-content", p);
      case 10: p["ranges"] = json::array{rangeToJson(r)}; return run("sheet.command.clear-selection-format", p);
      case 11: p["ranges"] = json::array{rangeToJson(r)}; return run("sheet.command.clear-selection-all", p);
      case 12: p["range"] = rangeToJson(r); return run(pick(0, 1) ? "sheet.command.insert-row-before" : "sheet.command.insert-row-after", p);
      case 13: p["range"] = rangeToJson(r); return run(pick(0, 1) ? "sheet.command.insert-col-before" : "sheet.command.insert-col-after", p);
      case 14: p["range"] = rangeToJson(r); return run("sheet.command.remove-row", p);
      case 15: p["range"] = rangeToJson(r); return run("sheet.command.remove-col", p);
      case 16: {
        // Moves the rows of the range, given as column 0 only, to a target row from 0 to 12; case
        // 17 does the same for columns with a target from 0 to 8.
        p["fromRange"] = rangeToJson({r.startRow, 0, r.endRow, 0});
        const int to = pick(0, 12);
        p["toRange"] = rangeToJson({to, 0, to, 0});
        return run("sheet.command.move-rows", p);
      }
      case 17: {
        p["fromRange"] = rangeToJson({0, r.startColumn, 0, r.endColumn});
        const int to = pick(0, 8);
        p["toRange"] = rangeToJson({0, to, 0, to});
        return run("sheet.command.move-cols", p);
      }
      case 18: p["range"] = rangeToJson(r); return run(pick(0, 2) ? "sheet.command.add-worksheet-merge" : "sheet.command.add-worksheet-merge-horizontal", p);
      case 19: p["range"] = rangeToJson(r); return run("sheet.command.remove-worksheet-merge", p);
      case 20: return run("sheet.command.toggle-gridlines", p);
      case 21: p["ranges"] = json::array{rangeToJson(r)}; p["value"] = pick(0, 80); return run(pick(0, 1) ? "sheet.command.set-worksheet-row-height" : "sheet.command.set-worksheet-col-width", p);
      case 22: {
        static const char* kIds[] = {"sheet.command.set-row-hidden", "sheet.command.set-specific-rows-visible",
                                     "sheet.command.set-col-hidden", "sheet.command.set-specific-cols-visible"};
        p["ranges"] = json::array{rangeToJson(r)};
        return run(kIds[pick(0, 3)], p);
      }
      case 23: p["value"] = pick(-1, 3); return run("sheet.command.set-row-frozen", p);
      case 24: {
        static const char* kNames[] = {"Sayfa", "Özet", "İzmir", "özet", "Veri"};
        // Names are a word plus 1 to 3, so repeats such as "Sayfa1" and the case pair
        // "Özet"/"özet" come up often, and the insert index runs from 0 to 3 whatever the sheet
        // count is.
        if (pick(0, 1)) {
          p["sheet"] = json::object{{"name", std::string(kNames[pick(0, 4)]) + std::to_string(pick(1, 3))}};
          p["index"] = pick(0, 3);
          return run("sheet.command.insert-sheet", p);
        }
        return run("sheet.command.remove-sheet", p);
      }
      case 25: p["name"] = std::string("Ad") + std::to_string(pick(0, 4)); return run("sheet.command.set-worksheet-name", p);
      case 26: p["order"] = pick(0, 3); return run("sheet.command.set-worksheet-order", p);
      default: {
        // Operations change no data but move the selection the next commands use.
        p["selections"] = json::array{json::object{{"range", rangeToJson(r)}}};
        // The result of set-selections is ignored; the step reports the hide or show command,
        // whose parameters carry only the sheet id.
        run("sheet.operation.set-selections", p);
        json::object q{{"subUnitId", sheetId}};
        return run(pick(0, 1) ? "sheet.command.set-worksheet-hide" : "sheet.command.set-worksheet-show", q);
      }
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Start row 0 to 10 and start column 0 to 6, spanning up to 4 rows and 3 columns: the largest is
  // row 10 to 13 by column 6 to 8.
  CellRange range() {
    const int r = pick(0, 10), c = pick(0, 6);
    return {r, c, r + pick(0, 3), c + pick(0, 2)};
  }
  std::string colour() {
    static const char* kColours[] = {"#ff0000", "#0e7a5f", "#ffffff", ""};
    return kColours[pick(0, 3)];
  }
  // Nine record kinds: null, a number in quarter steps from -25 to 25, typed text, a formula
  // reading A1, a style alone, a boolean, the text "007" with a style holding a null background, a
  // style given as the id string "baslik", and a null value.
  json::value cellRecord() {
    switch (pick(0, 8)) {
      case 0: return nullptr;
      case 1: return json::object{{"v", pick(-100, 100) / 4.0}};
      case 2: return json::object{{"v", "metin" + std::to_string(pick(0, 9))}, {"t", 1}};
      case 3: return json::object{{"f", "=A1+" + std::to_string(pick(1, 9))}};
      case 4: return json::object{{"s", json::object{{"bl", 1}}}};
      case 5: return json::object{{"v", pick(0, 1) == 1}};
      case 6: return json::object{{"v", "007"}, {"t", 4}, {"s", json::object{{"it", 1}, {"bg", nullptr}}}};
      case 7: return json::object{{"s", "baslik"}};
      default: return json::object{{"v", nullptr}};
    }
  }
  // Only the ok flag is kept; the command's message is dropped.
  bool run(std::string_view id, json::object p) { return kit_.executeCommand(id, std::move(p)).ok; }

  Kit& kit_;
  Workbook& book_;
  std::mt19937 rng_;
};

class RandomUndo : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomUndo, UndoAllGivesTheStartAndRedoAllTheEnd) {
  Kit kit;
  // The history limit is raised well above the at most 400 steps, so no step is dropped from the
  // undo stack and undoing everything can reach the starting state.
  Workbook& book = *kit.createWorkbook(test::loadJson("rich_snapshot.json")).value();
  book.history().setLimit(100000);
  // The full snapshot is compared as canonical JSON text, so any difference anywhere in the
  // workbook shows up.
  const std::string initial = canonicalJson(writeSnapshot(book));
  RandomCommands commands(kit, book, GetParam());
  int succeeded = 0;
  for (int i = 0; i < 400; ++i) succeeded += commands.step() ? 1 : 0;
  // At least 100 successes and a changed snapshot ensure the undo and redo checks have real work
  // to do.
  ASSERT_GT(succeeded, 100);
  const std::string final = canonicalJson(writeSnapshot(book));
  ASSERT_NE(final, initial);

  std::size_t undone = 0;
  while (kit.undo()) ++undone;
  EXPECT_EQ(undone, book.history().redoSize());
  EXPECT_EQ(canonicalJson(writeSnapshot(book)), initial);
  while (kit.redo()) {
  }
  EXPECT_EQ(canonicalJson(writeSnapshot(book)), final);
}

// Five seeds, each a separate run of 400 random steps.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomUndo, ::testing::Values(1u, 7u, 42u, 2024u, 31337u));

}  // namespace
}  // namespace telvo::kit
