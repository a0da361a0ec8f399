#pragma once
// The script worker: the body of the `telvo-diru --python-worker` child
// process. It embeds CPython, serves the `telvo` module from memory as
// /telvo/telvo/__init__.py and runs scripts one at a time, talking to the
// engine over two pipes.

#include <string_view>

namespace telvo::python {

/// Descriptors of the worker's pipes: messages in, messages out.
inline constexpr int kWorkerInFd = 3;
inline constexpr int kWorkerOutFd = 4;

/// Runs the worker until the engine closes its pipe; returns the exit code.
int runWorkerProcess();

/// The `telvo` module text (telvo/__init__.py, compiled into the program).
std::string_view moduleText();

}  // namespace telvo::python
