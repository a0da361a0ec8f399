// telvo-diru: the application's single executable.
//
//   telvo-diru [FILE]                 the window (or, without a display, the server)
//   telvo-diru --serve [--port N]     no window: serve the interface and print its address
//   telvo-diru --version

#include "cli.hpp"
#include "python/sandbox_worker.hpp"
#include "python/worker.hpp"
#include "engine_app.hpp"
#include "linux/window.hpp"
#include "version.hpp"

#include <boost/asio/signal_set.hpp>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Options of the window or server mode; they are parsed only when `runVerb` did not handle the
// command line.
struct Args {
  bool serve = false;
  bool dev = false;
  std::uint16_t port = 0;
  std::optional<std::string> uiDir;
  double exitAfter = 0;  // seconds; 0 = run until stopped (tests bound their servers with it)
};

void printUsage() {
  std::printf(
      "Kullanım: telvo-diru [seçenekler] [DOSYA]\n"
      "  --serve           pencere açmadan arayüzü sunar ve adresini yazar\n"
      "  --port N          sunucunun kapısı (varsayılan: boş bir kapı)\n"
      "  --ui-dir KLASÖR   arayüz dosyalarını bu klasörden sunar (geliştirme)\n"
      "  --dev             geliştirme sunucusunun (5173) bağlanmasına izin verir\n"
      "  --exit-after S    S saniye sonra kendiliğinden kapanır\n"
      "  --version         sürümü yazar\n"
      "\n"
      "  telvo-diru convert GİRDİ ÇIKTI          .telvo, .csv (ve .xlsx) arasında dönüştürür\n"
      "  telvo-diru values DOSYA [--sheet AD] [--json]   bir sayfanın değerlerini yazar\n"
      "  telvo-diru run KİTAP BETİK.py [--save ÇIKTI] [--timeout SANİYE]\n"
      "                    bir Python betiğini kitap üzerinde çalıştırır (isteğe bağlı süre sınırıyla)\n"
      "  telvo-diru pdf KİTAP ÇIKTI.pdf [--sheet AD | --all]   sayfaları sayfa yapısına göre PDF'ye yazdırır\n"
      "  --trust-code      (convert, values, run) dosyadaki Python hücre fonksiyonlarına yalnızca bu\n"
      "                    çalıştırma için güvenir; kum havuzunda çalışırlar. Onaylanmamış kodun\n"
      "                    fonksiyonlarını çağıran hücreler #NAME? olarak kalır.\n");
}

// The application context is built on its own thread with an 8 MiB stack.
struct ContextJob {
  // Input copied in by `buildOnBigStack`.
  telvo::desktop::EngineOptions options;
  // Set only when construction succeeds; null tells the caller that `error` holds the reason.
  std::unique_ptr<telvo::desktop::EngineApp> app;
  std::string error;
};

