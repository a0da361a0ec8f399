#pragma once
// Extension points of the kit beyond committed edits: what a cell shows, the
// text the editor starts with, the hook on text pasted from other programs,
// the comparison used by sorting and the auto-fill series rules. Other
// subsystems register into them; the kit's own behaviour is one entry among
// theirs, so it can be overridden without the kit knowing by whom.

#include "kit/signal.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

/// Entries ordered by priority, higher first; equal priorities keep the order
/// they were added in. Removing an entry while the list is walked is safe.
template <typename Fn>
class PriorityList {
 public:
  struct Entry {
    double priority;
    std::uint64_t order;
    std::shared_ptr<Fn> fn;
  };

  [[nodiscard]] Subscription add(double priority, Fn fn) {
    const auto order = ++state_->next;
    auto& list = state_->entries;
    auto at = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.priority < priority; });
    list.insert(at, Entry{priority, order, std::make_shared<Fn>(std::move(fn))});
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, order] {
      if (auto s = weak.lock()) std::erase_if(s->entries, [order](const Entry& e) { return e.order == order; });
    });
  }
  /// A copy of the entries, to walk while listeners come and go.
  std::vector<Entry> snapshot() const { return state_->entries; }
  bool empty() const { return state_->entries.empty(); }

 private:
  struct State {
    std::uint64_t next = 0;
    std::vector<Entry> entries;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// --- cell display and editor text ------------------------------------------------------

/// What the grid shows for a cell.
struct CellView {
  std::string text;
  bool number = false;                 ///< shown as a number (right-aligned unless styled)
  std::optional<std::uint32_t> color;  ///< 0xRRGGBB chosen by the number format ([Red] …)
};

/// The stored cell a view or editor text is made for.
struct CellViewContext {
  const Workbook& book;
  const Worksheet& sheet;
  std::int32_t row = 0;
  std::int32_t col = 0;
  const Cell& cell;
};

/// Rewrites the view of a cell as the interceptors before it left it.
using DisplayInterceptor = std::function<void(const CellViewContext&, CellView&)>;
/// Rewrites the text the cell editor starts with.
using EditorTextInterceptor = std::function<void(const CellViewContext&, std::string& text)>;

/// Priority of the kit's own rendering (General numbers, number formats in
/// the default locale, logical words).
inline constexpr double kKitDisplayPriority = 10;

// --- paste ---------------------------------------------------------------------------------

/// The answer of the paste hook for one pasted text.
struct PasteAnswer {
  enum class Kind : std::uint8_t { Text, Number };
  Kind kind = Kind::Text;
  double value = 0;
  std::string pattern;  ///< number format for `Number`; empty when none
};
/// Looks at the trimmed text of a value pasted from another program; nothing
/// leaves the decision to the kit's own recognition.
using PasteHook = std::function<std::optional<PasteAnswer>(std::string_view text)>;

/// Installs the process-wide paste hook (an empty function removes it).
void setPasteHook(PasteHook hook);
/// The hook's answer for `text`; nothing when no hook is installed.
std::optional<PasteAnswer> askPasteHook(std::string_view text);

// --- sorting ----------------------------------------------------------------------------------

enum class SortOrder : std::uint8_t { Ascending, Descending };
/// One value compared while sorting; `cell` is null for an empty cell.
struct SortItem {
  const Workbook& book;
  const Cell* cell = nullptr;
};
/// −1, 0 or 1 for `a` against `b` in `order`; nothing for no opinion.
using SortComparator = std::function<std::optional<int>(SortOrder order, const SortItem& a, const SortItem& b)>;

// --- auto-fill ----------------------------------------------------------------------------------

enum class FillDirection : std::uint8_t { Down, Up, Right, Left };
inline bool fillsBackwards(FillDirection d) { return d == FillDirection::Up || d == FillDirection::Left; }

/// What a series rule is asked to produce.
struct FillRun {
  std::span<const Cell> sources;  ///< the run, in sheet order
  std::size_t count = 0;          ///< cells to produce
  FillDirection direction = FillDirection::Down;
  /// Source cells on the whole line: the k-th produced cell (counted away from
  /// the sources) lies period × (k / sources.size() + 1) cells from the source
  /// cell it corresponds to.
  std::size_t period = 0;
};

/// A series rule of the fill handle. Source cells of one line are split into
/// runs, each produced by the first rule (by priority) that matches its first
/// cell; a run goes on while the rule says the next cell continues it.
struct FillRule {
  std::string type;
  /// Whether a run of this rule may start at `cell`.
  std::function<bool(const Workbook&, const Cell& cell)> match;
  /// Whether `next` continues a run ending in `prev`; when unset, `match(next)`.
  std::function<bool(const Workbook&, const Cell& prev, const Cell& next)> continues;
  /// `run.count` cells following the run, in sheet order of the target (for
  /// a fill up or to the left the cell next to the sources comes last).
  /// Columns of the returned cells are ignored.
  std::function<std::vector<Cell>(Workbook&, const FillRun& run)> apply;
};

/// Priorities of the kit's own series rules.
inline constexpr double kFillDatePriority = 1100;
inline constexpr double kFillFormulaPriority = 1050;
inline constexpr double kFillNumberPriority = 1000;
inline constexpr double kFillTextNumberPriority = 950;
inline constexpr double kFillCopyPriority = 0;

/// The extension points of one kit (see Kit::extensions()).
class Extensions {
 public:
  Extensions();
  ~Extensions();
  Extensions(const Extensions&) = delete;
  Extensions& operator=(const Extensions&) = delete;

  /// Adds a display interceptor; higher priorities run first. The kit's own
  /// rendering runs at kKitDisplayPriority.
  [[nodiscard]] Subscription addDisplayInterceptor(double priority, DisplayInterceptor fn) {
    return display_.add(priority, std::move(fn));
  }
  /// The view of a stored cell after every display interceptor.
  CellView cellView(const CellViewContext& ctx) const;

  /// Adds a before-cell-edit interceptor; higher priorities run first. They
  /// start from the kit's own editor text (the formula, else the value in the
  /// default locale).
  [[nodiscard]] Subscription addEditorTextInterceptor(double priority, EditorTextInterceptor fn) {
    return editorText_.add(priority, std::move(fn));
  }
  std::string editorText(const CellViewContext& ctx) const;

  /// Adds a text comparison for sorting; the latest added is asked first, and
  /// the kit's own comparison decides when none has an opinion.
  [[nodiscard]] Subscription addSortComparator(SortComparator fn);
  /// Compares two values for a sort: the comparators, then numbers before
  /// texts before logical values before errors (reversed when descending),
  /// empty cells last in both orders.
  int compare(SortOrder order, const SortItem& a, const SortItem& b) const;

  /// Adds a series rule; higher priorities are tried first.
  [[nodiscard]] Subscription addFillRule(double priority, FillRule rule) { return fill_.add(priority, std::move(rule)); }
  std::vector<PriorityList<FillRule>::Entry> fillRules() const { return fill_.snapshot(); }

 private:
  PriorityList<DisplayInterceptor> display_;
  PriorityList<EditorTextInterceptor> editorText_;
  PriorityList<SortComparator> sort_;
  std::uint64_t sortOrder_ = 0;
  PriorityList<FillRule> fill_;
  std::vector<Subscription> own_;  // the kit's own entries
};

namespace detail {
/// The kit's own series rules with their priorities.
std::vector<std::pair<double, FillRule>> kitFillRules();
}  // namespace detail

/// The number format pattern of a cell's style; empty when it has none.
std::string_view cellPattern(const Workbook& book, const Cell& cell);
/// The pattern of the style `style`; empty when it has none.
std::string_view stylePattern(const Workbook& book, StyleId style);
/// True for the text format "@".
inline bool isTextPattern(std::string_view pattern) { return pattern == "@"; }
/// Plain text of a rich cell; nothing for cells without rich text.
std::optional<std::string> richText(const Workbook& book, const Cell& cell);

}  // namespace telvo::kit
