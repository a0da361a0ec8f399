/*
 * Opens a checked address with the desktop's xdg-open. externalAddressAllowed is the gate: it
 * accepts http, https and mailto addresses that have something after the scheme, that are at most
 * 2048 bytes long, and that contain no byte up to space and no DEL. openExternal calls it first,
 * so a refused address never starts a process. openExternal passes the address as one argument
 * with no shell in between, and reaps the child on a detached thread.
 */
#include "bridge/open_external.hpp"

#include "base/log.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

extern char** environ;

namespace telvo::bridge {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) { return p == std::tolower(static_cast<unsigned char>(c)); });
}

}  // namespace

bool externalAddressAllowed(std::string_view url) {
  if (url.empty() || url.size() > 2048) return false;
  // Any byte from 0x00 to 0x20, space included, or DEL refuses the address.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) return false;
  // A scheme alone is refused: "mailto:" fails, "mailto:a" passes.
  if (startsWithNoCase(url, "mailto:")) return url.size() > 7;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (startsWithNoCase(url, scheme)) return url.size() > scheme.size();
  }
  return false;
}

bool openExternal(std::string_view url) {
  if (!externalAddressAllowed(url)) return false;
  std::string program = "xdg-open", address(url);
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    log::write("telvo-bridge", "xdg-open could not be started");
    return false;
  }
  // Reaped in the background so that no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace telvo::bridge
