/*
 * Renders cells for display and editing, orders cells for sorting, and holds one process-wide
 * paste hook. An Extensions object seeds its display chain with the kit's own rendering at
 * kKitDisplayPriority and its fill chain with the kit fill rules. cellView passes one CellView
 * through every interceptor in the display chain's snapshot, and editorText lets each editor hook
 * alter the kit's text. compare places empty cells last, then lets added sort comparators decide,
 * each getting a higher priority number than the one before. When no comparator decides, compare
 * falls back to the kit's ranks.
 */
#include "kit/extensions.hpp"

#include "kit/facade.hpp"
#include "kit/numfmt/numfmt.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace telvo::kit {

namespace {

// A function-local static gives one hook for the whole process, built on first use.
PasteHook& pasteHook() {
  static PasteHook hook;
  return hook;
}

/// Formatted numbers by (value, pattern): the grid redraws the same few
/// hundred values on every scroll. Bounded and emptied wholesale when full.
class FormatCache {
 public:
  static constexpr std::size_t kLimit = 50000;
  const CellView& get(double value, std::string_view pattern) {
    // The key is the raw bytes of the double followed by the pattern. So 0.0 and -0.0 get separate
    // entries, as do NaNs with different bits.
    key_.resize(sizeof value);
    std::memcpy(key_.data(), &value, sizeof value);
    key_.append(pattern);
    if (auto it = map_.find(key_); it != map_.end()) return it->second;
    // When the map is full it is emptied before the new entry goes in, so it never holds more than
    // kLimit entries.
    if (map_.size() >= kLimit) map_.clear();
    return map_.emplace(key_, render(value, pattern)).first->second;
  }

 private:
  static CellView render(double value, std::string_view pattern) {
    CellView view;
    view.number = true;
    // An empty pattern, a text pattern and both spellings of General all render through
    // formatGeneral.
    if (pattern.empty() || isTextPattern(pattern) || pattern == "General" || pattern == "general") {
      view.text = numfmt::formatGeneral(value);
      return view;
    }
    auto f = numfmt::formatNumber(value, pattern);
    view.text = f.fill ? numfmt::expandFill(f, f.text.size() + 1) : std::move(f.text);
    if (f.color) view.color = f.color->rgb;
    return view;
  }
  std::string key_;
  std::unordered_map<std::string, CellView> map_;
};

CellView textView(std::string text) {
  CellView view;
  view.text = std::move(text);
  return view;
}

std::string logicalText(bool b) {
  const auto& l = numfmt::defaultLocale();
  return b ? l.trueText : l.falseText;
}

/// The kit's own rendering: General numbers and number formats in the
/// default locale, logical words, error texts, plain text of rich cells.
DisplayInterceptor kitRendering() {
  // Each call makes a fresh cache, shared only by the returned interceptor and its copies.
  auto cache = std::make_shared<FormatCache>();
  return [cache](const CellViewContext& ctx, CellView& view) {
    const Cell& c = ctx.cell;
    // Rich text takes precedence over the cell's kind. Every branch below assigns the whole view
    // rather than editing single fields.
    if (auto rich = richText(ctx.book, c)) {
      view = textView(std::move(*rich));
      return;
    }
    switch (c.kind) {
      case ValueKind::None: view = {}; return;
      case ValueKind::Bool: view = textView(logicalText(c.v.boolean)); return;
      case ValueKind::Error: view = textView(std::string(errorText(c.v.error))); return;
      case ValueKind::Text: {
        const auto pattern = cellPattern(ctx.book, c);
        const auto text = ctx.book.text(c.v.text);
        // A text value goes through formatText only when its pattern contains @ and isTextPattern
        // rejects that pattern. Otherwise the text is shown unchanged.
        if (!pattern.empty() && pattern.find('@') != std::string_view::npos && !isTextPattern(pattern)) {
          auto f = numfmt::formatText(text, pattern);
          view = textView(std::move(f.text));
          if (f.color) view.color = f.color->rgb;
        } else {
          view = textView(std::string(text));
        }
        return;
      }
      case ValueKind::Number:
        // A number with the logical type is shown as the locale's true or false word; any nonzero
        // value counts as true.
        if (c.type == static_cast<std::uint8_t>(CellType::Logical)) {
          view = textView(logicalText(c.v.number != 0));
          return;
        }
        view = cache->get(c.v.number, cellPattern(ctx.book, c));
        return;
    }
  };
}

/// A number as typed back: shortest round trip, the locale's decimal mark.
std::string editableNumber(double x) {
  char buf[40];
  // A conversion error gives an empty string. Example: 1.5e-7 becomes 1.5e-07, and with a comma
  // decimal mark it becomes 1,5E-07.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  const auto& decimal = numfmt::defaultLocale().decimalSeparator;
  std::string out;
  for (char ch : s) {
    if (ch == '.') out += decimal;
    else out += ch == 'e' ? 'E' : ch;
  }
  return out;
}

std::string kitEditorText(const CellViewContext& ctx) {
  const Cell& c = ctx.cell;
  // A formula's source text comes first, then rich text, then the value by kind.
  if (c.content) {
    const auto& content = ctx.book.contents().get(c.content);
    if (content.formula) return std::string(ctx.book.text(content.formula));
  }
  if (auto rich = richText(ctx.book, c)) return *rich;
  switch (c.kind) {
    case ValueKind::None: return {};
    case ValueKind::Bool: return logicalText(c.v.boolean);
    case ValueKind::Error: return std::string(errorText(c.v.error));
    case ValueKind::Text: return std::string(ctx.book.text(c.v.text));
    case ValueKind::Number:
      if (c.type == static_cast<std::uint8_t>(CellType::Logical)) return logicalText(c.v.number != 0);
      return editableNumber(c.v.number);
  }
  return {};
}

/// Ranks of the kit's comparison: numbers, texts, logical values, errors.
int rank(const SortItem& item) {
  const Cell& c = *item.cell;
  // The logical-type check runs first, so a logical number ranks with booleans rather than with
  // numbers. Errors, and anything else, rank 3 and compare equal to each other.
  if (c.kind == ValueKind::Number) return c.type == static_cast<std::uint8_t>(CellType::Logical) ? 2 : 0;
  if (c.kind == ValueKind::Text || (c.content && item.book.contents().get(c.content).rich)) return 1;
  if (c.kind == ValueKind::Bool) return 2;
  return 3;
}

std::string sortText(const SortItem& item) {
  if (auto rich = richText(item.book, *item.cell)) return *rich;
  return item.cell->kind == ValueKind::Text ? std::string(item.book.text(item.cell->v.text)) : std::string();
}

int compareTexts(const std::string& a, const std::string& b) {
  // Letter case is ignored as spreadsheets do; the root collation orders the rest.
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (c) c->setStrength(icu::Collator::SECONDARY);
    return c;
  }();
  if (!collator) return a < b ? -1 : a > b ? 1 : 0;
  UErrorCode status = U_ZERO_ERROR;
  const auto r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// A boolean gives 1 or 0, and a logical-type number gives its own value, so TRUE and a logical 1
// compare equal.
double logicalValue(const Cell& c) { return c.kind == ValueKind::Bool ? (c.v.boolean ? 1 : 0) : c.v.number; }

}  // namespace

