#include "cli.hpp"

#include "ai_setup.hpp"
#include "codecs.hpp"
#include "pdf_render.hpp"
#include "engine_app.hpp"
#include "documents/csv.hpp"
#include "documents/limits.hpp"
#include "documents/native_format.hpp"
#include "documents/texts.hpp"
#include "excel/carried_follow.hpp"
#include "excel/xlsx.hpp"
#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "locale/function_names.hpp"
#include "locale/turkish_display.hpp"
#include "kit/snapshot.hpp"
#include "locale/turkish_locale.hpp"
#include "print/document.hpp"
#include "print/texts.hpp"
#include "python/cell_functions.hpp"
#include "python/runner.hpp"
#include "python/texts.hpp"
#include "shell/kv_store.hpp"
#include "shell/session.hpp"
#include "shell/session_texts.hpp"
#include "shell/settings_store.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
  std::unique_ptr<kit::Workbook> book;
  documents::MemoryLog memory;
};

Error openFailed(const std::string& path, const Error& e) {
  return makeError(e.code, std::string(shell::texts::kOpenFailed) + baseName(path) + " — " + shell::openFailureReason(e), e.detail);
}

Expected<std::string> readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return makeError("read", "Dosya okunamadı: " + path);
  std::string bytes;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return makeError("read", "Dosya okunamadı: " + path);
  return bytes;
}

Expected<Loaded> load(const std::string& path) {
  auto read = readWholeFile(path);
  if (!read) return read.error();
  const std::string bytes = std::move(read).value();
  const auto codecs = makeCodecs();
  Loaded out;
  if (endsWith(path, ".csv")) {
    std::string notice;
    auto r = codecs.readCsv(bytes, baseName(path), &notice, {});
    if (!r) return openFailed(path, r.error());
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    out.book = std::move(r).value();
  } else if (endsWith(path, ".telvo")) {
    auto r = documents::readNativeDocument(bytes);
    if (!r) return openFailed(path, r.error());
    out.book = std::move(r->book);
    out.memory = std::move(r->memory);
  } else if (endsWith(path, ".xlsx") || endsWith(path, ".xlsm")) {
    if (!codecs.importXlsx) return makeError("unsupported", "Bu sürüm .xlsx dosyalarını henüz okuyamıyor: " + baseName(path));
    auto r = codecs.importXlsx(bytes, {});
    if (!r) return openFailed(path, r.error());
    out.book = std::move(r).value();
  } else {
    return makeError("unsupported", "Tanınmayan dosya türü: " + baseName(path) + " (.xlsx, .xlsm, .csv veya .telvo olmalı)");
  }
  if (!out.book) return openFailed(path, makeError("no-sheets", ""));
  if (auto st = shell::checkOpenedWorkbook(*out.book); !st) return openFailed(path, st.error());
  return out;
}

/// Turkish function names calculate as in the application; TEXT() reads Turkish codes.
void registerTurkishNames(kit::formula::Engine& engine) {
  (void)locale::registerTurkishFunctionNames(engine, [&engine](kit::formula::FunctionRegistry&) {
    (void)locale::patchTextFunction(engine.kind("TEXT"));
  });
}

/// The AI settings of this user, read once and only when a formula asks.
shell::AiSettings storedAiSettings() {
  static std::optional<shell::AiSettings> loaded;
  if (!loaded) {
    auto store = shell::openUserStore();
    shell::LibsecretStore secrets;
    loaded = shell::SettingsStore(*store, &secrets).load().ai;
  }
  return *loaded;
}

/// How long a verb waits for asynchronous results (=AI() answers) before it
/// prints or saves what it has.
constexpr std::chrono::seconds kSettleLimit{120};
constexpr std::string_view kNotSettled =
    "Uyarı: bazı hücrelerin yanıtı süresinde gelmedi; bu hücreler #GETTING_DATA olarak kalır.";

