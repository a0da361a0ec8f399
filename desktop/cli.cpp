#include "cli.hpp"

#include "codecs.hpp"
#include "documents/csv.hpp"
#include "documents/native_format.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "locale/function_names.hpp"
#include "locale/turkish_display.hpp"
#include "kit/snapshot.hpp"
#include "locale/turkish_locale.hpp"
#include "python/runner.hpp"
#include "python/texts.hpp"
#include "shell/session.hpp"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace telvo::desktop {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool endsWith(const std::string& name, std::string_view ext) {
  const std::string l = lower(name);
  return l.size() >= ext.size() && l.compare(l.size() - ext.size(), ext.size(), ext) == 0;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

struct Loaded {
  boost::json::object snapshot;
  documents::MemoryLog memory;
};

Expected<Loaded> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return makeError("read", "Dosya okunamadı: " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto codecs = makeCodecs();
  Loaded out;
  if (endsWith(path, ".csv")) {
    auto r = codecs.readCsv(bytes, baseName(path));
    if (!r) return r.error();
    out.snapshot = std::move(r).value();
  } else if (endsWith(path, ".telvo")) {
    auto r = documents::readNativeDocument(bytes);
    if (!r) return makeError("read", "Dosya açılamadı: " + baseName(path) + " (" + r.error().message + ")");
    out.snapshot = std::move(r->snapshot);
    out.memory = std::move(r->memory);
  } else if (endsWith(path, ".xlsx") || endsWith(path, ".xlsm")) {
    if (!codecs.importXlsx) return makeError("unsupported", "Bu sürüm .xlsx dosyalarını henüz okuyamıyor: " + baseName(path));
    auto r = codecs.importXlsx(bytes);
    if (!r) return makeError("read", "Dosya açılamadı: " + baseName(path));
    out.snapshot = std::move(r).value();
  } else {
    return makeError("unsupported", "Tanınmayan dosya türü: " + baseName(path) + " (.xlsx, .xlsm, .csv veya .telvo olmalı)");
  }
  return out;
}

/// Turkish function names calculate as in the application; TEXT() reads Turkish codes.
void registerTurkishNames(kit::formula::Engine& engine) {
  (void)locale::registerTurkishFunctionNames(engine, [&engine](kit::formula::FunctionRegistry&) {
    (void)locale::patchTextFunction(engine.kind("TEXT"));
  });
}

/// The workbook as the kit holds it, back as a snapshot, every formula
/// recalculated (Turkish function names included).
boost::json::object normalised(const boost::json::object& snapshot) {
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  registerTurkishNames(engine);
  auto book = kit.createWorkbook(snapshot);
  if (!book) return snapshot;
  engine.recalculateAll();
  return kit::writeSnapshot(*book.value());
}

int convert(const std::string& in, const std::string& out) {
  auto loaded = load(in);
  if (!loaded) return fail(loaded.error().message);
  const auto snapshot = normalised(loaded->snapshot);
  std::string bytes;
  if (endsWith(out, ".telvo")) {
    documents::NativeWriteOptions options;
    options.memory = &loaded->memory;
    bytes = documents::writeNativeDocument(snapshot, options);
  } else if (endsWith(out, ".csv")) {
    bytes = documents::writeCsv(snapshot, ";");
  } else if (endsWith(out, ".xlsx") || endsWith(out, ".xlsm")) {
    const auto codecs = makeCodecs();
    if (!codecs.exportXlsx) return fail("Bu sürüm .xlsx dosyası henüz yazamıyor: " + baseName(out));
    auto r = codecs.exportXlsx(snapshot, "");
    if (!r) return fail("Kaydetme başarısız oldu: " + baseName(out));
    bytes = std::move(r).value();
  } else {
    return fail("Tanınmayan dosya türü: " + baseName(out) + " (.xlsx, .xlsm, .csv veya .telvo olmalı)");
  }
  if (!shell::writeFileAtomically(out, bytes)) return fail("Dosya yazılamadı: " + out);
  return 0;
}

