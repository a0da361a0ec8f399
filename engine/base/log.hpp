#pragma once
// Diagnostic log. Lines are tagged by component ("[telvo-settings] …") and go
// to standard error; tests can capture them with a sink.

#include <functional>
#include <string_view>

namespace telvo::log {

/// Writes one diagnostic line tagged with `component`. Never throws.
void write(std::string_view component, std::string_view message) noexcept;

/// Replaces the destination of log lines; an empty function restores stderr.
/// Returns the previous sink.
using Sink = std::function<void(std::string_view component, std::string_view message)>;
Sink setSink(Sink sink);

}  // namespace telvo::log
