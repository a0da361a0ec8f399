/*
 * Lets a workbook carry Python code whose decorated functions cells call like built-in formulas.
 * Pure helpers scan that code without running it for the names it declares, normalise and hash it,
 * and keep a capped list of trusted digests. CellFunctions holds the state shown to the interface.
 * Its adopt decides whether a code is trusted, load hands the code to a CellFunctionHost, and a
 * display interceptor marks cells that call a declared but unloaded function. The host loads the
 * code into a sandbox, registers each function with the formula engine, and evaluates calls
 * asynchronously with a result cache and an error log. Both classes keep a generation counter and
 * a shared alive flag, so callbacks from a superseded load or a destroyed object change nothing.
 */
#include "python/cell_functions.hpp"

#include "base/json_text.hpp"
#include "base/log.hpp"
#include "kit/extensions.hpp"
#include "kit/workbook.hpp"
#include "python/texts.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

namespace telvo::python {

namespace {

namespace json = boost::json;
namespace formula = kit::formula;

// Tag for the log lines written from this file.
constexpr std::string_view kLog = "hücre fonksiyonu";

// substr clamps at the end of s, so a match attempted near the end just fails; i must not exceed
// s.size().
bool startsWithAt(std::string_view s, std::size_t i, std::string_view what) { return s.substr(i, what.size()) == what; }

/// The length of the identifier character at `i` (ASCII letter, digit, "_", ".", or one of ÇĞİÖŞÜçğıöşü), 0 if none.
std::size_t identChar(std::string_view s, std::size_t i, bool first) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return 1;
  if (!first && ((c >= '0' && c <= '9') || c == '.')) return 1;
  // Multi-byte UTF-8 letters are matched as whole byte sequences and their byte count is returned,
  // so callers step past all their bytes at once: "ş" gives 2.
  static constexpr std::string_view kTurkish[] = {"Ç", "Ğ", "İ", "Ö", "Ş", "Ü", "ç", "ğ", "ı", "ö", "ş", "ü"};
  for (auto t : kTurkish) {
    if (startsWithAt(s, i, t)) return t.size();
  }
  return 0;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

/// `ad="X"` or `ad='X'` inside a decorator's argument list.
std::optional<std::string> adArgument(std::string_view args) {
  // Every occurrence of "ad" is tried in turn until one is followed by = and a quoted value.
  for (std::size_t p = args.find("ad"); p != std::string_view::npos; p = args.find("ad", p + 1)) {
    // An "ad" preceded by an identifier character is part of a longer word, so the "ad" inside
    // "load=" is skipped.
    if (p > 0 && identChar(args, p - 1, false)) continue;
    std::string_view rest = trimLeft(args.substr(p + 2));
    if (rest.empty() || rest.front() != '=') continue;
    rest = trimLeft(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) continue;
    const char q = rest.front();
    // No escapes are handled: the value runs to the next matching quote, and an unclosed quote
    // moves on to the next "ad".
    const auto end = rest.find(q, 1);
    if (end == std::string_view::npos) continue;
    return std::string(rest.substr(1, end - 1));
  }
  return std::nullopt;
}

// An error cell sets the out-parameter and yields null, which makes the caller abandon the call
// with that error.
json::value argument(const formula::Value& v, std::optional<kit::ErrorValue>& error) {
  if (v.isError()) {
    error = v.error();
    return nullptr;
  }
  // Empty and missing values both reach Python as null.
  if (v.isEmpty() || v.isMissing()) return nullptr;
  if (v.isBool()) return v.boolean();
  if (v.isNumber()) {
    // Whole numbers travel as integers, so range(), indexing and str() see 3, not 3.0.
    const double x = v.num();
    // The limit is 2^53, beyond which doubles no longer hold every integer: 3.0 is sent as 3,
    // while 2.5 and 1e20 stay doubles.
    if (std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0) return static_cast<std::int64_t>(x);
    return x;
  }
  // Anything else goes as its text.
  return json::string(v.text());
}

formula::Value cellValue(const CallResult& r) {
  // A failed call shows as a #VALUE! error; a result holding none of the three types becomes an
  // empty value.
  if (!r.ok) return formula::Value(kit::ErrorValue::Value);
  if (const auto* d = std::get_if<double>(&r.value)) return formula::Value(*d);
  if (const auto* s = std::get_if<std::string>(&r.value)) return formula::Value(*s);
  if (const auto* b = std::get_if<bool>(&r.value)) return formula::Value(*b);
  return formula::Value();
}

}  // namespace

// --- pure helpers ------------------------------------------------------------------------------

std::string normaliseCellFunctionCode(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c == '\r') {
      out.push_back('\n');
      // CR LF becomes one LF, so "a\r\nb" gives "a\nb"; a lone CR also becomes LF.
      if (i + 1 < code.size() && code[i + 1] == '\n') ++i;
      continue;
    }
    // Other control bytes are dropped; tab and LF are kept.
    if (c < 0x20 && c != '\t' && c != '\n') continue;
    // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF; all three bytes are skipped.
    if (c == 0xEF && i + 2 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(code[i + 2]) == 0xBE || static_cast<unsigned char>(code[i + 2]) == 0xBF)) {
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A failed digest gives an empty string, which addTrusted ignores.
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // Each byte becomes two digits, high nibble first.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::vector<std::string> declaredNames(std::string_view code) {
  std::vector<std::string_view> lines;
  // Using <= means a trailing newline yields a final empty line; the lines are views into code,
  // which must outlive them.
  for (std::size_t start = 0; start <= code.size();) {
    const auto end = code.find('\n', start);
    lines.push_back(code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::string> names;
  // Names are kept in first-seen order without duplicates.
  const auto add = [&](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    // A decorator counts only at the start of a line, so indented decorators are ignored.
    if (l.empty() || l.front() != '@') continue;
    l.remove_prefix(1);
    // Both "@telvo.fonksiyon" and a bare "@fonksiyon" are accepted.
    if (l.starts_with("telvo.")) l.remove_prefix(6);
    if (!l.starts_with("fonksiyon")) continue;
    l.remove_prefix(9);
    if (!l.empty() && identChar(l, 0, false)) continue;  // "@fonksiyonlar" is another decorator
    std::optional<std::string> ad;
    l = trimLeft(l);
    if (!l.empty() && l.front() == '(') {
      // The last ')' on the line closes the list, so arguments that contain parentheses stay
      // whole.
      const auto close = l.rfind(')');
      if (close == std::string_view::npos) continue;
      ad = adArgument(l.substr(1, close - 1));
      l = trimLeft(l.substr(close + 1));
    }
    // Only a comment may follow the decorator, so "@fonksiyon x" is not a declaration.
    if (!l.empty() && l.front() != '#') continue;
    // The declaration is the next line that is not blank, a comment or another decorator. If that
    // line is not a def, the decorator declares nothing.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::string_view t = trimLeft(lines[j]);
      if (t.empty() || t.front() == '#' || t.front() == '@') continue;
      std::string_view d = t;
      if (d.starts_with("async ")) d = trimLeft(d.substr(6));
      if (d.starts_with("def ")) {
        d = trimLeft(d.substr(4));
        std::size_t n = 0;
        while (n < d.size()) {
          const auto k = identChar(d, n, n == 0);
          // A '.' is allowed by identChar but ends a def name, so "def f.x" reads as "f".
          if (!k || d[n] == '.') break;
          n += k;
        }
        // An ad argument overrides the def name: ad="X" above def f declares X.
        if (n > 0) add(ad ? *ad : std::string(d.substr(0, n)));
      }
      break;
    }
  }
  return names;
}

std::vector<std::string> calledNames(std::string_view f) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < f.size();) {
    // A quoted text is skipped whole, and an unclosed quote ends the scan.
    if (f[i] == '"' || f[i] == '\'') {
      const auto end = f.find(f[i], i + 1);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    // Digits cannot start a name, so a number such as 12 is passed over one character at a time.
    const auto k = identChar(f, i, true);
    if (!k) {
      ++i;
      continue;
    }
    std::size_t j = i + k;
    while (j < f.size()) {
      const auto m = identChar(f, j, false);
      if (!m) break;
      j += m;
    }
    std::size_t p = j;
    while (p < f.size() && f[p] == ' ') ++p;
    if (p < f.size() && f[p] == '(') out.emplace_back(f.substr(i, j - i));
    // Each identifier is consumed whole, called or not, so its tail is never read as a name of its
    // own.
    i = j;
  }
  return out;
}

