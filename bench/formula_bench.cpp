// The formula engine on the W2 workload of the shared benchmark generator
// (gen.py, seed 20240601), built in memory exactly as W2.xlsx defines it:
//
//   100,000 rows: A integer 0..999, B =A*1.18, C =IF(B>50,"yüksek","düşük"),
//   D =VLOOKUP(MOD(A+$H$1,1000),$F$1:$G$1000,2,FALSE) (rows 1–1000; without
//   +$H$1 below), E =SUMIF($F$1:$F$1000,"<="&A,$G$1:$G$1000);
//   F1:G1000 the lookup table (F = 0..999, G random 1.00..1000.00); H1 = 0.
//
// Reports: full calculation of the 400,000 formulas (compile + dependency
// graph + evaluation, and evaluation alone), recalculation after an edit of
// H1 (1,000 VLOOKUPs depend on it), and after an edit of G500 (inside every
// lookup and SUMIF range). Every figure is checked against values computed
// directly from the generated data.
//
// Then S1: A1:A100000 = row mod 1000 and one formula in B1,
// =IF(A1:A100000>500,"büyük","küçük"), whose array result spills over
// B1:B100000: its full calculation and the recalculation after an edit of one
// cell of A, every spilled value checked.
//
//   build-formula/bench/formula_bench [repeats]

#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace telvo::kit;
using namespace telvo::kit::formula;
namespace json = boost::json;

namespace {

/// Python's random.Random: MT19937 seeded by init_by_array, getrandbits and
/// _randbelow as CPython implements them, so the data equals gen.py's.
class PythonRandom {
 public:
  // Reproduces CPython's seeding for a seed below 2^32: init_by_array with a one-word key, which
  // first fills the state from a fixed constant and then mixes the key in over max(624, key
  // length) = 624 steps, copying the last word into mt_[0] and restarting at 1 whenever i runs off
  // the end.
  explicit PythonRandom(std::uint32_t seed) {
    initGenrand(19650218u);
    const std::uint32_t key[1] = {seed};
    std::size_t i = 1, j = 0;
    for (std::size_t k = std::max<std::size_t>(kN, 1); k; --k) {
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
      ++i, ++j;
      if (i >= kN) mt_[0] = mt_[kN - 1], i = 1;
      // With a key of length 1, j returns to 0 after every step, so the seed is added at each of
      // the 624 mixing steps.
      if (j >= 1) j = 0;
    }
    for (std::size_t k = kN - 1; k; --k) {
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
      ++i;
      if (i >= kN) mt_[0] = mt_[kN - 1], i = 1;
    }
    // Sets the top bit of the first word, as init_by_array does, so the state is never all zero;
    // index_ = kN makes the first draw regenerate the whole state.
    mt_[0] = 0x80000000u;
    index_ = kN;
  }
  /// random.randrange(0, n) for n < 2^32.
  std::uint32_t below(std::uint32_t n) {
    // Draws k random bits, where k is the bit length of n, and redraws results of n or more, as
    // _randbelow does with getrandbits. For n = 1000, k = 10: each draw is a 32-bit output shifted
    // right by 22, giving 0 to 1023, and 1000 to 1023 are rejected.
    int k = 0;
    while ((1ull << k) <= n) ++k;  // n.bit_length()
    std::uint32_t r = next() >> (32 - k);
    while (r >= n) r = next() >> (32 - k);
    return r;
  }
  /// random.randint(a, b).
  std::int64_t randint(std::int64_t a, std::int64_t b) { return a + below(static_cast<std::uint32_t>(b - a + 1)); }

