// Python macros through the script worker: one 1000 × 10 block written in
// one call and read back, and 1000 single-cell reads. Prints the figures;
// the timings come from inside the script (time.perf_counter).
//
//   python_bench            (the binary is also the worker it starts)

#include "kit/formula/engine.hpp"
#include "kit/kit.hpp"
#include "python/grid_call.hpp"
#include "python/runner.hpp"
#include "python/worker.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The script writes a 1000-row by 10-column block holding r*10+c with one yaz call. It reads
// A1:J1000 back with one oku call and asserts the two are equal, then reads A1 through A1000 one
// cell at a time. Each interval is printed as the script's own output.
constexpr const char* kScript = R"PY(
import time, telvo
s = telvo.tablo().sayfa()
blok = [[r * 10 + c for c in range(10)] for r in range(1000)]
t0 = time.perf_counter()
s.yaz("A1", blok)
t1 = time.perf_counter()
geri = s.oku("A1:J1000")
t2 = time.perf_counter()
assert geri == blok
for r in range(1, 1001):
    s.oku("A%d" % r)
t3 = time.perf_counter()
print("write 1000x10 block, one call: %8.2f ms" % ((t1 - t0) * 1000))
print("read 1000x10 block, one call:  %8.2f ms" % ((t2 - t1) * 1000))
print("1000 single-cell reads:        %8.2f ms (%.3f ms per read)" % ((t3 - t2) * 1000, (t3 - t2)))
)PY";

}  // namespace

int main(int argc, char** argv) {
  using namespace telvo;
  // The benchmark binary doubles as the worker: started with --python-worker, it runs the worker
  // loop and returns its exit code instead of benchmarking.
  if (argc > 1 && std::strcmp(argv[1], "--python-worker") == 0) return python::runWorkerProcess();
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  // A one-sheet workbook snapshot; if createWorkbook rejects it, the process exits with 1.
  boost::json::object snap{{"id", "book"},
                           {"name", "Kitap"},
                           {"sheetOrder", boost::json::array{"s1"}},
                           {"sheets", boost::json::object{{"s1", boost::json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
  if (!kit.createWorkbook(snap)) return 1;
  boost::asio::io_context io;
  python::GridCalls grid(kit, python::waitForFormulaEngine(engine));
  python::ScriptRunner runner(io, grid);

  // Starts a run and pumps the loop one handler at a time until the completion callback has set
  // `result` or the loop runs out of work. If it runs dry first, a default RunResult is returned.
  // The elapsed milliseconds cover the whole run, worker start included.
  auto runOnce = [&](const char* code) {
    std::optional<python::RunResult> result;
    const auto start = std::chrono::steady_clock::now();
    runner.run(code, [&](const python::RunResult& r) { result = r; });
    while (!result && io.run_one() > 0) {
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return std::make_pair(result.value_or(python::RunResult{}), ms);
  };
  // The first "pass" pays for starting the worker. The second shows the fixed cost of a run, which
  // helps read the full benchmark's total.
  const auto [first, startMs] = runOnce("pass");
  std::printf("first run (starts the worker, loads CPython): %8.2f ms\n", startMs);
  const auto [again, warmMs] = runOnce("pass");
  std::printf("empty run on a ready worker:                  %8.2f ms\n", warmMs);
  const auto [r, totalMs] = runOnce(kScript);
  std::printf("%s", r.output.c_str());
  // A failing script, such as a broken assert, prints its error on standard error and exits 1;
  // output it printed before failing has already been shown.
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.value_or("").c_str());
    return 1;
  }
  std::printf("whole benchmark run:                          %8.2f ms\n", totalMs);
  (void)first, (void)again;
  return 0;
}
