// Carried parts and elements replaying the structural edit journal.

#include "excel/carried_follow.hpp"

#include "excel/tests/test_util.hpp"
#include "kit/workbook.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telvo::excel {
namespace {

using Edit = kit::StructuralEdit;
using Kind = Edit::Kind;

// Builds an insert-rows journal entry. The helpers fill the six aggregate slots in this order:
// kind, sheet id, zero-based start, count, landing position and new name. Only the move helpers
// set the landing position, and only rename sets the name. Example: insertRows("s1", 0, 2) is
// expected to push a table at A1:C5 down to A3:C7.
Edit insertRows(std::string sheet, int at, int n) { return {Kind::InsertRows, std::move(sheet), at, n, 0, ""}; }
// Anything lying wholly inside the removed band is expected to vanish, as when removeRows("s1", 0,
// 10) drops a table at A2:C5. A shape that loses only its top rows is clipped instead:
// removeRows("s1", 1, 2) turns VML anchor rows 2 and 5 into 1 and 3, and the top row offset resets
// to 0.
Edit removeRows(std::string sheet, int at, int n) { return {Kind::RemoveRows, std::move(sheet), at, n, 0, ""}; }
// Start is a zero-based column, so insertCols("s1", 0, 1) turns Sheet1!$A$1:$C$1 into
// Sheet1!$B$1:$D$1 in the chartEx case.
Edit insertCols(std::string sheet, int at, int n) { return {Kind::InsertCols, std::move(sheet), at, n, 0, ""}; }
// Removing a column inside a table drops that column's filter and sort entries and renumbers later
// ones. With removeCols("s1", 1, 1) on A1:D5, column b goes, filter colId 3 becomes 2 and colId 1
// disappears.
Edit removeCols(std::string sheet, int at, int n) { return {Kind::RemoveCols, std::move(sheet), at, n, 0, ""}; }
// The landing position is the row where the moved block's first row ends up, so moveRows("s1", 0,
// 5, 10) carries a table at A1:C5 to A11:C15.
Edit moveRows(std::string sheet, int at, int n, int landing) { return {Kind::MoveRows, std::move(sheet), at, n, landing, ""}; }
// moveCols("s1", 2, 1, 0) brings column C to the front, so the table keeps A1:C5 but its columns
// read c, a, b and filter colId 0 becomes 1. A landing outside the table, as in moveCols("s1", 0,
// 1, 5), takes the column out and shrinks the table to A1:B5.
Edit moveCols(std::string sheet, int at, int n, int landing) { return {Kind::MoveCols, std::move(sheet), at, n, landing, ""}; }
// Later entries in the same journal still address the sheet by its id. Formulas pick up the new
// name, quoted when it needs it ('Satış 2024'!) and escaped in attributes (Veri &amp; Kaynak).
Edit rename(std::string sheet, std::string name) { return {Kind::RenameSheet, std::move(sheet), 0, 0, 0, std::move(name)}; }
// Parts and elements owned by the removed sheet are expected to be dropped. Formulas elsewhere
// that point into it become #REF!, as formula_to_removed_sheet_ref_error shows.
Edit removeSheet(std::string sheet) { return {Kind::RemoveSheet, std::move(sheet), 0, 0, 0, ""}; }

// One followEdits scenario: a part or sheet element, its owning sheet, the journal replayed on it
// and the exact XML expected back.
struct FollowCase {
  // Becomes the test name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P. It must
  // therefore be unique and hold only letters, digits and underscores.
  const char* name;
  // The cases pass xl/ paths for whole parts and bare names such as mergeCells, extLst or vml for
  // pieces of a sheet.
  const char* path;  // part path or element name
  // Sheet id from carriedWith's map. It is empty for the pivot cache definition and pivotCaches;
  // the cache definition case shows such a part following edits through the sheet name written
  // inside it.
  const char* owner;
  // Replayed in order. In cache_source_rename_then_insert the rename comes first, and the insert
  // after it still names the sheet as s2.
  std::vector<Edit> edits;
  // Input XML as stored. The no_edits_verbatim case shows that with an empty journal even odd
  // spacing and single-quoted attributes must come back byte for byte.
  const char* in;
  // A present string must match exactly, including escaping such as &amp; and the stripped
  // whitespace at the start of x:Anchor.
  std::optional<std::string> out;  // nothing: left out
};

// Builds the carried state each case replays. It holds three sheets keyed by id, one whose name
// needs quoting in formulas ('My Data!') and one with non-ASCII letters, and the given journal is
// moved in. The loss list test reuses it.
kit::CarriedParts carriedWith(std::vector<Edit> edits) {
  kit::CarriedParts c;
  // Ids stay fixed while display names change. Edits and owners refer to sheets by id, and
  // formulas by display name.
  c.sheetNames = {{"s1", "Sheet1"}, {"s2", "My Data!"}, {"s3", "Özet"}};
  c.edits = std::move(edits);
  return c;
}

// Each entry pins one rule. table_columns_inserted_inside inserts two columns at index 1 into
// A1:C5, which gives A1:E5, moves filter colId 2 to 4 and $D$1 to $F$1, and adds columns with ids
// 8 and 9, one past the highest id 7. They are named Sütun2 and Sütun3 because Sütun1 exists, and
// table_new_column_name_unique shows that SÜTUN1 also counts as taken.
const FollowCase kCases[] = {
    // tables
    {"table_pushed_down", "xl/tables/table1.xml", "s1", {insertRows("s1", 0, 2)},
     R"(<table xmlns="x" id="1" name="Tablo1" displayName="Tablo1" ref="A1:C5"><autoFilter ref="A1:C5"><sortState ref="A2:C5"><sortCondition ref="B2:B5"/></sortState></autoFilter><tableColumns count="3"/></table>)",
     R"(<table xmlns="x" id="1" name="Tablo1" displayName="Tablo1" ref="A3:C7"><autoFilter ref="A3:C7"><sortState ref="A4:C7"><sortCondition ref="B4:B7"/></sortState></autoFilter><tableColumns count="3"/></table>)"},
    {"table_on_other_sheet_stays", "xl/tables/table1.xml", "s1", {insertRows("s2", 0, 2)},
     R"(<table ref="A1:C5"/>)", R"(<table ref="A1:C5"/>)"},
    {"table_swallowed_by_removed_rows", "xl/tables/table1.xml", "s1", {removeRows("s1", 0, 10)},
     R"(<table ref="A2:C5"><autoFilter ref="A2:C5"/></table>)", std::nullopt},
    {"table_columns_inserted_inside", "xl/tables/table1.xml", "s1", {insertCols("s1", 1, 2)},
     R"(<table ref="A1:C5"><autoFilter ref="A1:C5"><filterColumn colId="2"><filters><filter val="x"/></filters></filterColumn><sortState ref="A2:C5"><sortCondition ref="C2:C5"/></sortState></autoFilter><tableColumns count="3"><tableColumn id="1" name="Ad"/><tableColumn id="7" name="Sütun1"/><tableColumn id="3" name="Tutar"><calculatedColumnFormula>$D$1*2</calculatedColumnFormula></tableColumn></tableColumns></table>)",
     R"(<table ref="A1:E5"><autoFilter ref="A1:E5"><filterColumn colId="4"><filters><filter val="x"/></filters></filterColumn><sortState ref="A2:E5"><sortCondition ref="E2:E5"/></sortState></autoFilter><tableColumns count="5"><tableColumn id="1" name="Ad"/><tableColumn id="8" name="Sütun2"/><tableColumn id="9" name="Sütun3"/><tableColumn id="7" name="Sütun1"/><tableColumn id="3" name="Tutar"><calculatedColumnFormula>$F$1*2</calculatedColumnFormula></tableColumn></tableColumns></table>)"},
    {"table_columns_inserted_prefixed", "xl/tables/table1.xml", "s1", {insertCols("s1", 2, 1)},
     R"(<x:table ref="B1:C3"><x:tableColumns count="2"><x:tableColumn id="1" name="a"/><x:tableColumn id="2" name="b"/></x:tableColumns></x:table>)",
     R"(<x:table ref="B1:D3"><x:tableColumns count="3"><x:tableColumn id="1" name="a"/><x:tableColumn id="3" name="Sütun1"/><x:tableColumn id="2" name="b"/></x:tableColumns></x:table>)"},
    {"table_columns_removed_inside", "xl/tables/table1.xml", "s1", {removeCols("s1", 1, 1)},
     R"(<table ref="A1:D5"><autoFilter ref="A1:D5"><filterColumn colId="1"/><filterColumn colId="3"/></autoFilter><sortState ref="A2:D5"><sortCondition ref="B2:B5"/><sortCondition ref="D2:D5" descending="1"/></sortState><tableColumns count="4"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/><tableColumn id="4" name="d"/></tableColumns></table>)",
     R"(<table ref="A1:C5"><autoFilter ref="A1:C5"><filterColumn colId="2"/></autoFilter><sortState ref="A2:C5"><sortCondition ref="C2:C5" descending="1"/></sortState><tableColumns count="3"><tableColumn id="1" name="a"/><tableColumn id="3" name="c"/><tableColumn id="4" name="d"/></tableColumns></table>)"},
    {"table_all_columns_removed", "xl/tables/table1.xml", "s1", {removeCols("s1", 0, 3)},
     R"(<table ref="A1:C5"><tableColumns count="3"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)", std::nullopt},
    {"table_column_moved_to_front", "xl/tables/table1.xml", "s1", {moveCols("s1", 2, 1, 0)},
     R"(<table ref="A1:C5"><autoFilter ref="A1:C5"><filterColumn colId="0"/></autoFilter><tableColumns count="3"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)",
     R"(<table ref="A1:C5"><autoFilter ref="A1:C5"><filterColumn colId="1"/></autoFilter><tableColumns count="3"><tableColumn id="3" name="c"/><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
    {"table_column_moved_out", "xl/tables/table1.xml", "s1", {moveCols("s1", 0, 1, 5)},
     R"(<table ref="A1:C5"><tableColumns count="3"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)",
     R"(<table ref="A1:B5"><tableColumns count="2"><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)"},
    {"table_new_column_name_unique", "xl/tables/table1.xml", "s1", {insertCols("s1", 1, 1)},
     R"(<table ref="A1:B5"><tableColumns count="2"><tableColumn id="1" name="SÜTUN1"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     R"(<table ref="A1:C5"><tableColumns count="3"><tableColumn id="1" name="SÜTUN1"/><tableColumn id="3" name="Sütun2"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
    {"query_table_width_changed_is_left_out", "xl/tables/table1.xml", "s1", {insertCols("s1", 1, 1)},
     R"(<table ref="A1:C5" tableType="queryTable"><tableColumns count="3"><tableColumn id="1" uniqueName="1" name="a" queryTableFieldId="1"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)",
     std::nullopt},
    {"query_table_pushed_kept", "xl/tables/table1.xml", "s1", {insertCols("s1", 0, 1)},
     R"(<table ref="A1:B5" tableType="queryTable"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     R"(<table ref="B1:C5" tableType="queryTable"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
    {"table_columns_before_move_it", "xl/tables/table1.xml", "s1", {removeCols("s1", 0, 1)},
     R"(<table ref="B1:C5"/>)", R"(<table ref="A1:B5"/>)"},
    {"table_moved_with_rows", "xl/tables/table1.xml", "s1", {moveRows("s1", 0, 5, 10)},
     R"(<table ref="A1:C5"/>)", R"(<table ref="A11:C15"/>)"},
    {"table_sheet_removed", "xl/tables/table1.xml", "s1", {removeSheet("s1")}, R"(<table ref="A1:C5"/>)", std::nullopt},
    // pivots
    {"pivot_location", "xl/pivotTables/pivotTable1.xml", "s3", {insertRows("s3", 0, 1)},
     R"(<pivotTableDefinition name="Özet1"><location ref="A3:B7" firstHeaderRow="1"/></pivotTableDefinition>)",
     R"(<pivotTableDefinition name="Özet1"><location ref="A4:B8" firstHeaderRow="1"/></pivotTableDefinition>)"},
    {"pivot_cut_through", "xl/pivotTables/pivotTable1.xml", "s3", {removeRows("s3", 4, 1)},
     R"(<pivotTableDefinition><location ref="A3:B7"/></pivotTableDefinition>)", std::nullopt},
    {"cache_source_rename_then_insert", "xl/pivotCache/pivotCacheDefinition1.xml", "", {rename("s2", "Veri & Kaynak"), insertRows("s2", 0, 1)},
     R"(<pivotCacheDefinition><cacheSource type="worksheet"><worksheetSource ref="A1:D20" sheet="My Data!"/></cacheSource></pivotCacheDefinition>)",
     R"(<pivotCacheDefinition><cacheSource type="worksheet"><worksheetSource ref="A2:D21" sheet="Veri &amp; Kaynak"/></cacheSource></pivotCacheDefinition>)"},
    {"cache_named_source_untouched", "xl/pivotCache/pivotCacheDefinition1.xml", "", {insertRows("s2", 0, 1)},
     R"(<pivotCacheDefinition><cacheSource type="worksheet"><worksheetSource name="Kaynak"/></cacheSource></pivotCacheDefinition>)",
     R"(<pivotCacheDefinition><cacheSource type="worksheet"><worksheetSource name="Kaynak"/></cacheSource></pivotCacheDefinition>)"},
    // charts
    {"chart_quoted_sheet_with_bang", "xl/charts/chart1.xml", "s1", {insertRows("s2", 0, 1)},
     R"(<c:chartSpace><c:val><c:numRef><c:f>'My Data!'!$B$2:$B$5</c:f><c:numCache><c:pt idx="0"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val><c:tx><c:f>Sheet1!$A$1</c:f></c:tx></c:chartSpace>)",
     R"(<c:chartSpace><c:val><c:numRef><c:f>'My Data!'!$B$3:$B$6</c:f><c:numCache><c:pt idx="0"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val><c:tx><c:f>Sheet1!$A$1</c:f></c:tx></c:chartSpace>)"},
    {"chart_rename_then_insert", "xl/charts/chart1.xml", "s1", {rename("s1", "Satış 2024"), insertRows("s1", 1, 1)},
     R"(<c:chartSpace><c:f>Sheet1!$B$2:$B$5</c:f></c:chartSpace>)",
     R"(<c:chartSpace><c:f>'Satış 2024'!$B$3:$B$6</c:f></c:chartSpace>)"},
    {"chart_removed_cells_ref_error", "xl/charts/chart1.xml", "s1", {removeRows("s1", 0, 10)},
     R"(<c:chartSpace><c:f>Sheet1!$B$2:$B$5</c:f></c:chartSpace>)", R"(<c:chartSpace><c:f>Sheet1!#REF!</c:f></c:chartSpace>)"},
    {"chartex_formula", "xl/charts/chartEx1.xml", "s1", {insertCols("s1", 0, 1)},
     R"(<cx:chartSpace><cx:f dir="row">Sheet1!$A$1:$C$1</cx:f></cx:chartSpace>)",
     R"(<cx:chartSpace><cx:f dir="row">Sheet1!$B$1:$D$1</cx:f></cx:chartSpace>)"},
    // drawings
    {"drawing_two_cell_and_one_cell", "xl/drawings/drawing1.xml", "s1", {insertRows("s1", 0, 2)},
     R"(<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>7</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp/></xdr:twoCellAnchor><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="1" cy="1"/></xdr:oneCellAnchor><xdr:absoluteAnchor><xdr:pos x="0" y="0"/></xdr:absoluteAnchor></xdr:wsDr>)",
     R"(<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>7</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>11</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp/></xdr:twoCellAnchor><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="1" cy="1"/></xdr:oneCellAnchor><xdr:absoluteAnchor><xdr:pos x="0" y="0"/></xdr:absoluteAnchor></xdr:wsDr>)"},
    {"drawing_removed_top_row_and_absolute", "xl/drawings/drawing1.xml", "s1", {removeRows("s1", 2, 3)},
     R"(<xdr:wsDr><xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>7</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to></xdr:twoCellAnchor><xdr:twoCellAnchor editAs="absolute"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from></xdr:twoCellAnchor></xdr:wsDr>)",
     R"(<xdr:wsDr><xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to></xdr:twoCellAnchor><xdr:twoCellAnchor editAs="absolute"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from></xdr:twoCellAnchor></xdr:wsDr>)"},
    // legacy VML shapes: Excel writes MoveWithCells for "don't move", SizeWithCells for "don't size"
    {"vml_shape_moves_and_sizes", "vml", "s1", {insertRows("s1", 10, 2), insertCols("s1", 0, 1)},
     R"(<v:shape id="_x0000_s1032"><v:imagedata o:relid="@@xl/media/image1.emf@@"/><x:ClientData ObjectType="Pict"><x:Anchor>
    7, 0, 17, 3, 11, 32, 28, 5</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>)",
     R"(<v:shape id="_x0000_s1032"><v:imagedata o:relid="@@xl/media/image1.emf@@"/><x:ClientData ObjectType="Pict"><x:Anchor>8, 0, 19, 3, 12, 32, 30, 5</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>)"},
    {"vml_shape_keeps_size", "vml", "s1", {insertRows("s1", 3, 2)},
     R"(<v:shape><x:ClientData ObjectType="Button"><x:SizeWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Button"><x:SizeWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)"},
    {"vml_shape_keeps_size_when_pushed", "vml", "s1", {insertRows("s1", 0, 2)},
     R"(<v:shape><x:ClientData ObjectType="Button"><x:SizeWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Button"><x:SizeWithCells/><x:Anchor>1, 0, 4, 4, 3, 0, 7, 0</x:Anchor></x:ClientData></v:shape>)"},
    {"vml_shape_that_does_not_move", "vml", "s1", {insertRows("s1", 0, 2)},
     R"(<v:shape><x:ClientData ObjectType="Checkbox"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Checkbox"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)"},
    {"vml_control_links_follow_even_when_fixed", "vml", "s1", {insertRows("s1", 0, 1)},
     R"(<v:shape><x:ClientData ObjectType="Drop"><x:MoveWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor><x:FmlaLink>$C$2</x:FmlaLink><x:FmlaRange>'My Data!'!$A$1:$A$4</x:FmlaRange></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Drop"><x:MoveWithCells/><x:Anchor>1, 0, 2, 4, 3, 0, 5, 0</x:Anchor><x:FmlaLink>$C$3</x:FmlaLink><x:FmlaRange>'My Data!'!$A$1:$A$4</x:FmlaRange></x:ClientData></v:shape>)"},
    {"vml_shape_top_row_removed", "vml", "s1", {removeRows("s1", 1, 2)},
     R"(<v:shape><x:ClientData ObjectType="Pict"><x:Anchor>1, 3, 2, 4, 3, 6, 5, 7</x:Anchor></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Pict"><x:Anchor>1, 3, 1, 0, 3, 6, 3, 7</x:Anchor></x:ClientData></v:shape>)"},
    {"vml_shape_type_and_other_sheet_untouched", "vml", "s1", {insertRows("s2", 0, 2)},
     R"(<v:shape><x:ClientData ObjectType="Pict"><x:Anchor>1, 3, 2, 4, 3, 6, 5, 7</x:Anchor></x:ClientData></v:shape>)",
     R"(<v:shape><x:ClientData ObjectType="Pict"><x:Anchor>1, 3, 2, 4, 3, 6, 5, 7</x:Anchor></x:ClientData></v:shape>)"},
    // comments
    {"threaded_comments_drop_removed", "xl/threadedComments/threadedComment1.xml", "s1", {removeRows("s1", 0, 1)},
     R"(<ThreadedComments><threadedComment ref="A1" id="{1}"><text>a</text></threadedComment><threadedComment ref="B3" id="{2}"><text>b</text></threadedComment></ThreadedComments>)",
     R"(<ThreadedComments><threadedComment ref="B2" id="{2}"><text>b</text></threadedComment></ThreadedComments>)"},
    {"legacy_comments", "xl/comments1.xml", "s1", {insertCols("s1", 0, 1)},
     R"(<comments><commentList><comment ref="B3" authorId="0"><text><t>x &amp; y</t></text></comment></commentList></comments>)",
     R"(<comments><commentList><comment ref="C3" authorId="0"><text><t>x &amp; y</t></text></comment></commentList></comments>)"},
    // sheet elements
    {"conditional_formatting", "conditionalFormatting", "s1", {insertRows("s1", 0, 1)},
     R"(<conditionalFormatting sqref="A1:A5 C2"><cfRule type="expression" priority="1"><formula>AND($A1&gt;0,'My Data!'!$B$1)</formula></cfRule></conditionalFormatting>)",
     R"(<conditionalFormatting sqref="A2:A6 C3"><cfRule type="expression" priority="1"><formula>AND($A2&gt;0,'My Data!'!$B$1)</formula></cfRule></conditionalFormatting>)"},
    {"conditional_formatting_removed", "conditionalFormatting", "s1", {removeRows("s1", 0, 5)},
     R"(<conditionalFormatting sqref="A1:A5"><cfRule type="expression"><formula>A1</formula></cfRule></conditionalFormatting>)", std::nullopt},
    {"auto_filter_with_sort", "autoFilter", "s1", {insertRows("s1", 0, 1)},
     R"(<autoFilter ref="A1:D9"><filterColumn colId="1"/><sortState ref="A2:D9"><sortCondition ref="C2:C9"/></sortState></autoFilter>)",
     R"(<autoFilter ref="A2:D10"><filterColumn colId="1"/><sortState ref="A3:D10"><sortCondition ref="C3:C10"/></sortState></autoFilter>)"},
    {"auto_filter_removed", "autoFilter", "s1", {removeCols("s1", 0, 4)}, R"(<autoFilter ref="A1:D9"/>)", std::nullopt},
    {"auto_filter_column_removed", "autoFilter", "s1", {removeCols("s1", 0, 1)},
     R"(<autoFilter ref="A1:D9"><filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn><filterColumn colId="2"><top10 val="5"/></filterColumn><sortState ref="A2:D9"><sortCondition ref="A2:A9"/></sortState></autoFilter>)",
     R"(<autoFilter ref="A1:C9"><filterColumn colId="1"><top10 val="5"/></filterColumn><sortState ref="A2:C9"></sortState></autoFilter>)"},
    {"auto_filter_columns_inserted", "autoFilter", "s1", {insertCols("s1", 1, 2), moveCols("s1", 0, 1, 3)},
     R"(<autoFilter ref="A1:D9"><filterColumn colId="0"/><filterColumn colId="3"/></autoFilter>)",
     R"(<autoFilter ref="A1:F9"><filterColumn colId="3"/><filterColumn colId="5"/></autoFilter>)"},
    {"sort_state", "sortState", "s1", {removeRows("s1", 0, 1)},
     R"(<sortState ref="A2:D9"><sortCondition ref="C2:C9"/></sortState>)", R"(<sortState ref="A1:D8"><sortCondition ref="C1:C8"/></sortState>)"},
    {"protected_ranges_drop_one", "protectedRanges", "s1", {removeRows("s1", 0, 2)},
     R"(<protectedRanges><protectedRange name="a" sqref="A1:B2"/><protectedRange name="b" sqref="A5"/></protectedRanges>)",
     R"(<protectedRanges><protectedRange name="b" sqref="A3"/></protectedRanges>)"},
    {"protected_ranges_all_removed", "protectedRanges", "s1", {removeRows("s1", 0, 2)},
     R"(<protectedRanges><protectedRange name="a" sqref="A1:B2"/></protectedRanges>)", std::nullopt},
    {"data_validations", "dataValidations", "s1", {removeRows("s1", 0, 1)},
     R"(<dataValidations count="2"><dataValidation type="list" sqref="A1"><formula1>$Z$1:$Z$3</formula1></dataValidation><dataValidation type="whole" sqref="B2:B9"><formula1>'My Data!'!$A$1</formula1><formula2>$C$2</formula2></dataValidation></dataValidations>)",
     R"(<dataValidations count="1"><dataValidation type="whole" sqref="B1:B8"><formula1>'My Data!'!$A$1</formula1><formula2>$C$1</formula2></dataValidation></dataValidations>)"},
    {"hyperlinks", "hyperlinks", "s1", {insertCols("s1", 1, 1)},
     R"(<hyperlinks><hyperlink ref="A1" r:id="@@x@@"/><hyperlink ref="C4" location="'My Data!'!A1"/></hyperlinks>)",
     R"(<hyperlinks><hyperlink ref="A1" r:id="@@x@@"/><hyperlink ref="D4" location="'My Data!'!A1"/></hyperlinks>)"},
    {"merge_cells_shrunk_to_one_dropped", "mergeCells", "s1", {removeRows("s1", 1, 1)},
     R"(<mergeCells count="2"><mergeCell ref="A1:A2"/><mergeCell ref="B3:C4"/></mergeCells>)",
     R"(<mergeCells count="1"><mergeCell ref="B2:C3"/></mergeCells>)"},
    {"ext_lst_x14_and_sparklines", "extLst", "s1", {insertRows("s1", 0, 1)},
     R"(<extLst><ext uri="{78C0D931}"><x14:conditionalFormattings><x14:conditionalFormatting><x14:cfRule type="dataBar"><x14:cfvo type="num"><xm:f>$H$1</xm:f></x14:cfvo></x14:cfRule><xm:sqref>A1:A4</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext><ext uri="{05C60535}"><x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>'My Data!'!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>)",
     R"(<extLst><ext uri="{78C0D931}"><x14:conditionalFormattings><x14:conditionalFormatting><x14:cfRule type="dataBar"><x14:cfvo type="num"><xm:f>$H$2</xm:f></x14:cfvo></x14:cfRule><xm:sqref>A2:A5</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext><ext uri="{05C60535}"><x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>'My Data!'!A1:E1</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>)"},
    {"ext_lst_removed_entry_dropped", "extLst", "s1", {removeRows("s1", 0, 1)},
     R"(<extLst><ext><x14:dataValidations count="1"><x14:dataValidation><x14:formula1><xm:f>$A$5</xm:f></x14:formula1><xm:sqref>B1</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)",
     std::nullopt},
    {"ext_lst_validation_count_lowered", "extLst", "s1", {removeRows("s1", 0, 1)},
     R"(<extLst><ext uri="{CCE6}"><x14:dataValidations count="2"><x14:dataValidation><xm:sqref>B1</xm:sqref></x14:dataValidation><x14:dataValidation><xm:sqref>B3</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)",
     R"(<extLst><ext uri="{CCE6}"><x14:dataValidations count="1"><x14:dataValidation><xm:sqref>B2</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)"},
    {"ext_lst_emptied_extension_goes", "extLst", "s1", {removeRows("s1", 0, 1)},
     R"(<extLst><ext uri="{CCE6}"><x14:dataValidations count="1"><x14:dataValidation><xm:sqref>B1</xm:sqref></x14:dataValidation></x14:dataValidations></ext><ext uri="{other}"><x15:webExtensions/></ext></extLst>)",
     R"(<extLst><ext uri="{other}"><x15:webExtensions/></ext></extLst>)"},
    {"pivot_caches_untouched", "pivotCaches", "", {insertRows("s1", 0, 1)},
     R"(<pivotCaches><pivotCache cacheId="1" r:id="@@xl/pivotCache/pivotCacheDefinition1.xml@@"/></pivotCaches>)",
     R"(<pivotCaches><pivotCache cacheId="1" r:id="@@xl/pivotCache/pivotCacheDefinition1.xml@@"/></pivotCaches>)"},
    {"element_of_removed_sheet", "mergeCells", "s2", {removeSheet("s2")},
     R"(<mergeCells count="1"><mergeCell ref="A1:B2"/></mergeCells>)", std::nullopt},
    {"formula_to_removed_sheet_ref_error", "dataValidations", "s1", {removeSheet("s2")},
     R"(<dataValidations count="1"><dataValidation sqref="A1"><formula1>'My Data!'!$A$1:$A$3</formula1></dataValidation></dataValidations>)",
     R"(<dataValidations count="1"><dataValidation sqref="A1"><formula1>#REF!</formula1></dataValidation></dataValidations>)"},
    {"no_edits_verbatim", "xl/tables/table1.xml", "s1", {}, R"(<table  ref = 'A1:B2' />)", R"(<table  ref = 'A1:B2' />)"},
};

// Fixture with no state of its own. Each kCases entry runs Replays once.
class CarriedFollow : public ::testing::TestWithParam<FollowCase> {};

// Builds the carried state from the case's journal and compares what followEdits makes of the
// input with the expected optional. A dropped item must therefore compare equal to nullopt.
TEST_P(CarriedFollow, Replays) {
  const auto& c = GetParam();
  // Built per case, so the journal of one case never reaches another.
  const auto carried = carriedWith(c.edits);
  // The eight VML anchor numbers are column, column offset, row and row offset for each corner in
  // turn. Inserting two rows at 10 and a column at 0 turns 7, 0, 17, 3, 11, 32, 28, 5 into 8, 0,
  // 19, 3, 12, 32, 30, 5; only the cell indices shift.
  EXPECT_EQ(followEdits(c.path, c.in, c.owner, carried), c.out);
}

// Registers Replays for every kCases entry under the Kinds prefix, with each test named by its
// case's name field.
INSTANTIATE_TEST_SUITE_P(Kinds, CarriedFollow, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One followHeaderCells scenario: a table part, the header texts the callback serves and the
// rewritten XML expected.
struct HeaderCase {
  const char* name;
  // The table's ref decides which absolute sheet columns are asked for. B1:D3, for example, asks
  // for columns 1 to 3.
  const char* in;
  std::map<std::int32_t, std::string> headers;  // column → shown text, on row 1 (index 0) unless the table starts lower
  // Unlike FollowCase, the expected output is always present.
  const char* out;
};

// Header text is trimmed and escaped, blank text keeps the old name, a newline is written as
// _x000A_ and a number is used as its text. A name equal to another column's under Turkish case
// folding keeps the old name, as with IŞIK and ışık, or FİYAT against a later Fiyat. Dotted İL and
// dotless ıl count as different, and a table with headerRowCount 0 is left as is.
const HeaderCase kHeaderCases[] = {
    {"renamed_from_cells", R"(<table ref="B1:D3"><tableColumns count="3"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/><tableColumn id="3" name="c"/></tableColumns></table>)",
     {{1, "  Ad Soyad "}, {2, "b"}, {3, "Tutar & KDV \"%\""}},
     R"(<table ref="B1:D3"><tableColumns count="3"><tableColumn id="1" name="Ad Soyad"/><tableColumn id="2" name="b"/><tableColumn id="3" name="Tutar &amp; KDV &quot;%&quot;"/></tableColumns></table>)"},
    {"empty_header_keeps_name", R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     {{0, "   "}, {1, "Yeni"}},
     R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="Yeni"/></tableColumns></table>)"},
    {"turkish_case_duplicate_keeps_name", R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     {{0, "IŞIK"}, {1, "ışık"}},
     R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="IŞIK"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
    {"dotted_i_is_not_dotless", R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     {{0, "İL"}, {1, "ıl"}},
     R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="İL"/><tableColumn id="2" name="ıl"/></tableColumns></table>)"},
    {"clash_with_later_old_name", R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="Fiyat"/></tableColumns></table>)",
     {{0, "FİYAT"}, {1, "Fiyat"}},
     R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="Fiyat"/></tableColumns></table>)"},
    {"numbers_and_line_breaks", R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     {{0, "2024"}, {1, "Satış\nTL"}},
     R"(<table ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="2024"/><tableColumn id="2" name="Satış_x000A_TL"/></tableColumns></table>)"},
    {"no_header_row_untouched", R"(<table ref="A1:B3" headerRowCount="0"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)",
     {{0, "x"}, {1, "y"}},
     R"(<table ref="A1:B3" headerRowCount="0"><tableColumns count="2"><tableColumn id="1" name="a"/><tableColumn id="2" name="b"/></tableColumns></table>)"},
};

// Fixture with no state of its own. Each kHeaderCases entry runs NameTheColumns once.
class HeaderCells : public ::testing::TestWithParam<HeaderCase> {};

// Runs followHeaderCells with a callback that serves the case's header texts, then compares the
// rewritten table with the expected XML.
TEST_P(HeaderCells, NameTheColumns) {
  const auto& c = GetParam();
  // The callback receives a zero-based row and an absolute column. Every case has its header on
  // the first sheet row, so a request for any other row fails the test.
  const auto out = followHeaderCells(c.in, [&](std::int32_t row, std::int32_t col) {
    EXPECT_EQ(row, 0);
    auto it = c.headers.find(col);
    // Columns missing from the map read as empty text.
    return it != c.headers.end() ? it->second : std::string();
  });
  // Compared as strings, so the output must match byte for byte, escaped quotes included.
  EXPECT_EQ(out, c.out);
}

// Registers NameTheColumns for every header case under the Tables prefix.
INSTANTIATE_TEST_SUITE_P(Tables, HeaderCells, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A header cell edited after opening renames its column in the saved table;
// one that would repeat another column's name (Turkish case) does not.
TEST(HeaderCells, EditedHeaderRenamesSavedTable) {
  // Round trip through the real importer and exporter. The assertions below show that this
  // workbook's table1.xml has two columns, with ids 1 and 2 and the second named b before any
  // edit.
  auto imported = importXlsxWorkbook(test::dataFile("WithTable.xlsx"));
  ASSERT_TRUE(imported.ok());
  kit::Workbook& book = *imported.value();
  // Columns 0 and 1 of the first row of the first sheet rename column ids 1 and 2, so the table
  // starts at column 0 with its header on row 0.
  kit::Worksheet& sheet = book.sheetAt(0);
  // Writes a text cell into row 0 through the workbook's string pool. A later setCell on the same
  // column replaces it, which the number writes below rely on.
  auto setText = [&](std::int32_t col, std::string_view text) {
    kit::Cell c;
    c.col = static_cast<std::uint32_t>(col);
    c.kind = kit::ValueKind::Text;
    c.v.text = book.strings().intern(text);
    sheet.setCell(0, c);
  };
  // IŞIK and Işık Sayısı differ even under Turkish folding, so both names are taken as typed.
  setText(0, "IŞIK");
  setText(1, "Işık Sayısı");
  // Each export rebuilds the table part from the current cells. The same book is exported three
  // times with different header edits.
  auto written = exportXlsxWorkbook(book);
  ASSERT_TRUE(written.ok());
  // Searched as a substring because the part holds more than tableColumns.
  EXPECT_NE(test::partOf(written.value().bytes, "xl/tables/table1.xml")
                .find(R"(<tableColumns count="2"><tableColumn id="1" name="IŞIK"/><tableColumn id="2" name="Işık Sayısı"/></tableColumns>)"),
            std::string::npos);
  // ışık folds to the same word as IŞIK in column 0, so column id 2 falls back to its original
  // name b.
  setText(1, "ışık");
  // Column 2 lies outside the two-column table, so this cell must neither add nor rename a column.
  // The next assertion still expects count 2.
  sheet.setCell(0, kit::Cell::number(2, 5));  // outside the table: no column of its own
  written = exportXlsxWorkbook(book);
  ASSERT_TRUE(written.ok());
  EXPECT_NE(test::partOf(written.value().bytes, "xl/tables/table1.xml")
                .find(R"(<tableColumns count="2"><tableColumn id="1" name="IŞIK"/><tableColumn id="2" name="b"/></tableColumns>)"),
            std::string::npos);
  // Replaces column 0's text with a number. The expected name is 2024,5, the displayed form, not
  // 2024.5.
  sheet.setCell(0, kit::Cell::number(0, 2024.5));  // named as shown: Turkish decimal comma
  written = exportXlsxWorkbook(book);
  ASSERT_TRUE(written.ok());
  EXPECT_NE(test::partOf(written.value().bytes, "xl/tables/table1.xml").find(R"(<tableColumn id="1" name="2024,5"/>)"), std::string::npos);
}

// Checks the Turkish user-facing list of what a save will drop or damage under one journal, which
// removes rows 1 to 10 of s1.
TEST(CarriedLossList, NamesWhatASaveLeavesOut) {
  kit::SideRecords records;
  // passthrough is optional and has to be engaged before its carried state can be set.
  records.passthrough.emplace();
  // carriedWith supplies the display names the messages use, such as Sheet1 for s1.
  auto& c = records.passthrough->carried.emplace(carriedWith({removeRows("s1", 0, 10)}));
  // A2:C5 lies wholly inside the removed rows, so the table is reported as not saved and named by
  // its displayName, Tablo1. The XML declaration before the root does not stop that.
  c.parts["xl/tables/table1.xml"] = kit::CarriedPart{R"(<?xml version="1.0"?><table displayName="Tablo1" ref="A2:C5"/>)", std::nullopt, "", "s1"};
  // A20:C25 only shifts up to A10:C15, so it adds no line. That is why three lines are expected
  // and not four.
  c.parts["xl/tables/table2.xml"] = kit::CarriedPart{R"(<table displayName="Tablo2" ref="A20:C25"/>)", std::nullopt, "", "s1"};
  // $B$2 falls in the removed rows. The chart is still saved, but its line warns that references
  // to deleted cells are written as #REF!, matching chart_removed_cells_ref_error.
  c.parts["xl/charts/chart1.xml"] = kit::CarriedPart{R"(<c:chartSpace><c:f>Sheet1!$B$2</c:f></c:chartSpace>)", std::nullopt, "", "s1"};
  // A sheet element, stored under its sheet id with its element name. Its sqref A1 is removed, so
  // the sheet's conditional formatting is reported as not saved.
  c.sheets["s1"].push_back({"conditionalFormatting", R"(<conditionalFormatting sqref="A1"/>)"});
  const auto lines = carriedLossList(records);
  // The expected order is the chart part, then the table part, then the sheet element.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "chart1.xml grafiği: silinen hücrelere başvuruları #REF! olarak kaydedilecek.");
  EXPECT_EQ(lines[1], "Tablo1 tablosu: satırları ya da sütunları silindiği için kaydedilmeyecek.");
  EXPECT_EQ(lines[2], "Sheet1 sayfasının koşullu biçimi: satırları ya da sütunları silindiği için kaydedilmeyecek.");
  // With an empty journal the same parts give no lines, so the list comes from the edits and not
  // from the parts alone.
  c.edits.clear();
  EXPECT_TRUE(carriedLossList(records).empty());
}

}  // namespace
}  // namespace telvo::excel
