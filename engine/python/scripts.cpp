/*
 * Keeps a library of named scripts as one JSON array behind the read and write callbacks of a
 * ScriptStore, and derives editor completions from a module's Python source. Saving reads the
 * current library, puts the saved script first, drops any stored copy with the same id, re-sorts
 * everything newest first and writes the whole array back. Deleting rewrites the array without the
 * given id. Reading drops stored records that lack a field or hold a wrong type. The completion
 * scan walks the source line by line, collecting public top-level functions and the methods of the
 * classes Tablo and Sayfa.
 */
#include "python/scripts.hpp"

#include <algorithm>
#include <random>

namespace telvo::python {

namespace json = boost::json;

json::object ScriptRecord::toJson() const { return {{"id", id}, {"name", name}, {"code", code}, {"updatedAt", updatedAt}}; }

namespace {

constexpr std::string_view kDigits36 = "0123456789abcdefghijklmnopqrstuvwxyz";

// Strips spaces, tabs, CR and LF from both ends; input that is all blank gives an empty view.
std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string librarySerialised(const std::vector<ScriptRecord>& library) {
  json::array out;
  for (const auto& r : library) out.push_back(r.toJson());
  return json::serialize(out);
}

// Gives false when the store has no write callback; otherwise it returns whatever the callback
// reports.
bool store(const ScriptStore& s, const std::vector<ScriptRecord>& library) {
  return s.write && s.write(librarySerialised(library));
}

}  // namespace

// The id is "s-", then the time in base 36, a dash, then five random base-36 digits. For example,
// nowMs 1000 is 27·36+28, which gives "s-rs-" followed by the tail. Negative times count as 0,
// giving "s-0-…". Each thread has one generator, seeded once.
std::string newScriptId(std::int64_t nowMs) {
  std::string time;
  auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(nowMs, 0));
  do {
    time.insert(time.begin(), kDigits36[n % 36]);
    n /= 36;
  } while (n);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tail;
  for (int i = 0; i < 5; ++i) tail += kDigits36[rng() % 36];
  return "s-" + time + "-" + tail;
}

// Counts lead bytes and cuts just before the lead byte of code point max+1, so a multi-byte
// character is never split. For example, "çay" with max 2: 'ç' counts at byte 0 and 'a' at byte 2,
// so 'y' at byte 3 triggers the cut and gives "ça" (3 bytes). Text with max or fewer code points
// is returned whole.
std::string cutCodePoints(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A code point starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == max) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

// A missing read callback, no stored text, text that doesn't parse or isn't an array all give an
// empty library. Skipped items don't stop the rest from being read.
std::vector<ScriptRecord> readScripts(const ScriptStore& s) {
  std::vector<ScriptRecord> out;
  if (!s.read) return out;
  const auto text = s.read();
  if (!text) return out;
  boost::system::error_code ec;
  const json::value v = json::parse(*text, ec);
  if (ec || !v.is_array()) return out;
  for (const auto& item : v.get_array()) {
    if (!item.is_object()) continue;
    const auto& o = item.get_object();
    const auto* id = o.if_contains("id");
    const auto* name = o.if_contains("name");
    const auto* code = o.if_contains("code");
    const auto* at = o.if_contains("updatedAt");
    if (!id || !id->is_string() || !name || !name->is_string() || !code || !code->is_string() || !at || !at->is_number()) continue;
    out.push_back({std::string(id->get_string()), std::string(name->get_string()), std::string(code->get_string()), at->to_number<double>()});
  }
  return out;
}

// A script without an id gets a new one, and updatedAt is always set to nowMs. The name is trimmed
// and then cut to kScriptNameMax code points; a name left empty becomes "Adsız betik". The code is
// cut but not trimmed.
SavedScript saveScript(const ScriptStore& s, ScriptRecord script, std::int64_t nowMs) {
  SavedScript out;
  if (script.id.empty()) script.id = newScriptId(nowMs);
  script.updatedAt = static_cast<double>(nowMs);
  script.name = cutCodePoints(trim(script.name), kScriptNameMax);
  if (trim(script.name).empty()) script.name = "Adsız betik";
  script.code = cutCodePoints(script.code, kScriptCodeMax);
  out.library.push_back(script);
  for (auto& r : readScripts(s)) {
    if (r.id != script.id) out.library.push_back(std::move(r));
  }
  // Because the sort is stable, the saved script stays ahead of a stored one with an equal
  // updatedAt, since it was pushed first.
  std::stable_sort(out.library.begin(), out.library.end(), [](const ScriptRecord& a, const ScriptRecord& b) { return a.updatedAt > b.updatedAt; });
  out.stored = store(s, out.library);
  out.record = std::move(script);
  return out;
}

// An id that isn't present still rewrites the library unchanged, and stored reflects that write.
LibraryChange deleteScript(const ScriptStore& s, std::string_view id) {
  LibraryChange out;
  out.library = readScripts(s);
  std::erase_if(out.library, [&](const ScriptRecord& r) { return r.id == id; });
  out.stored = store(s, out.library);
  return out;
}

// --- completions --------------------------------------------------------------------