/// The event loop of a verb: calculations and asynchronous answers run on it.
struct VerbLoop {
  boost::asio::io_context io;
  LoopScheduler scheduler{io};
  std::shared_ptr<ai::HttpClient> http = std::make_shared<ai::HttpClient>();
};

/// Runs the loop until the engine has nothing left to calculate or wait for,
/// or until the limit; says so on standard error when the limit wins.
void settle(boost::asio::io_context& io, kit::formula::Engine& engine) {
  std::optional<bool> settled;
  engine.whenIdle(kSettleLimit, [&settled](bool ok) { settled = ok; });
  auto guard = boost::asio::make_work_guard(io);
  while (!settled) io.run_one();
  if (!*settled) std::fprintf(stderr, "%s\n", kNotSettled.data());
}

/// A loaded workbook inside a kit with the formula engine, every formula
/// recalculated (Turkish function names included) and asynchronous results settled.
struct Calculated {
  VerbLoop loop;
  kit::Kit kit;
  std::unique_ptr<kit::formula::Engine> engine;
  std::unique_ptr<ai::AiFormula> ai;
  kit::Workbook* book = nullptr;
  std::unique_ptr<python::CellFunctions> cellFunctions;
};

/// The user's trusted-code list, read only: a batch run never changes it.
python::TrustStore readOnlyTrustList() {
  return {[]() -> std::optional<std::string> {
            auto store = shell::openUserStore();
            if (!store) return std::nullopt;
            auto v = store->get(python::kTrustedKey);
            return v ? v.value() : std::nullopt;
          },
          nullptr};
}

/// The workbook's Python cell functions compute when their code is trusted
/// (by the user before, or with `--trust-code` for this run); the function
/// waits until every call has answered and reports what failed.
std::unique_ptr<python::CellFunctions> runCellFunctions(boost::asio::io_context& io, kit::Kit& kit, kit::formula::Engine& engine,
                                                        const kit::Workbook& book, bool trustCode) {
  const auto code = python::workbookCode(book);
  if (!code) return nullptr;
  auto functions = std::make_unique<python::CellFunctions>(io, readOnlyTrustList());
  functions->attach(kit, engine);
  if (trustCode) functions->adoptTrustedOnce(*code);
  else functions->adopt(*code);
  if (functions->state().status == python::CellFunctionStatus::Ask) {
    std::fprintf(stderr, "%s\n", python::texts::kUntrustedCode.data());
    return functions;
  }
  while (functions->state().status == python::CellFunctionStatus::Loading || !engine.idle()) {
    if (io.run_one() == 0) break;
  }
  if (const auto& e = functions->state().error) std::fprintf(stderr, "%s%s\n", python::texts::kCellFunctionLoadError.data(), e->c_str());
  for (const auto& e : functions->errors()) {
    const auto* sheet = book.sheetById(e.sheetId);
    std::string column;
    for (std::int32_t c = e.column + 1; c > 0; c = (c - 1) / 26) column.insert(column.begin(), static_cast<char>('A' + (c - 1) % 26));
    std::fprintf(stderr, "%s%s!%s%d · %s: %s\n", python::texts::kCellFunctionError.data(), sheet ? sheet->name().c_str() : "?",
                 column.c_str(), e.row + 1, e.name.c_str(), e.message.c_str());
  }
  return functions;
}

/// The process ends right after a verb: tearing down millions of cells one by
/// one would cost more than the verb's work, so the last workbook is left to
/// the operating system (still reachable, so leak checkers stay quiet).
Calculated* keptUntilExit = nullptr;

void leaveToExit(std::unique_ptr<Calculated> calc) {
  // The HTTP client's thread does not outlive the verb.
  calc->ai.reset();
  calc->loop.http.reset();
  delete keptUntilExit;
  keptUntilExit = calc.release();
}