std::vector<std::string> nameVariants(std::string_view name) {
  std::string upper = upperName(name);
  std::string dotless;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (startsWithAt(upper, i, "İ")) {
      dotless += 'I';
      i += 1;
    } else {
      dotless += upper[i];
    }
  }
  // The upper form always comes first; enable relies on front() being that form.
  std::vector<std::string> out{upper};
  if (dotless != upper) out.push_back(dotless);
  return out;
}

std::optional<std::string> workbookCode(const kit::Workbook& book) {
  const auto& p = book.sideRecords().passthrough;
  if (!p || !p->workbook) return std::nullopt;
  const auto* py = p->workbook->if_contains("python");
  if (!py || !py->is_object()) return std::nullopt;
  const auto* code = py->get_object().if_contains("code");
  if (!code || !code->is_string()) return std::nullopt;
  const std::string_view text = code->get_string();
  // CR is included here because the stored text may not have been normalised.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> readTrustedList(const TrustStore& store) {
  std::vector<std::string> out;
  if (!store.read) return out;
  const auto text = store.read();
  if (!text) return out;
  boost::system::error_code ec;
  const auto v = json::parse(*text, ec);
  if (ec || !v.is_array()) return out;
  // Entries that are not strings are skipped; any read or parse failure gives an empty list.
  for (const auto& x : v.get_array()) {
    if (x.is_string()) out.emplace_back(x.get_string());
  }
  return out;
}

