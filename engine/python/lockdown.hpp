#pragma once
// The operating-system layers that cut a cell-function sandbox off from
// everything but its two pipes. Each step reports whether it took effect;
// one the kernel refuses is logged and the others still apply.

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::python::lockdown {

/// What took effect and what fell back, in words for the log.
struct Report {
  std::vector<std::string> active;
  std::vector<std::string> fallback;
  void add(bool ok, const std::string& what, const std::string& why = {});
};

/// Process steps, run first thing in the child: the name, death with the
/// parent, descriptors other than 0–4 closed, no new privileges, a working
/// the namespaces (user, network,
/// mount, PID, IPC) and, when the engine runs as root, the unprivileged user
/// "nobody". A PID namespace takes a fork: the caller's process then waits
/// for its child and never returns from here.
void isolateProcess(Report& report);

/// A working directory that is empty and deleted (after the runtime has
/// found its library: it needs a working directory to do so).
void enterEmptyDirectory(Report& report);

struct Limits {
  std::uint64_t memoryBytes = 1024ull * 1024 * 1024;
  std::uint64_t cpuSeconds = 600;
};
/// Address space, CPU time, open files, file size 0, processes, no core files.
void applyLimits(const Limits& limits, Report& report);

/// Landlock: from now on files may only be read, and only beneath `readable`
/// (directories); TCP and, where the kernel knows them, signals to other
/// processes and abstract sockets are refused as well.
void restrictFiles(const std::vector<std::string>& readable, Report& report);

/// The system-call allow-list (seccomp): no sockets, no process creation or
/// exec, no opening files for writing, no ptrace, mount, keyctl or bpf;
/// clone3 answers ENOSYS so threads fall back to clone, which is allowed for
/// threads only. Refused calls fail with EPERM.
void installSyscallFilter(Report& report);

}  // namespace telvo::python::lockdown