std::unique_ptr<Calculated> calculated(std::unique_ptr<kit::Workbook> book, bool trustCode) {
  auto c = std::make_unique<Calculated>();
  c->engine = std::make_unique<kit::formula::Engine>(c->kit, kit::formula::EngineOptions{&c->loop.scheduler});
  registerTurkishNames(*c->engine);
  c->ai = installAiFormula(*c->engine, c->loop.io, c->loop.http, &storedAiSettings);
  c->book = &c->kit.addWorkbook(std::move(book));
  c->engine->recalculateAll();
  c->cellFunctions = runCellFunctions(c->loop.io, c->kit, *c->engine, *c->book, trustCode);
  settle(c->loop.io, *c->engine);
  return c;
}

/// Said when a workbook with macros is saved under a .xlsx name, as Excel does.
constexpr std::string_view kVbaLeftOut = "Uyarı: makrolar (VBA projesi) .xlsx dosyasına yazılmaz; korumak için .xlsm olarak kaydedin.";

/// The bytes of `book` in the format `out` names; for Excel files the name's
/// extension decides whether the file is macro-enabled. `engine` calculated
/// the workbook: its spilled results stay out of Excel files.
Expected<std::string> encode(const std::string& out, const kit::Workbook& book, const kit::formula::Engine& engine,
                             const documents::MemoryLog& memory) {
  if (endsWith(out, ".telvo")) {
    documents::NativeWriteOptions options;
    options.memory = &memory;
    return documents::writeNativeDocument(book, options);
  }
  if (endsWith(out, ".csv")) {
    auto r = documents::writeCsv(book, ";");
    if (!r) return makeError(r.error().code, "Dosya yazılamadı: " + baseName(out) + " — " + r.error().message);
    return r;
  }
  if (endsWith(out, ".xlsx") || endsWith(out, ".xlsm")) {
    excel::ExportOptions options;
    options.macroEnabled = endsWith(out, ".xlsm");
    options.spills = engine.spillAreas(book.id());
    if (!*options.macroEnabled && excel::hasVbaProject(book)) std::fprintf(stderr, "%s\n", kVbaLeftOut.data());
    // A batch save cannot ask; what the edits cost the file is said, never silent.
    for (const auto& line : excel::carriedLossList(book.sideRecords())) std::fprintf(stderr, "Uyarı: %s\n", line.c_str());
    auto r = excel::exportXlsxWorkbook(book, options);
    if (!r) return makeError("export", "Kaydetme başarısız oldu: " + baseName(out));
    return std::move(r->bytes);
  }
  return makeError("unsupported", "Tanınmayan dosya türü: " + baseName(out) + " (.xlsx, .xlsm, .csv veya .telvo olmalı)");
}

int convert(const std::string& in, const std::string& out, bool trustCode) {
  auto loaded = load(in);
  if (!loaded) return fail(loaded.error().message);
  auto calc = calculated(std::move(loaded->book), trustCode);
  auto bytes = encode(out, *calc->book, *calc->engine, loaded->memory);
  leaveToExit(std::move(calc));
  if (!bytes) return fail(bytes.error().message);
  if (!shell::writeFileAtomically(out, bytes.value())) return fail("Dosya yazılamadı: " + out);
  return 0;
}

/// One JSON array per row of `sheet`, nulls for the gaps.
int printJsonRows(const kit::Workbook& book, const kit::Worksheet* sheet) {
  // Rows are padded up to their last cell: bound the whole before building it.
  std::uint64_t fields = 0;
  for (std::int32_t r = 0; sheet && r < sheet->rowSpan(); ++r) {
    const auto& cells = sheet->rowCells(r);
    fields += 1 + (cells.empty() ? 0 : cells.back().col + 1);
  }
  if (fields > documents::limits::kMaxCsvFields) return fail(std::string(documents::texts::kCsvTooLarge));
  boost::json::array rows;
  for (std::int32_t r = 0; sheet && r < sheet->rowSpan(); ++r) {
    boost::json::array row;
    for (const auto& c : sheet->rowCells(r)) {
      while (row.size() < c.col) row.push_back(nullptr);
      switch (c.kind) {
        case kit::ValueKind::Number: row.push_back(kit::numberValue(c.v.number)); break;
        case kit::ValueKind::Bool: row.push_back(c.v.boolean); break;
        case kit::ValueKind::Text: row.push_back(boost::json::string(book.text(c.v.text))); break;
        case kit::ValueKind::Error: row.push_back(boost::json::string(kit::errorText(c.v.error))); break;
        default: row.push_back(nullptr);
      }
    }
    rows.push_back(std::move(row));
  }
  std::printf("%s\n", boost::json::serialize(rows).c_str());
  return 0;
}