void addTrusted(const TrustStore& store, const std::string& digest) {
  if (!store.write || digest.empty()) return;
  auto list = readTrustedList(store);
  // Removing any earlier copy before appending moves the digest to the end, so the newest entries
  // come last.
  std::erase(list, digest);
  list.push_back(digest);
  // Oldest entries are dropped from the front: with 201 entries the first one goes.
  if (list.size() > kTrustedMax) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kTrustedMax));
  json::array a;
  for (auto& d : list) a.emplace_back(d);
  try {
    store.write(json::serialize(a));
  } catch (...) {
    // A list that cannot be written asks again next time.
  }
}

// --- the host -------------------------------------------------------------------------------------

CellFunctionHost::CellFunctionHost(kit::Kit& kit, formula::Engine& engine, boost::asio::io_context& io, SandboxOptions options)
    : kit_(kit), engine_(engine), io_(io), options_(std::move(options)) {}

CellFunctionHost::~CellFunctionHost() {
  *alive_ = false;
  for (const auto& n : registered_) engine_.unregister(n);
}

std::vector<std::string> CellFunctionHost::unregisterAll() {
  // Moving the list out empties it; clear() makes that explicit before the names are unregistered.
  auto names = std::move(registered_);
  registered_.clear();
  for (const auto& n : names) engine_.unregister(n);
  records_.clear();
  cache_.clear();
  answered_.clear();
  errors_.clear();
  // A new generation makes pending call answers skip the cache and log, and makes a pending load
  // report that the sandbox stopped.
  ++generation_;
  return names;
}