 private:
  static constexpr std::size_t kN = 624;
  // MT19937 initialisation of all 624 words from one seed; the constructor calls it before mixing
  // in the key.
  void initGenrand(std::uint32_t s) {
    mt_[0] = s;
    for (std::size_t i = 1; i < kN; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  // Regenerates all 624 words at once when they are used up, then tempers the next one; the output
  // must equal CPython's word for word, so neither the update nor the tempering steps may change.
  std::uint32_t next() {
    if (index_ >= kN) {
      for (std::size_t i = 0; i < kN; ++i) {
        const std::uint32_t y = (mt_[i] & 0x80000000u) | (mt_[(i + 1) % kN] & 0x7fffffffu);
        mt_[i] = mt_[(i + 397) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
      }
      index_ = 0;
    }
    std::uint32_t y = mt_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }
  std::uint32_t mt_[kN];
  std::size_t index_ = kN;
};

constexpr int kRows = 100'000;
constexpr int kTable = 1'000;
// Only the first kFanout rows add $H$1 to their VLOOKUP key, so an edit of H1 reaches exactly that
// many formulas.
constexpr int kFanout = 1'000;

// a is column A, g is column G of the lookup table, and prefix[i] is the running sum g[0] + … +
// g[i].
struct Data {
  std::vector<int> a;
  std::vector<double> g;
  std::vector<double> prefix;
};

// The draws must stay in this order, all of column A before the table, for the cells to equal the
// generator's; randint(100, 100000) / 100 gives G values from 1.00 to 1000.00.
Data generate() {
  PythonRandom rng(20240601u);
  Data d;
  d.a.reserve(kRows);
  for (int i = 0; i < kRows; ++i) d.a.push_back(static_cast<int>(rng.below(1000)));
  for (int i = 0; i < kTable; ++i) d.g.push_back(static_cast<double>(rng.randint(100, 100000)) / 100.0);
  double acc = 0;
  // Running sums: for g = {2.5, 1.0, 4.0}, prefix becomes {2.5, 3.5, 7.5}.
  for (double x : d.g) d.prefix.push_back(acc += x);
  return d;
}

// malloc_trim(0) first returns freed heap pages to the system, so the figure follows live
// allocations; the second field of statm is the resident size in pages, turned into MiB with the
// page size.
double residentMiB() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU time used by the calling thread alone, in milliseconds.
double threadCpuMillis() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of this thread: the machines are shared, and wall time then
// measures the neighbours as much as the engine. Wall time is printed too.
double lastWall = 0;
// Returns the CPU milliseconds f took and leaves its wall time in lastWall. In nested calls the
// outer call writes lastWall last, so it must be read right after the call whose wall time is
// wanted.
template <typename F>
double millis(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = threadCpuMillis();
  f();
  lastWall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return threadCpuMillis() - c0;
}

// Builds W2 directly in the model. setCell takes 0-based rows while the formula texts use 1-based
// references, so row 0 holds "=A1*1.18". Each formula's text is interned in the workbook's string
// table and its content record in the content table; the F:G table and H1 exist only in the first
// rows.
std::unique_ptr<Workbook> buildW2(const Data& d) {
  auto wb = std::make_unique<Workbook>();
  wb->setId("w2");
  wb->setName("W2");
  SheetConfig cfg;
  cfg.id = "s1";
  cfg.name = "Sheet1";
  cfg.rowCount = kRows;
  cfg.columnCount = 8;
  Worksheet& ws = wb->insertSheet(std::make_unique<Worksheet>(cfg), 0);
  auto formula = [&](std::uint32_t col, const std::string& text) {
    Cell c;
    c.col = col;
    CellContent content;
    content.formula = wb->strings().intern(text);
    c.content = wb->contents().intern(content);
    return c;
  };
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    const int row = r - 1;
    ws.setCell(row, Cell::number(0, d.a[static_cast<std::size_t>(row)]));
    ws.setCell(row, formula(1, "=A" + n + "*1.18"));
    ws.setCell(row, formula(2, "=IF(B" + n + ">50,\"yüksek\",\"düşük\")"));
    const std::string key = r <= kFanout ? "A" + n + "+$H$1" : "A" + n;
    ws.setCell(row, formula(3, "=VLOOKUP(MOD(" + key + ",1000),$F$1:$G$1000,2,FALSE)"));
    ws.setCell(row, formula(4, "=SUMIF($F$1:$F$1000,\"<=\"&A" + n + ",$G$1:$G$1000)"));
    if (r <= kTable) {
      ws.setCell(row, Cell::number(5, row));
      ws.setCell(row, Cell::number(6, d.g[static_cast<std::size_t>(row)]));
    }
    if (r == 1) ws.setCell(row, Cell::number(7, 0));
  }
  return wb;
}

// A missing or non-numeric cell gives NaN, and every close() comparison with NaN is false, so such
// a cell counts as wrong.
double number(const Workbook& wb, int row, int col) {
  const Cell* c = wb.sheetAt(0).cell(row, col);
  return c && c->kind == ValueKind::Number ? c->v.number : std::nan("");
}

// "?" is never an expected result, so a missing or non-text cell fails the comparison.
std::string text(const Workbook& wb, int row, int col) {
  const Cell* c = wb.sheetAt(0).cell(row, col);
  return c && c->kind == ValueKind::Text ? std::string(wb.text(c->v.text)) : std::string("?");
}

/// Checks every calculated cell against the data (H1 = h, G500 as given).
int verify(const Workbook& wb, const Data& d, int h, const std::vector<double>& g) {
  // The sums are rebuilt from g because the G500 loop changes it: with F = 0..999, SUMIF(F <= a)
  // covers table rows 0 to a, whose total is prefix[a].
  std::vector<double> prefix;
  double acc = 0;
  for (double x : g) prefix.push_back(acc += x);
  int bad = 0;
  // Relative tolerance of 1e-9 for magnitudes above 1, absolute 1e-9 below.
  auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y)); };
  for (int row = 0; row < kRows; ++row) {
    const int a = d.a[static_cast<std::size_t>(row)];
    const double b = a * 1.18;
    // Mirrors MOD(A+H1, 1000) and keeps the key within 0..999: with a = 995 and h = 7, (1002 %
    // 1000 + 1000) % 1000 = 2, so D must equal g[2].
    const int key = ((row < kFanout ? a + h : a) % 1000 + 1000) % 1000;
    bool ok = close(number(wb, row, 1), b) && text(wb, row, 2) == (b > 50 ? "yüksek" : "düşük") &&
              close(number(wb, row, 3), g[static_cast<std::size_t>(key)]) && close(number(wb, row, 4), prefix[static_cast<std::size_t>(a)]);
    // bad counts every wrong row, but only the first three are printed.
    if (!ok && bad++ < 3) {
      std::fprintf(stderr, "row %d: B=%g C=%s D=%g (want %g) E=%g (want %g)\n", row + 1, number(wb, row, 1), text(wb, row, 2).c_str(),
                   number(wb, row, 3), g[static_cast<std::size_t>(key)], number(wb, row, 4), prefix[static_cast<std::size_t>(a)]);
    }
  }
  return bad;
}

