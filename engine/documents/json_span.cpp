/*
 * Finds the raw text of one member's value in a top-level JSON object without building a tree.
 * memberValue walks key, colon and value in turn, and skipValue delimits each value, leaning on
 * skipString so that brackets and quotes inside strings are not counted. Any character out of
 * place ends the search with nothing.
 */
#include "documents/json_span.hpp"

namespace telvo::documents::json_span {

namespace {

void skipSpace(std::string_view t, std::size_t& i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
}

/// Past the string starting at t[i] == '"'; false when it does not end.
bool skipString(std::string_view t, std::size_t& i) {
  for (++i; i < t.size(); ++i) {
    // A backslash steps over the next character, so an escaped quote such as \" does not end the
    // string.
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

/// Past one value; false on text that cannot be delimited.
bool skipValue(std::string_view t, std::size_t& i) {
  if (i >= t.size()) return false;
  if (t[i] == '"') return skipString(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // Openers of either kind raise one shared count and closers of either kind lower it; the value
    // ends where the count returns to zero, e.g. {"a":[1]} goes 1, 2, 1, 0.
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        if (!skipString(t, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      else if (c == '}' || c == ']') {
        ++i;
        if (--depth == 0) return true;
        continue;
      }
      ++i;
    }
    return false;
  }
  // A number, true, false or null runs until a separator or whitespace; an empty run, as when a
  // comma stands where the value should be, fails.
  const auto start = i;
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r') ++i;
  return i > start;
}

}  // namespace

std::optional<std::string_view> memberValue(std::string_view t, std::string_view key) {
  std::size_t i = 0;
  skipSpace(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    skipSpace(t, i);
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    const auto keyStart = i + 1;
    if (!skipString(t, i)) return std::nullopt;
    // keyStart is just past the opening quote and i just past the closing one, so the length
    // leaves out both quotes; escapes stay as written.
    const auto name = t.substr(keyStart, i - 1 - keyStart);
    skipSpace(t, i);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    skipSpace(t, i);
    const auto valueStart = i;
    if (!skipValue(t, i)) return std::nullopt;
    // The first member with this key wins; later duplicates are never reached.
    if (name == key) return t.substr(valueStart, i - valueStart);
    skipSpace(t, i);
    // Only a comma leads on to another member, so reaching '}' before the key is found gives
    // nothing, as does an empty object at the quote check above.
    if (i >= t.size() || t[i] != ',') return std::nullopt;
    ++i;
  }
}

}  // namespace telvo::documents::json_span