int values(const std::string& path, const std::string& sheetName, bool asJson, bool trustCode) {
  auto loaded = load(path);
  if (!loaded) return fail(loaded.error().message);
  auto calc = calculated(std::move(loaded->book), trustCode);
  kit::Workbook& book = *calc->book;
  leaveToExit(std::move(calc));
  std::string sheetId;
  if (!sheetName.empty()) {
    const auto* named = book.sheetByName(sheetName);
    if (!named) return fail("Sayfa bulunamadı: " + sheetName);
    sheetId = named->id();
  }
  if (asJson) {
    const kit::Worksheet* sheet = sheetId.empty() ? (book.sheetCount() ? &book.sheetAt(0) : nullptr) : book.sheetById(sheetId);
    return printJsonRows(book, sheet);
  }
  // Values only: formulas give way to their computed values.
  auto csv = documents::writeCsv(book, ";", sheetId);
  if (!csv) return fail(csv.error().message);
  std::string_view text = csv.value();
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  // Text may hold NUL characters: write bytes, not a C string.
  if (!out.empty()) out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

/// Prints a workbook to PDF through the print document: the active sheet,
/// one named sheet, or every visible sheet.
int printPdf(const std::string& path, const std::string& out, const std::string& sheetName, bool all) {
  auto loaded = load(path);
  if (!loaded) return fail(loaded.error().message);
  auto calc = calculated(std::move(loaded->book), false);
  kit::Workbook& book = *calc->book;
  // Displayed texts are the Turkish ones of the grid.
  auto localeSubscriptions = locale::installTurkishLocale(calc->kit);
  if (!sheetName.empty()) {
    auto* named = book.sheetByName(sheetName);
    if (!named) return fail("Sayfa bulunamadı: " + sheetName);
    book.setActiveSheetId(named->id());
  }
  auto sources = print::buildPrintSources(book, all ? print::Scope::Workbook : print::Scope::Active, &calc->kit);
  auto plan = print::planPrint(sources, all ? print::Scope::Workbook : print::Scope::Active,
                               [&book](const std::string& id) { return print::sheetPageSetup(book, id); }, false);
  if (plan.empty()) return fail(std::string(print::texts::kNothingToPrint));
  print::DocumentOptions options;
  options.title = baseName(path);
  options.fileName = baseName(path);
  options.now = std::time(nullptr);
  options.pages = static_cast<int>(plan.size());
  const auto html = print::renderPrintDocument(print::selectPrintPages(plan, 0, 0, 1, true), options);
  localeSubscriptions.clear();
  leaveToExit(std::move(calc));
  if (auto st = renderPdf(html, out); !st) return fail(st.error().message);
  return 0;
}

/// Runs a Python macro against a workbook without a window: output goes to
/// standard output as it comes, a failure's cleaned traceback to standard error.
int runScript(const std::string& bookPath, const std::string& scriptPath, const std::string& savePath, double timeoutSeconds,
              bool trustCode) {
  auto loaded = load(bookPath);
  if (!loaded) return fail(loaded.error().message);
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return fail(std::string(python::texts::kScriptUnreadable) + scriptPath);
  std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VerbLoop loop;
  boost::asio::io_context& io = loop.io;
  kit::Kit kit;
  const auto localeSubscriptions = locale::installTurkishLocale(kit);
  kit::formula::Engine engine(kit, kit::formula::EngineOptions{&loop.scheduler});
  registerTurkishNames(engine);
  const auto aiFormula = installAiFormula(engine, io, loop.http, &storedAiSettings);
  kit::Workbook& book = kit.addWorkbook(std::move(loaded->book));
  const auto cellFunctions = runCellFunctions(io, kit, engine, book, trustCode);
  python::GridCalls grid(kit, python::waitForFormulaEngine(engine));
  python::ScriptRunner runner(io, grid);
  std::optional<python::RunResult> result;
  runner.run(
      std::move(code), [&](const python::RunResult& r) { result = r; },
      [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
      });
  // A time limit stops an endless macro the way the stop button does.
  boost::asio::steady_timer limit(io);
  if (timeoutSeconds > 0) {
    limit.expires_after(std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000)));
    limit.async_wait([&](const boost::system::error_code& ec) {
      if (!ec && !result) runner.stop();
    });
  }
  while (!result && io.run_one() > 0) {
  }
  limit.cancel();
  if (!result) return fail(std::string(python::texts::kWorkerFailure) + std::string(python::texts::kUnknown));
  if (!result->ok) {
    std::fprintf(stderr, "%s\n", result->error.value_or("").c_str());
    return 1;
  }
  if (savePath.empty()) return 0;
  settle(io, engine);
  auto bytes = encode(savePath, book, engine, loaded->memory);
  if (!bytes) return fail(bytes.error().message);
  if (!shell::writeFileAtomically(savePath, bytes.value())) return fail("Dosya yazılamadı: " + savePath);
  return 0;
}

}  // namespace