// Sends one number to one cell through the set-range-values command, on sheet s1 of the given
// unit; the mask applies only the content part of the edit. Returns whether the command reported
// success.
bool setCell(Kit& kit, int row, int col, double v, const char* unit = "w2") {
  auto payload = std::make_shared<CellsPayload>();
  CellEdit e;
  e.row = row;
  e.cell = Cell::number(static_cast<std::uint32_t>(col), v);
  e.mask = kEditContent;
  payload->block.edits.push_back(e);
  return kit.executeCommand("sheet.command.set-range-values", {{"unitId", unit}, {"subUnitId", "s1"}}, payload).ok;
}

/// S1: one formula in B1 spilling over the 100,000 rows of A.
std::unique_ptr<Workbook> buildS1() {
  auto wb = std::make_unique<Workbook>();
  wb->setId("s1book");
  wb->setName("S1");
  SheetConfig cfg;
  cfg.id = "s1";
  cfg.name = "Sayfa1";
  cfg.rowCount = kRows;
  cfg.columnCount = 2;
  Worksheet& ws = wb->insertSheet(std::make_unique<Worksheet>(cfg), 0);
  // A holds r % 1000 for 1-based row r, so rows 1000, 2000 and so on hold 0, and 499 of every
  // 1,000 rows exceed 500.
  for (int r = 1; r <= kRows; ++r) ws.setCell(r - 1, Cell::number(0, r % 1000));
  Cell f;
  f.col = 1;
  CellContent content;
  content.formula = wb->strings().intern("=IF(A1:A" + std::to_string(kRows) + ">500,\"büyük\",\"küçük\")");
  f.content = wb->contents().intern(content);
  // Only B1 holds a formula; the rest of column B is filled by its spilled result.
  ws.setCell(0, f);
  return wb;
}

