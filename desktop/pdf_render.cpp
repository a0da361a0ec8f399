/*
 * Turns a print HTML document into a PDF by running headless Chromium as a child process. The HTML
 * is written into a fresh temporary folder, and Chromium is started in its own process group with
 * its standard streams sent to /dev/null. The parent polls the child every 50 ms until it exits or
 * the deadline passes. It then checks for a clean exit and a non-empty PDF and copies the bytes to
 * `out` with an atomic write. `TempDir` removes the folder on every return path, early errors
 * included.
 */
#include "pdf_render.hpp"

#include "print/texts.hpp"
#include "shell/session.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvo::desktop {

namespace fs = std::filesystem;

namespace {

// An empty `TELVO_CHROMIUM` counts as unset.
std::string chromiumPath() {
  if (const char* env = std::getenv("TELVO_CHROMIUM"); env && *env) return env;
  return "/usr/bin/chromium";
}

// Removes the temporary folder whatever happens.
struct TempDir {
  fs::path path;
  // Uses the `error_code` overload so the destructor cannot throw.
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

Status renderPdf(const std::string& html, const std::string& out, int timeoutSeconds) {
  const std::string exe = chromiumPath();
  if (access(exe.c_str(), X_OK) != 0) return makeError("pdf-renderer", std::string(print::texts::kPdfNoRenderer));
  std::string pattern = (fs::temp_directory_path() / "telvo-pdf-XXXXXX").string();
  // `mkdtemp` replaces the `XXXXXX` in `pattern`'s buffer, so `pattern` then names the folder that
  // was actually created.
  if (!mkdtemp(pattern.data())) return makeError("pdf-temp", std::string(print::texts::kPdfFailed) + out);
  TempDir dir{pattern};
  const fs::path doc = dir.path / "belge.html", pdf = dir.path / "belge.pdf", profile = dir.path / "profil";
  {
    // The stream closes at the end of this block, so the file is complete before Chromium reads
    // it.
    std::ofstream f(doc, std::ios::binary);
    f << html;
    if (!f) return makeError("pdf-temp", std::string(print::texts::kPdfFailed) + out);
  }
  std::vector<std::string> args{exe,
                                "--headless",
                                "--disable-gpu",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-extensions",
                                "--disable-sync",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-default-apps",
                                "--mute-audio",
                                // The document is self-contained: every request for the network goes nowhere.
                                "--proxy-server=127.0.0.1:9",
                                "--proxy-bypass-list=<-loopback>",
                                "--user-data-dir=" + profile.string(),
                                "--no-pdf-header-footer",
                                "--print-to-pdf=" + pdf.string(),
                                "file://" + doc.string()};
  // Chromium's own sandbox cannot start for the superuser.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  // The pointers reach into the strings of `args`, which must stay unchanged until `execv`.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return makeError("pdf-spawn", std::string(print::texts::kPdfFailed) + out);
  if (pid == 0) {
    // The child and the parent (see `setpgid(pid, pid)`) both set the group, so it exists
    // whichever runs first, and `kill(-pid, …)` reaches every Chromium helper.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // `execv` returns only on failure. `_exit` then ends the child without running the parent's
    // exit handlers or flushing its copied stdio buffers.
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // With `timeoutSeconds` 0 the deadline is now, so a child that has not exited by the first poll
  // is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool done = false;
  while (!done) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // `r == 0` means still running. On an error other than EINTR, `status` stays 0, which reads as
    // a clean exit, so only the PDF checks below decide.
    if (r == pid || (r < 0 && errno != EINTR)) {
      done = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Kills the whole group, then reaps the child so no zombie is left.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return makeError("pdf-timeout", std::string(print::texts::kPdfTimedOut));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Helpers Chromium left behind in its group go with it.
  kill(-pid, SIGKILL);
  std::error_code ec;
  // Success needs exit code 0 and a PDF file of non-zero size.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(pdf, ec) || fs::file_size(pdf, ec) == 0) {
    return makeError("pdf-render", std::string(print::texts::kPdfFailed) + out);
  }
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!shell::writeFileAtomically(out, bytes.str())) return makeError("pdf-write", "Dosya yazılamadı: " + out);
  return Status::success();
}

}  // namespace telvo::desktop