int runVerb(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string verb = argv[1];
  // --trust-code: the workbook's Python cell functions compute in this run.
  bool trustCode = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i >= 2 && std::strcmp(argv[i], "--trust-code") == 0) trustCode = true;
    else args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  if (verb == "convert") {
    if (argc != 4) return std::fprintf(stderr, "Kullanım: telvo-diru convert GİRDİ ÇIKTI [--trust-code]\n"), 2;
    return convert(argv[2], argv[3], trustCode);
  }
  if (verb == "values") {
    std::string file, sheet;
    bool asJson = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--json") == 0) asJson = true;
      else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) sheet = argv[++i];
      else if (file.empty()) file = argv[i];
      else return std::fprintf(stderr, "Kullanım: telvo-diru values DOSYA [--sheet AD] [--json] [--trust-code]\n"), 2;
    }
    if (file.empty()) return std::fprintf(stderr, "Kullanım: telvo-diru values DOSYA [--sheet AD] [--json] [--trust-code]\n"), 2;
    return values(file, sheet, asJson, trustCode);
  }
  if (verb == "pdf") {
    std::string file, out, sheet;
    bool all = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--all") == 0) all = true;
      else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) sheet = argv[++i];
      else if (file.empty()) file = argv[i];
      else if (out.empty()) out = argv[i];
      else return std::fprintf(stderr, "%s\n", print::texts::kPdfUsage.data()), 2;
    }
    if (file.empty() || out.empty() || (all && !sheet.empty())) return std::fprintf(stderr, "%s\n", print::texts::kPdfUsage.data()), 2;
    return printPdf(file, out, sheet, all);
  }
  if (verb == "run") {
    std::string book, script, save;
    double timeout = 0;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) save = argv[++i];
      else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
        char* end = nullptr;
        timeout = std::strtod(argv[++i], &end);
        if (!end || *end || !(timeout > 0) || timeout > 1e6) return std::fprintf(stderr, "%s\n", python::texts::kRunUsage.data()), 2;
      }
      else if (book.empty()) book = argv[i];
      else if (script.empty()) script = argv[i];
      else return std::fprintf(stderr, "%s\n", python::texts::kRunUsage.data()), 2;
    }
    if (script.empty()) return std::fprintf(stderr, "%s\n", python::texts::kRunUsage.data()), 2;
    return runScript(book, script, save, timeout, trustCode);
  }
  return -1;
}

}  // namespace telvo::desktop