void CellFunctionHost::enable(std::string code, std::function<void(Enabled)> done) {
  unregisterAll();
  // A sandbox is reused only for identical code; different code gets a fresh one.
  if (sandbox_ && sandboxCode_ != code) {
    sandbox_->dispose();
    sandbox_.reset();
  }
  // One sandbox serves one code: a code can tamper with its own sandbox, never with another's.
  if (!sandbox_) sandbox_ = std::make_unique<CellFunctionSandbox>(io_, options_);
  sandboxCode_ = code;
  // If another enable, disable or dispose runs before the load answers, generation_ will have
  // moved on and this load reports an error instead of registering.
  const auto generation = generation_;
  // Registering and unregistering a name recompiles and recalculates
  // exactly the cells that call it (the formula engine follows names).
  sandbox_->load(std::move(code), [this, alive = alive_, generation, done = std::move(done)](LoadResult loaded) mutable {
    // Once the host is destroyed, done is not called at all.
    if (!*alive) return;
    Enabled answer;
    if (generation != generation_) {
      answer.error = std::string(texts::kSandboxStopped);
      return done(std::move(answer));
    }
    if (loaded.error) {
      answer.error = std::move(loaded.error);
      return done(std::move(answer));
    }
    std::vector<formula::FunctionHelp> help;
    for (auto& rec : loaded.functions) {
      // Each function is registered under its upper-case form and, when it differs, its dotless
      // form, so both spellings resolve.
      const auto variants = nameVariants(rec.name);
      std::vector<std::string> kept;
      for (const auto& v : variants) {
        // A variant is kept only if neither the engine nor an earlier function of this load
        // already has it, so built-in and duplicate names are never overridden.
        if (!engine_.has(v) && std::find(registered_.begin(), registered_.end(), v) == registered_.end()) kept.push_back(v);
      }
      // When the upper form is taken, the function is skipped entirely, even if its dotless form
      // is free.
      if (std::find(kept.begin(), kept.end(), variants.front()) == kept.end()) {
        answer.skipped.push_back(rec.name);
        continue;
      }
      records_.push_back(rec);
      for (const auto& v : kept) {
        formula::FunctionSpec spec;
        spec.name = v;
        spec.category = formula::Category::User;
        // A single repeating range parameter lets any number of arguments, each possibly a range,
        // reach evaluate unchanged.
        spec.params = {formula::Param::range().repeating()};
        spec.arrays = true;
        spec.abstract = rec.doc.empty() ? std::string(texts::kDefaultAbstract) : rec.doc;
        for (std::size_t i = 0; i < rec.params.size(); ++i) spec.args += (i ? ", " : "") + rec.params[i];
        // The record is captured by value; this stays valid because every path that ends the host
        // unregisters the name first.
        spec.impl = [this, rec](formula::Call& call) { return evaluate(call, rec); };
        engine_.registerFunction(std::move(spec));
        registered_.push_back(v);
      }
      // Help is registered once per function under its own name, not once per variant.
      formula::FunctionHelp h{rec.name, "user", rec.doc, rec.doc.empty() ? std::string(texts::kDefaultAbstract) : rec.doc, {}};
      for (const auto& p : rec.params) h.params.push_back({p, p, "", false, false});
      help.push_back(std::move(h));
    }
    if (!help.empty()) engine_.registerDescriptions(std::move(help));
    answer.functions = records_;
    done(std::move(answer));
  });
}

void CellFunctionHost::disable() {
  // Registrations, cache and log are cleared and the sandbox dropped, so the next enable builds a
  // fresh one.
  unregisterAll();
  if (sandbox_) sandbox_->dispose();
  sandbox_.reset();
  sandboxCode_.reset();
}

void CellFunctionHost::dispose() {
  // Registrations, cache and log are cleared and the sandbox dropped, so the next enable builds a
  // fresh one.
  unregisterAll();
  if (sandbox_) sandbox_->dispose();
  sandbox_.reset();
  sandboxCode_.reset();
}