json::object Completion::toJson() const { return {{"name", name}, {"params", params}, {"doc", doc}}; }

json::object ModuleCompletions::toJson() const {
  auto list = [](const std::vector<Completion>& items) {
    json::array a;
    for (const auto& c : items) a.push_back(c.toJson());
    return a;
  };
  return {{"module", list(module)}, {"workbook", list(workbook)}, {"sheet", list(sheet)}};
}

namespace {

// Counts spaces only, so a tab-indented line reads as indent 0.
std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

/// The parameters inside a signature text "name(…)", `self` left out.
std::string paramsOf(std::string_view signature) {
  // Takes the text between the first "(" and the last ")" and collapses each whitespace run,
  // newlines included, into one space, dropped when it would lead. A leading "self" parameter is
  // removed. For example, "f(self,\n x=1)" flattens to "self, x=1", then loses "self", "," and " "
  // to give "x=1". "selfish" is kept, since no comma follows "self".
  const auto open = signature.find('(');
  const auto close = signature.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::string flat;
  bool space = false;
  for (char c : signature.substr(open + 1, close - open - 1)) {
    if (c == '\n' || c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !flat.empty() && flat.back() != '(') flat += ' ';
    space = false;
    flat += c;
  }
  constexpr std::string_view kSelf = "self";
  if (flat.starts_with(kSelf) && (flat.size() == kSelf.size() || flat[kSelf.size()] == ',')) {
    flat.erase(0, kSelf.size());
    if (!flat.empty() && flat[0] == ',') flat.erase(0, 1);
    if (!flat.empty() && flat[0] == ' ') flat.erase(0, 1);
  }
  return flat;
}

}  // namespace

// Splits on '\n', so text ending in a newline adds one empty last line, which is skipped. Any
// non-blank line at indent 0 ends the current class, and "class X(…):" or "class X:" starts a new
// one. Only a def at indent 0 outside a class, or at indent 4 inside Tablo or Sayfa, is kept.
ModuleCompletions moduleCompletions(std::string_view source) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= source.size();) {
    auto nl = source.find('\n', start);
    if (nl == std::string_view::npos) nl = source.size();
    lines.push_back(source.substr(start, nl - start));
    start = nl + 1;
  }
  ModuleCompletions out;
  std::string klass;  // the top-level class being read, or empty
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t indent = indentOf(line);
    const std::string_view body = trim(line);
    if (body.empty()) continue;
    if (indent == 0) {
      klass.clear();
      if (body.starts_with("class ")) {
        auto end = body.find_first_of("(:", 6);
        klass = std::string(trim(body.substr(6, end == std::string_view::npos ? std::string_view::npos : end - 6)));
        continue;
      }
    }
    if (!body.starts_with("def ")) continue;
    std::vector<Completion>* list = nullptr;
    if (indent == 0 && klass.empty()) list = &out.module;
    else if (indent == 4 && klass == "Tablo") list = &out.workbook;
    else if (indent == 4 && klass == "Sayfa") list = &out.sheet;
    if (!list) continue;
    // The signature may run over several lines; it ends where its brackets close.
    std::string signature(body.substr(4));
    int depth = 0;
    auto count = [&](std::string_view s) {
      for (char c : s) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    };
    count(signature);
    // Lines are joined until the brackets balance or the source ends. i moves past them, so the
    // outer loop doesn't read them again as definitions.
    while (depth > 0 && i + 1 < lines.size()) {
      ++i;
      signature += '\n';
      signature += trim(lines[i]);
      count(trim(lines[i]));
    }
    Completion c;
    // The name is the text before "(": "oku(self, x):" gives "oku". Names starting with "_" are
    // treated as private and skipped.
    c.name = signature.substr(0, signature.find('('));
    if (c.name.empty() || c.name[0] == '_') continue;
    c.params = paramsOf(signature);
    // The docstring: the first statement of the body when it is a triple-quoted text.
    std::size_t j = i + 1;
    while (j < lines.size() && trim(lines[j]).empty()) ++j;
    // A docstring is read only when the first non-blank line after the signature opens with three
    // double quotes. A one-line docstring is cut at its closing quotes. Later lines of a longer
    // one lose up to docIndent leading spaces, and reading stops at the line holding the closing
    // quotes or at the end of the source.
    if (j < lines.size() && trim(lines[j]).starts_with("\"\"\"")) {
      std::string_view first = trim(lines[j]).substr(3);
      const std::size_t docIndent = indentOf(lines[j]);
      std::string doc;
      if (auto close = first.find("\"\"\""); close != std::string_view::npos) {
        doc = std::string(first.substr(0, close));
      } else {
        doc = std::string(first);
        for (++j; j < lines.size(); ++j) {
          std::string_view l = lines[j];
          l.remove_prefix(std::min(indentOf(l), docIndent));
          const auto close = l.find("\"\"\"");
          doc += '\n';
          doc += close == std::string_view::npos ? l : l.substr(0, close);
          if (close != std::string_view::npos) break;
        }
      }
      c.doc = std::string(trim(doc));
    }
    list->push_back(std::move(c));
  }
  return out;
}

}  // namespace telvo::python
