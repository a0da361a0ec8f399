#pragma once
// The bounds of the formula engine, in one place. Formula text and the
// values it works on come from files, macros and users; every recursion,
// loop and allocation they drive stops at one of these limits with an error
// value (never a crash, a hang or an unbounded allocation).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace telvo::kit::formula::limits {

// Fuzzing builds use smaller sizes and times (the paths stay the same): a
// million-cell spill is slow, not wrong, and would only hide findings there.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int kScaleDown = 20;
#else
inline constexpr int kScaleDown = 1;
#endif

/// Characters of formula text the parser accepts (Excel stops at 8,192;
/// other tools write longer formulas into files, so twice that).
/// Longer text compiles to #CALC!.
inline constexpr std::size_t kMaxFormulaLength = 16'384;

/// Levels of parentheses, function calls and LET nested inside one another
/// (Excel allows 64 nested functions). Deeper text compiles to #CALC!.
inline constexpr int kMaxNesting = 256;

/// Arguments of one function call, as in Excel.
inline constexpr int kMaxArguments = 255;

/// Areas of one multi-area reference: (A1,B2,…) unions and intersections of them.
inline constexpr std::size_t kMaxUnionAreas = 1024;

/// Elements of any array the engine builds (a range read as values,
/// broadcast operands, lifted calls, SEQUENCE …): 5 million values take about
/// 160 MB. Larger results are #NUM!.
inline constexpr std::int64_t kMaxArrayElements = 5'000'000 / kScaleDown;

/// Elements of all the arrays one formula builds, one after another or at
/// once (SUM of 255 arrays of a million values each holds them all):
/// memory and the time spent building stay bounded. Beyond it: #NUM!.
inline constexpr std::uint64_t kMaxCreatedArrayElements = 50'000'000 / kScaleDown;

/// Bytes of all the texts one formula builds (a text function lifted over a
/// million cells makes a million texts). Beyond it: #NUM!.
inline constexpr std::uint64_t kMaxCreatedTextBytes = (std::uint64_t{512} << 20) / kScaleDown;

/// Characters of a text value a formula produces (Excel's cell limit);
/// longer results are #VALUE!.
inline constexpr std::size_t kMaxTextLength = 32'767;

/// Values on the evaluator's stack at once (a formula deeper or wider than
/// this is #CALC!).
inline constexpr std::size_t kMaxStackValues = std::size_t{1} << 15;

/// Nested evaluations within one formula: unevaluated arguments of IF,
/// CHOOSE … and defined names, each one level. Deeper is #CALC!.
inline constexpr int kMaxEvaluationDepth = 512;

/// Defined names evaluated inside one another (a name that refers to itself
/// ends here); deeper is #REF!.
inline constexpr int kMaxNameDepth = 16;

/// Instructions one formula may execute, names and unevaluated arguments
/// included: names that use other names many times each would otherwise
/// multiply without end. The longest formula has about 8,000 instructions,
/// so this leaves room for names used many times. Beyond it: #CALC!.
inline constexpr std::uint64_t kMaxEvaluationSteps = 1'000'000;

/// Time one formula may calculate before it is stopped with #CALC!: the
/// bounds above keep single steps short, this catches what they multiply to
/// (a costly function lifted over millions of cells).
inline constexpr std::chrono::milliseconds kMaxEvaluationTime{10'000 / kScaleDown};

/// Newton iterations of RATE and IRR before giving up with #NUM!.
inline constexpr int kMaxIterations = 100;

}  // namespace telvo::kit::formula::limits