void CellFunctionHost::record(const std::string& name, const CallResult& result, const formula::Caller& caller) {
  // Only failures are logged; the log keeps the newest kErrorLogMax entries and drops the oldest
  // first.
  if (result.ok) return;
  errors_.push_back({name, result.error, std::string(caller.sheetId), caller.row, caller.col});
  if (errors_.size() > kErrorLogMax) errors_.pop_front();
}

formula::Value CellFunctionHost::evaluate(formula::Call& call, const FunctionRecord& rec) {
  try {
    json::array args;
    for (std::size_t i = 0; i < call.size(); ++i) {
      const formula::Value& v = call.arg(i);
      std::optional<kit::ErrorValue> error;
      // A 1×1 reference or array is sent as a scalar and a larger one as a list of rows. Any error
      // cell ends the call with that error, and Python is not called.
      if (v.isRef() || v.isArray()) {
        const auto [rows, cols] = call.dims(v);
        if (rows == 1 && cols == 1) {
          args.push_back(argument(call.element(v, 0, 0), error));
        } else {
          json::array table;
          for (std::int32_t r = 0; r < rows && !error; ++r) {
            json::array row;
            for (std::int32_t c = 0; c < cols && !error; ++c) row.push_back(argument(call.element(v, r, c), error));
            table.push_back(std::move(row));
          }
          args.push_back(std::move(table));
        }
      } else {
        args.push_back(argument(v, error));
      }
      if (error) return formula::Value(*error);
    }
    const std::string argsJson = json::serialize(args);
    // The key is the upper-case name, a NUL and the serialised arguments, so the same call from
    // different cells shares one result.
    std::string key = upperName(rec.name);
    key += '\0';
    key += argsJson;
    const formula::Caller caller = call.caller();
    if (auto hit = cache_.find(key); hit != cache_.end()) {
      // The cell's own answer, read back as the engine recalculates the
      // cell, was logged when it came.
      const std::string mark = key + '\0' + std::string(caller.sheetId) + '\0' + std::to_string(caller.row) + ',' + std::to_string(caller.col);
      // finish logs a failure when it arrives and marks the cell. That cell's first read-back
      // erases the mark instead of logging again, while other cells, and later reads, log it anew.
      if (!answered_.erase(mark)) record(rec.name, hit->second, caller);
      return cellValue(hit->second);
    }
    // The generation prefix gives calls from different loads different async keys.
    std::string asyncKey = std::to_string(generation_) + '\0' + key;
    const auto generation = generation_;
    const std::string sheetId(caller.sheetId);
    return call.async(std::move(asyncKey), [this, alive = alive_, generation, key = std::move(key), argsJson, rec, sheetId,
                                            row = caller.row, col = caller.col](formula::AsyncDone done) mutable {
      const auto finish = [this, alive, generation, key, rec, sheetId, row, col, done](CallResult r) {
        // Results of a stale generation or a destroyed host are neither cached nor logged, but the
        // cell still gets its value through done.
        if (*alive && generation == generation_) {
          // Transient failures, such as calling after the sandbox is gone, are logged but not
          // cached, so the next recalculation retries them.
          if (r.ok || !r.transient) {
            if (cache_.size() >= kCacheMax) {
              // At the cap the whole cache is cleared rather than evicted piecemeal; the marks go
              // with it because they refer to cached answers.
              cache_.clear();
              answered_.clear();
            }
            cache_[key] = r;
            if (!r.ok) answered_.insert(key + '\0' + sheetId + '\0' + std::to_string(row) + ',' + std::to_string(col));
          }
          record(rec.name, r, formula::Caller{{}, sheetId, row, col});
        }
        done(cellValue(r));
      };
      if (!sandbox_) {
        CallResult r;
        r.error = std::string(texts::kNotEnabled);
        r.transient = true;
        return finish(std::move(r));
      }
      // Counts every call handed to a sandbox, whatever its outcome.
      ++sandboxCalls_;
      sandbox_->call(rec.name, std::move(argsJson), finish);
    });
  } catch (const std::exception& e) {
    // Any exception while building the call is logged and shown as #VALUE!.
    log::write(kLog, std::string("call failed: ") + e.what());
    return formula::Value(kit::ErrorValue::Value);
  }
}