void setPasteHook(PasteHook hook) { pasteHook() = std::move(hook); }

std::optional<PasteAnswer> askPasteHook(std::string_view text) {
  const auto& hook = pasteHook();
  if (!hook) return std::nullopt;
  return hook(text);
}

// Style 0 has no pattern. The returned view points into the style record's "n".pattern string.
std::string_view stylePattern(const Workbook& book, StyleId style) {
  if (style == 0) return {};
  const auto* n = book.styles().record(style).if_contains("n");
  if (!n || !n->is_object()) return {};
  const auto* p = n->get_object().if_contains("pattern");
  return p && p->is_string() ? std::string_view(p->get_string()) : std::string_view();
}

std::string_view cellPattern(const Workbook& book, const Cell& cell) { return stylePattern(book, cell.style); }

std::optional<std::string> richText(const Workbook& book, const Cell& cell) {
  if (!cell.content) return std::nullopt;
  const auto& content = book.contents().get(cell.content);
  if (!content.rich) return std::nullopt;
  return richPlainText(book.contents().rich(content.rich));
}

Extensions::Extensions() {
  // The handles returned by each add are kept in own_ for the life of the object.
  own_.push_back(display_.add(kKitDisplayPriority, kitRendering()));
  for (auto& [priority, rule] : detail::kitFillRules()) own_.push_back(fill_.add(priority, std::move(rule)));
}

Extensions::~Extensions() = default;

CellView Extensions::cellView(const CellViewContext& ctx) const {
  CellView view;
  for (const auto& e : display_.snapshot()) (*e.fn)(ctx, view);
  return view;
}

std::string Extensions::editorText(const CellViewContext& ctx) const {
  std::string text = kitEditorText(ctx);
  for (const auto& e : editorText_.snapshot()) (*e.fn)(ctx, text);
  return text;
}

Subscription Extensions::addSortComparator(SortComparator fn) {
  return sort_.add(static_cast<double>(++sortOrder_), std::move(fn));
}

int Extensions::compare(SortOrder order, const SortItem& a, const SortItem& b) const {
  // A cell counts as empty when it is absent, has no content, or is of kind None without rich
  // text.
  const bool emptyA = !a.cell || !a.cell->hasContent() || (a.cell->kind == ValueKind::None && !richText(a.book, *a.cell));
  const bool emptyB = !b.cell || !b.cell->hasContent() || (b.cell->kind == ValueKind::None && !richText(b.book, *b.cell));
  // Empty cells go last whatever the order.
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : emptyA ? 1 : -1;
  for (const auto& e : sort_.snapshot()) {
    // The first comparator that returns a value decides. Its result is reduced to -1, 0 or 1 and
    // is not negated for a descending sort.
    if (auto r = (*e.fn)(order, a, b)) return *r < 0 ? -1 : *r > 0 ? 1 : 0;
  }
  int result = 0;
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) {
    result = ra < rb ? -1 : 1;
  } else if (ra == 0) {
    result = a.cell->v.number < b.cell->v.number ? -1 : a.cell->v.number > b.cell->v.number ? 1 : 0;
  } else if (ra == 1) {
    result = compareTexts(sortText(a), sortText(b));
  } else if (ra == 2) {
    const double x = logicalValue(*a.cell), y = logicalValue(*b.cell);
    result = x < y ? -1 : x > y ? 1 : 0;
  }
  // Only the kit's own comparison is negated for a descending sort.
  return order == SortOrder::Ascending ? result : -result;
}

}  // namespace telvo::kit