int values(const std::string& path, const std::string& sheetName, bool asJson) {
  auto loaded = load(path);
  if (!loaded) return fail(loaded.error().message);
  auto snapshot = normalised(loaded->snapshot);
  std::string sheetId;
  if (!sheetName.empty()) {
    for (const auto& kv : snapshot.at("sheets").as_object()) {
      if (kv.value().is_object() && kv.value().as_object().contains("name") && kv.value().at("name").is_string() && kv.value().at("name").get_string() == sheetName) sheetId = kv.key();
    }
    if (sheetId.empty()) return fail("Sayfa bulunamadı: " + sheetName);
  }
  // Values only: formulas give way to their computed values.
  std::string csv = documents::writeCsv(snapshot, ";", sheetId);
  if (csv.rfind("\xEF\xBB\xBF", 0) == 0) csv.erase(0, 3);
  if (!asJson) {
    std::string out;
    for (std::size_t i = 0; i < csv.size(); ++i) {
      if (csv[i] == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') continue;
      out += csv[i];
    }
    std::printf("%s%s", out.c_str(), out.empty() ? "" : "\n");
    return 0;
  }
  boost::json::array rows;
  auto book = kit::readSnapshot(snapshot);
  if (!book) return fail("Çalışma kitabı okunamadı");
  const kit::Worksheet* sheet = sheetId.empty() ? &book.value()->sheetAt(0) : book.value()->sheetById(sheetId);
  for (std::int32_t r = 0; sheet && r < sheet->rowSpan(); ++r) {
    boost::json::array row;
    for (const auto& c : sheet->rowCells(r)) {
      while (row.size() < c.col) row.push_back(nullptr);
      switch (c.kind) {
        case kit::ValueKind::Number: row.push_back(kit::numberValue(c.v.number)); break;
        case kit::ValueKind::Bool: row.push_back(c.v.boolean); break;
        case kit::ValueKind::Text: row.push_back(boost::json::string(book.value()->text(c.v.text))); break;
        case kit::ValueKind::Error: row.push_back(boost::json::string(kit::errorText(c.v.error))); break;
        default: row.push_back(nullptr);
      }
    }
    rows.push_back(std::move(row));
  }
  std::printf("%s\n", boost::json::serialize(rows).c_str());
  return 0;
}

/// Runs a Python macro against a workbook without a window: output goes to
/// standard output as it comes, a failure's cleaned traceback to standard error.
int runScript(const std::string& bookPath, const std::string& scriptPath, const std::string& savePath) {
  auto loaded = load(bookPath);
  if (!loaded) return fail(loaded.error().message);
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return fail(std::string(python::texts::kScriptUnreadable) + scriptPath);
  std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kit::Kit kit;
  const auto localeSubscriptions = locale::installTurkishLocale(kit);
  kit::formula::Engine engine(kit);
  registerTurkishNames(engine);
  auto book = kit.createWorkbook(loaded->snapshot);
  if (!book) return fail("Çalışma kitabı okunamadı");
  boost::asio::io_context io;
  python::GridCalls grid(kit, python::waitForFormulaEngine(engine));
  python::ScriptRunner runner(io, grid);
  std::optional<python::RunResult> result;
  runner.run(
      std::move(code), [&](const python::RunResult& r) { result = r; },
      [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
      });
  while (!result && io.run_one() > 0) {
  }
  if (!result) return fail(std::string(python::texts::kWorkerFailure) + std::string(python::texts::kUnknown));
  if (!result->ok) {
    std::fprintf(stderr, "%s\n", result->error.value_or("").c_str());
    return 1;
  }
  if (savePath.empty()) return 0;
  const auto snapshot = kit::writeSnapshot(*book.value());
  std::string bytes;
  if (endsWith(savePath, ".telvo")) {
    documents::NativeWriteOptions options;
    options.memory = &loaded->memory;
    bytes = documents::writeNativeDocument(snapshot, options);
  } else if (endsWith(savePath, ".csv")) {
    bytes = documents::writeCsv(snapshot, ";");
  } else {
    return fail("Tanınmayan dosya türü: " + baseName(savePath) + " (.csv veya .telvo olmalı)");
  }
  if (!shell::writeFileAtomically(savePath, bytes)) return fail("Dosya yazılamadı: " + savePath);
  return 0;
}

}  // namespace

int runVerb(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string verb = argv[1];
  if (verb == "convert") {
    if (argc != 4) return std::fprintf(stderr, "Kullanım: telvo-diru convert GİRDİ ÇIKTI\n"), 2;
    return convert(argv[2], argv[3]);
  }
  if (verb == "values") {
    std::string file, sheet;
    bool asJson = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--json") == 0) asJson = true;
      else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) sheet = argv[++i];
      else if (file.empty()) file = argv[i];
      else return std::fprintf(stderr, "Kullanım: telvo-diru values DOSYA [--sheet AD] [--json]\n"), 2;
    }
    if (file.empty()) return std::fprintf(stderr, "Kullanım: telvo-diru values DOSYA [--sheet AD] [--json]\n"), 2;
    return values(file, sheet, asJson);
  }
  if (verb == "run") {
    std::string book, script, save;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) save = argv[++i];
      else if (book.empty()) book = argv[i];
      else if (script.empty()) script = argv[i];
      else return std::fprintf(stderr, "%s\n", python::texts::kRunUsage.data()), 2;
    }
    if (script.empty()) return std::fprintf(stderr, "%s\n", python::texts::kRunUsage.data()), 2;
    return runScript(book, script, save);
  }
  return -1;
}

}  // namespace telvo::desktop