// --- the state ------------------------------------------------------------------------------------

std::string_view statusName(CellFunctionStatus status) {
  switch (status) {
    case CellFunctionStatus::None: return "none";
    case CellFunctionStatus::Ask: return "ask";
    case CellFunctionStatus::Loading: return "loading";
    case CellFunctionStatus::Enabled: return "enabled";
    case CellFunctionStatus::Disabled: return "disabled";
    case CellFunctionStatus::Error: return "error";
  }
  // Reached only for a value outside the enumerators.
  return "none";
}

json::object CellFunctionState::toJson() const {
  json::object o{{"status", statusName(status)}, {"trusted", trusted}};
  // Code is null when absent; error appears only when set.
  o["code"] = code ? json::value(*code) : json::value(nullptr);
  json::array d, f, s;
  for (const auto& n : declared) d.emplace_back(n);
  for (const auto& r : functions) {
    json::array params;
    for (const auto& p : r.params) params.emplace_back(p);
    f.push_back(json::object{{"name", r.name}, {"params", std::move(params)}, {"doc", r.doc}});
  }
  for (const auto& n : skipped) s.emplace_back(n);
  o["declared"] = std::move(d);
  o["functions"] = std::move(f);
  o["skipped"] = std::move(s);
  if (error) o["error"] = *error;
  return o;
}

CellFunctions::CellFunctions(boost::asio::io_context& io, TrustStore trust, SandboxOptions options)
    : io_(io), trust_(std::move(trust)), options_(std::move(options)) {}

// Pending load callbacks check this flag and return once the object is gone.
CellFunctions::~CellFunctions() { *alive_ = false; }

void CellFunctions::attach(kit::Kit& kit, formula::Engine& engine) {
  kit_ = &kit;
  engine_ = &engine;
  // Below the locale's rendering, so this view is the last word.
  display_ = kit.extensions().addDisplayInterceptor(0.9, [this](const kit::CellViewContext& ctx, kit::CellView& view) {
    // Acts only on name errors, and only while declared names are set, which is until a load
    // succeeds.
    if (declaredSet_.empty() || ctx.cell.kind != kit::ValueKind::Error || ctx.cell.v.error != kit::ErrorValue::Name) return;
    const std::string f = engine_->formulaAt(ctx.book.id(), ctx.sheet.id(), ctx.row, ctx.col);
    if (f.empty() || !showsNotEnabled(f)) return;
    // The not-enabled text replaces the error, with the number flag and colour cleared.
    view.text = std::string(texts::kNotEnabledDisplay);
    view.number = false;
    view.color.reset();
  });
}

bool CellFunctions::showsNotEnabled(std::string_view formula) {
  // Verdicts are memoised per formula text; setDeclared clears them whenever the names change.
  if (auto it = verdicts_.find(std::string(formula)); it != verdicts_.end()) return it->second;
  // At 5000 entries the whole memo is cleared rather than evicted.
  if (verdicts_.size() >= 5000) verdicts_.clear();
  bool found = false;
  for (const auto& n : calledNames(formula)) {
    // Called names are upper-cased to match the stored variants, so "iki_kati(" matches a declared
    // "Iki_Kati".
    if (declaredSet_.contains(upperName(n))) {
      found = true;
      break;
    }
  }
  verdicts_.emplace(std::string(formula), found);
  return found;
}

void CellFunctions::setDeclared(const std::vector<std::string>& names) {
  declaredSet_.clear();
  for (const auto& n : names) {
    for (auto& v : nameVariants(n)) declaredSet_.insert(std::move(v));
  }
  verdicts_.clear();
}

void CellFunctions::changed() { changed_.emit(state_); }

