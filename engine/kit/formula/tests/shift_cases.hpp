/*
 * Holds a constant table of formula texts, each with a row and column offset and the text expected
 * after shifting by it. Relative parts move, parts marked with $ stay, and a part pushed past the
 * sheet's edge becomes #REF!. String literals, function names, names and existing #REF! errors
 * stay as they are. Callers loop over every row and compare the result with `out`.
 */
#pragma once
// Formula texts moved relatively, as Excel moves them: shared by the
// reference shifter's own test and the tests of its callers (fill, paste,
// XLSX shared formulas), which must all give these answers.

#include <cstdint>

namespace telvo::kit::formula::test {

struct ShiftCase {
  const char* name;
  const char* in;
  // A positive dRow moves down and a positive dCol moves right. With -1, "=A1+A2" gives
  // "=#REF!+A1", because row 1 is the top row.
  std::int32_t dRow, dCol;
  const char* out;
};

// Example: "=A1+$B$2+C$3+$D4" shifted by (1,1) gives B2, and $B$2 stays. C$3 moves only its
// column, to D$3, and $D4 moves only its row, to $D5. Row 1048576 and column XFD are the last
// ones, so a move beyond them gives #REF!.
inline constexpr ShiftCase kShiftTable[] = {
    {"relative_and_absolute", "=A1+$B$2+C$3+$D4", 1, 1, "=B2+$B$2+D$3+$D5"},
    {"mixed_range", "=SUM($A1:B$2)", 1, 1, "=SUM($A2:C$2)"},
    {"area_with_sheet", "=SUM(Sayfa2!A1:B2)", 2, 0, "=SUM(Sayfa2!A3:B4)"},
    {"quoted_sheet", "='My Sheet'!A1*2", 1, 1, "='My Sheet'!B2*2"},
    {"sheet_names_with_bang_and_quote", "='a!b'!A1+'Ali''s'!C3", 1, 1, "='a!b'!B2+'Ali''s'!D4"},
    {"sheet_named_like_a_cell", "='A1'!A1", 0, 1, "='A1'!B1"},
    {"whole_rows_move_down_only", "=SUM(3:5)+SUM($3:5)", 2, 3, "=SUM(5:7)+SUM($3:7)"},
    {"whole_columns_move_sideways_only", "=SUM(B:D)+SUM(B:$Z)", 2, 3, "=SUM(E:G)+SUM(E:$Z)"},
    {"off_the_top", "=A1+A2", -1, 0, "=#REF!+A1"},
    {"off_the_left", "=A1+B1", 0, -1, "=#REF!+A1"},
    {"off_the_bottom", "=A1048576+A1048575", 1, 0, "=#REF!+A1048576"},
    {"off_the_right", "=XFD1+XFC1", 0, 1, "=#REF!+XFD1"},
    {"range_end_off_keeps_sheet", "=SUM(Sheet1!A1:A5)+SUM(A1:A5)", -1, 0, "=SUM(Sheet1!#REF!)+SUM(#REF!)"},
    {"quoted_sheet_off", "='My Sheet'!B2", -2, 0, "='My Sheet'!#REF!"},
    {"whole_rows_off_the_bottom", "=SUM(1048575:1048576)", 1, 0, "=SUM(#REF!)"},
    {"whole_columns_off_the_left", "=SUM(A:B)", 0, -1, "=SUM(#REF!)"},
    {"absolute_parts_stay_at_the_edge", "=$A$1+$A1+A$1", -1, -1, "=$A$1+#REF!+#REF!"},
    {"string_literals_untouched", "=\"A1\"&A1&\"'x'!B2\"", 0, 1, "=\"A1\"&B1&\"'x'!B2\""},
    {"function_names_that_look_like_cells", "=LOG10(A1)+ATAN2(B1,C1)", 1, 0, "=LOG10(A2)+ATAN2(B2,C2)"},
    {"names_left_alone", "=Rate*A1+A1B", 1, 0, "=Rate*A2+A1B"},
    {"existing_ref_errors_kept", "=Sheet1!#REF!+#REF!+A1", 1, 0, "=Sheet1!#REF!+#REF!+A2"},
    {"xlfn_prefixes", "_xlfn.CONCAT(A1,\"B2\")&_xlfn._xlws.SORT(A1:A3)", 1, 1, "_xlfn.CONCAT(B2,\"B2\")&_xlfn._xlws.SORT(B2:B4)"},
    {"no_leading_equals", "A1*2+$B1", 1, 0, "A2*2+$B2"},
    {"no_move", "=A1+Sheet1!B2", 0, 0, "=A1+Sheet1!B2"},
};

}  // namespace telvo::kit::formula::test
