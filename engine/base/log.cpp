/*
 * Writes diagnostic lines under one mutex, either to the installed sink or as "[component]
 * message" to stderr; setSink swaps the sink under the same lock.
 */
#include "base/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace telvo::log {
namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Sink& currentSink() {
  static Sink s;
  return s;
}
}  // namespace

void write(std::string_view component, std::string_view message) noexcept {
  try {
    std::lock_guard lock(sinkMutex());
    // The sink runs while the lock is held, so it must not call write itself.
    if (auto& sink = currentSink()) {
      sink(component, message);
      return;
    }
    std::string line;
    line.reserve(component.size() + message.size() + 4);
    line.append("[").append(component).append("] ").append(message).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Logging must never take the caller down.
  }
}

Sink setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  Sink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace telvo::log