void CellFunctions::adopt(std::optional<std::string> code, bool trusted, bool disableFirst) {
  // The new generation makes any pending load answer for the previous code be ignored.
  const auto generation = ++generation_;
  if (host_) {
    if (disableFirst) host_->disable();
    else host_->dispose();
  }
  // No code, or only whitespace, resets the state to none with no declared names.
  if (!code || code->find_first_not_of(" \t\r\n") == std::string::npos) {
    setDeclared({});
    state_ = CellFunctionState{};
    changed();
    return;
  }
  state_ = CellFunctionState{};
  state_.code = *code;
  // The code starts in the ask state, with its declared names set so calling cells show the
  // not-enabled text until it loads.
  state_.status = CellFunctionStatus::Ask;
  state_.declared = declaredNames(*code);
  setDeclared(state_.declared);
  // The digest is taken over normalised code, so CR LF and LF versions of the same code match.
  const std::string digest = sha256Hex(normaliseCellFunctionCode(*code));
  if (generation != generation_) return;
  if (trusted) addTrusted(trust_, digest);
  const auto list = readTrustedList(trust_);
  // The trusted flag alone also enables, which matters when write is empty and the list was not
  // changed.
  if (trusted || std::find(list.begin(), list.end(), digest) != list.end()) {
    state_.trusted = true;
    changed();
    load(*code, generation);
    return;
  }
  // Untrusted code stays in the ask state until enable().
  changed();
}

void CellFunctions::adoptTrustedOnce(std::string code) {
  const TrustStore saved = trust_;
  // Without a writer addTrusted returns at once, so the list stays as it was; the writer is
  // restored once adopt returns.
  trust_.write = nullptr;
  adopt(std::move(code), true);
  trust_ = saved;
}

void CellFunctions::enable() {
  if (!state_.code) return;
  // Consent stores the digest, so this code is enabled without asking next time.
  addTrusted(trust_, sha256Hex(normaliseCellFunctionCode(*state_.code)));
  state_.trusted = true;
  // The current generation is reused, so a later adopt or disable invalidates this load.
  load(*state_.code, generation_);
}

void CellFunctions::disable() {
  if (!state_.code) return;
  // The new generation drops any pending load answer.
  ++generation_;
  if (host_) host_->disable();
  // Declared names are restored, so calling cells show the not-enabled text again; the trusted
  // list is left unchanged.
  setDeclared(state_.declared);
  state_.status = CellFunctionStatus::Disabled;
  state_.functions.clear();
  state_.skipped.clear();
  state_.error.reset();
  changed();
}

void CellFunctions::load(std::string code, std::uint64_t generation) {
  state_.status = CellFunctionStatus::Loading;
  state_.error.reset();
  // Loading is announced before anything else; without attach, the state stays loading.
  changed();
  if (!kit_ || !engine_) return;
  // The host is created on the first load and reused afterwards.
  if (!host_) host_ = std::make_unique<CellFunctionHost>(*kit_, *engine_, io_, options_);
  host_->enable(std::move(code), [this, alive = alive_, generation](CellFunctionHost::Enabled result) {
    if (!*alive || generation != generation_) return;
    if (result.error) {
      // On failure the declared names stay set, so calling cells keep showing the not-enabled
      // text.
      setDeclared(state_.declared);
      state_.status = CellFunctionStatus::Error;
      state_.error = std::move(result.error);
      state_.functions.clear();
      state_.skipped.clear();
    } else {
      // On success the declared names are cleared, so the display interceptor no longer acts.
      setDeclared({});
      state_.status = CellFunctionStatus::Enabled;
      state_.functions = std::move(result.functions);
      state_.skipped = std::move(result.skipped);
    }
    changed();
  });
}

std::vector<CallError> CellFunctions::errors() const {
  if (!host_) return {};
  // Returns a copy of the host's log, oldest first; without a host the list is empty.
  return {host_->errors().begin(), host_->errors().end()};
}

}  // namespace telvo::python