// Thread entry point. It catches `std::exception` so that a failed construction comes back as a
// message rather than leaving the thread as an exception.
void* buildContext(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->app = std::make_unique<telvo::desktop::EngineApp>(job->options);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// `job` lives in this frame and is shared with the thread, which is safe only because the thread
// is joined before `job` is read. Exit code 1 means the thread could not be started; 101 means
// construction threw.
std::unique_ptr<telvo::desktop::EngineApp> buildOnBigStack(const telvo::desktop::EngineOptions& options) {
  ContextJob job{options, nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  // `pthread_create` is tried only if the 8 MiB stack size was accepted, thanks to `||`
  // short-circuiting.
  if (pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) != 0 || pthread_create(&thread, &attr, buildContext, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(1);
  }
  // Blocks until construction ends, so `job.app` and `job.error` are final when read below.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!job.app) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(job.app);
}

}  // namespace

int main(int argc, char** argv) {
  // The script worker is this executable too, started by the engine as a child.
  if (argc == 2 && std::strcmp(argv[1], "--python-worker") == 0) return telvo::python::runWorkerProcess();
  // So is every cell-function sandbox, one per loaded code.
  if (argc == 2 && std::strcmp(argv[1], "--cell-function-sandbox") == 0) return telvo::python::runSandboxProcess();
  // A non-negative result is the verb's exit code; a negative one falls through to the window or
  // server mode below.
  try {
    if (const int verb = telvo::desktop::runVerb(argc, argv); verb >= 0) return verb;
  } catch (const std::bad_alloc&) {
    // A file can ask for more than the machine has: say so instead of aborting.
    std::fprintf(stderr, "Bellek yetmedi: dosya bu bilgisayarda işlenemeyecek kadar büyük.\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "İç hata: %s\n", e.what());
    return 1;
  }
  Args args;
  // Arguments that do not start with `--`, such as FILE, are skipped here. `--port`, `--ui-dir` or
  // `--exit-after` given last, with no value, fails its own test and is reported as an unknown
  // option.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version") {
      std::printf("Telvo Diru %s\n", telvo::kAppVersion);
      return 0;
    } else if (a == "--help" || a == "-h") {
      printUsage();
      return 0;
    } else if (a == "--serve") {
      args.serve = true;
    } else if (a == "--dev") {
      args.dev = true;
    } else if (a == "--port" && i + 1 < argc) {
      // Unparsable text gives 0, the default port. Values above 65535 wrap in the cast: 70000
      // becomes 4464.
      args.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--ui-dir" && i + 1 < argc) {
      args.uiDir = argv[++i];
    } else if (a == "--exit-after" && i + 1 < argc) {
      args.exitAfter = std::strtod(argv[++i], nullptr);
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "Bilinmeyen seçenek: %s\n", a.c_str());
      printUsage();
      return 2;
    }
  }

  // `--serve` rules out the window even when a display exists.
  const bool window = !args.serve && telvo::desktop::haveDisplay();
  if (!args.serve && !window) std::printf("Ekran bulunamadı: pencere yerine sunucu olarak çalışıyor.\n");

  telvo::desktop::EngineOptions options;
  options.port = args.port;
  if (args.uiDir) options.uiDir = *args.uiDir;
  options.devOrigins = args.dev;
  options.window = window;
  auto app = buildOnBigStack(options);

  // Flushed so that a process reading piped stdout sees the address at once.
  std::printf("Telvo Diru: %s\n", app->url().c_str());
  std::fflush(stdout);

  // The detached thread holds `app` by reference and reaches it only through `closeWindow` or
  // `stop`.
  if (args.exitAfter > 0) {
    // The window closes as if by its close button; without one the loop just stops.
    std::thread([&app, window, secs = args.exitAfter] {
      std::this_thread::sleep_for(std::chrono::duration<double>(secs));
      if (window) telvo::desktop::closeWindow();
      else app->stop();
    }).detach();
  }

  // Server mode: the engine loop runs on this thread, and SIGINT or SIGTERM stops it.
  if (!window) {
    boost::asio::signal_set signals(app->loop(), SIGINT, SIGTERM);
    // `ec` is set when the wait is cancelled rather than fired, and then nothing is stopped.
    signals.async_wait([&app](const boost::system::error_code& ec, int) {
      if (!ec) app->stop();
    });
    app->run();
    return 0;
  }

  // Window mode: GTK needs this thread, so the engine loop runs on a second one.
  std::thread engine([&app] { app->run(); });
  telvo::desktop::WindowHooks hooks;
  hooks.closing = [&app] { app->windowClosing(); };
  hooks.lastFolder = [&app] { return app->files().lastFolder(); };
  hooks.rememberFolder = [&app](const std::string& folder) { app->files().rememberFolder(folder); };
  // Blocks until the window closes or GTK fails to start.
  const bool ran = telvo::desktop::runWindow(app->url(), &argc, &argv, std::move(hooks));
  // `stop` must come before `join`, or the engine thread would keep running its loop and the join
  // would never return.
  app->stop();
  engine.join();
  if (!ran) {
    std::fprintf(stderr, "running the application failed\n");
    return 1;
  }
  return 0;
}