/// Wrong spilled values of S1 (A as built, except row `changed` holding `value`).
int verifySpill(const Workbook& wb, int changed, double value) {
  // With changed = -1 no row matches, so the whole column is checked against A as built.
  int bad = 0;
  for (int r = 1; r <= kRows; ++r) {
    const double a = r - 1 == changed ? value : r % 1000;
    if (text(wb, r - 1, 1) != (a > 500 ? "büyük" : "küçük")) ++bad;
  }
  return bad;
}

// v is taken by value, so sorting leaves the caller's samples alone; with an even count this
// returns the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Data data = generate();
  // The buffer is static, so the pointer returned by the lambda stays valid for printf. fgets
  // keeps the newline of /proc/loadavg, which ends this output line; "?" is printed if the file
  // cannot be opened, an empty string if it cannot be read.
  std::printf("times are CPU time of the calculating thread; load average now %s", [] {
    static char buf[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
      if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
      std::fclose(f);
    }
    return buf;
  }());
  std::printf("formula_bench: W2 — %d rows, %d formulas (seed 20240601; a[0..2] = %d %d %d, g[0..1] = %.2f %.2f)\n", kRows, kRows * 4,
              data.a[0], data.a[1], data.a[2], data.g[0], data.g[1]);
  // Taken before the kit and engine exist, so the later difference counts only the workbook and
  // engine.
  const double base = residentMiB();

  ManualScheduler loop;
  Kit kit;
  // The engine is given the manual scheduler, which runs queued work only when runPending is
  // called; those calls stand outside every timed region and before each check.
  Engine engine(kit, EngineOptions{&loop});
  Workbook* wbp = nullptr;
  const double tAdd = millis([&] { wbp = &kit.addWorkbook(buildW2(data)); });
  Workbook& wb = *wbp;
  const double tFull = millis([&] { engine.calculate(); });
  loop.runPending();
  const auto st = engine.stats();
  int bad = verify(wb, data, 0, data.g);
  std::printf("  build the workbook (model only)            %9.1f ms\n", tAdd);
  std::printf("  full calculation, cold (parse + graph + evaluate, %zu formulas, %zu programs, %zu range entries)\n", st.formulas,
              st.programs, st.rangeEntries);
  const double tFullWall = lastWall;
  std::printf("                                             %9.1f ms   goal <= 500 ms   [%s] (wall %.1f ms)\n", tFull,
              bad ? "WRONG VALUES" : "values checked", tFullWall);
  std::printf("      of which reading and linking formulas   %9.1f ms, evaluating %.1f ms\n", st.lastBuildMillis, st.lastEvaluateMillis);

  std::vector<double> warm;
  for (int i = 0; i < repeats; ++i) {
    // Called outside the timed region, so only the evaluation done by calculate is measured.
    engine.recalculateAll("w2");
    warm.push_back(millis([&] { engine.calculate(); }));
    loop.runPending();
  }
  std::printf("  full recalculation, warm (evaluate only)   %9.1f ms   (median of %d; %zu evaluated)\n", median(warm), repeats,
              engine.stats().lastEvaluated);

  // H1 feeds exactly 1,000 VLOOKUPs.
  std::vector<double> h1, h1Apply;
  // Each edit writes a new value i into H1, so all 1,000 dependent lookups change; total covers
  // the command plus calculate, applied covers calculate alone.
  for (int i = 1; i <= repeats * 4; ++i) {
    double applied = 0;
    const double total = millis([&] {
      setCell(kit, 0, 7, i);
      applied = millis([&] { engine.calculate(); });
    });
    loop.runPending();
    h1.push_back(total);
    h1Apply.push_back(applied);
    // Exactly kFanout formulas should be evaluated after an H1 edit; any other count is printed.
    if (engine.stats().lastEvaluated != static_cast<std::size_t>(kFanout)) std::printf("  ! H1 evaluated %zu formulas\n", engine.stats().lastEvaluated);
    // Adds one per failing iteration, not one per wrong row.
    bad += verify(wb, data, i, data.g) ? 1 : 0;
  }
  // H1 keeps the last value written, which every later check must use.
  const int hFinal = repeats * 4;
  std::printf("  edit H1 → values applied (1,000 VLOOKUPs) %9.3f ms   goal <= 2 ms     (median of %d; of which calculation %.3f ms)\n",
              median(h1), repeats * 4, median(h1Apply));

  // G500 is inside every lookup and SUMIF range: 200,000 formulas.
  std::vector<double> g500, g500Apply;
  // A copy of the table follows the edits of G500 (index 499) so verify can compute the expected
  // lookups and sums; each pass writes a different value, 123.45 + i.
  std::vector<double> g = data.g;
  for (int i = 0; i < repeats; ++i) {
    const double v = 123.45 + i;
    g[499] = v;
    double applied = 0;
    const double total = millis([&] {
      setCell(kit, 499, 6, v);
      applied = millis([&] { engine.calculate(); });
    });
    loop.runPending();
    g500.push_back(total);
    g500Apply.push_back(applied);
    bad += verify(wb, data, hFinal, g) ? 1 : 0;
  }
  std::printf("  edit G500 → values applied (%zu formulas)  %9.1f ms   goal <= 500 ms   (median of %d; of which calculation %.1f ms)\n",
              engine.stats().lastEvaluated, median(g500), repeats, median(g500Apply));
  // A structural edit: a row inserted at the top rewrites 400,000 formula texts
  // (in the command's undo step), then the graph is rebuilt and recalculated.
  double insertCalc = 0;
  // The insertion and the calculation it triggers are timed together, and the calculation also
  // alone.
  const double insert = millis([&] {
    (void)kit.executeCommand("sheet.command.insert-row", {{"unitId", "w2"}, {"subUnitId", "s1"}, {"range", rangeToJson({1, 0, 1, 7})}});
    insertCalc = millis([&] { engine.calculate(); });
  });
  loop.runPending();
  double undoCalc = 0;
  // After the undo, the check expects the values from before the insertion, with H1 = hFinal and
  // the edited G500.
  const double undo = millis([&] {
    (void)kit.undo("w2");
    undoCalc = millis([&] { engine.calculate(); });
  });
  loop.runPending();
  bad += verify(wb, data, hFinal, g) ? 1 : 0;
  std::printf("  insert a row at the top (texts rewritten, recalculated) %7.1f ms   (of which calculation %.1f ms); its undo %.1f ms (%.1f ms)\n",
              insert, insertCalc, undo, undoCalc);
  // Growth of resident memory since the baseline, measured after malloc_trim.
  std::printf("  resident memory for the workbook and engine %8.0f MiB\n", residentMiB() - base);

  // S1: one dynamic-array formula spilling over 100,000 rows.
  Workbook* s1 = nullptr;
  (void)millis([&] { s1 = &kit.addWorkbook(buildS1()); });
  const double tSpill = millis([&] { engine.calculate(); });
  const double tSpillWall = lastWall;
  loop.runPending();
  int spillBad = verifySpill(*s1, -1, 0);
  std::printf("  S1: =IF(A1:A100000>500,...) spilled over 100,000 rows, full calculation %7.1f ms (wall %.1f ms)   [%s]\n", tSpill,
              tSpillWall, spillBad ? "WRONG VALUES" : "values checked");
  std::vector<double> spillEdit;
  for (int i = 0; i < repeats; ++i) {
    // A50000 holds 50000 % 1000 = 0 as built; alternating 999 and 7 moves it across 500 on every
    // edit, so its spilled result flips between "büyük" and "küçük" each time.
    const double v = i % 2 ? 7 : 999;
    spillEdit.push_back(millis([&] {
      // Unlike the W2 edits, this timing covers the command and calculate together.
      setCell(kit, 49999, 0, v, "s1book");
      engine.calculate();
    }));
    loop.runPending();
    spillBad += verifySpill(*s1, 49999, v) ? 1 : 0;
  }
  std::printf("  S1: edit A50000 → the 100,000 spilled values recalculated %7.1f ms   (median of %d)\n", median(spillEdit), repeats);
  bad += spillBad;
  std::printf("  %s\n", bad ? "SOME VALUES WERE WRONG" : "all values checked against the data");
  // Exit status 1 if any check failed.
  return bad ? 1 : 0;
}
