#pragma once
// The cell-function sandbox process (`telvo-diru --cell-function-sandbox`):
// one per loaded code. It isolates itself before anything else, then, on
// `init`, starts an embedded CPython in isolated mode, binds the `telvo`
// module to a grid that always refuses, locks itself down (Landlock,
// seccomp) and answers `load` and `call` messages with values only.

namespace telvo::python {

/// Runs the sandbox until the engine closes its pipe; returns the exit code.
int runSandboxProcess();

}  // namespace telvo::python
