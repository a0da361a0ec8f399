/*
 * Applies the operating-system layers that cut a freshly started cell-function child off from the
 * rest of the machine. Each step records its outcome in a Report, so a layer the kernel refuses is
 * logged as a fallback while the other layers still apply. isolateProcess runs first. It closes
 * extra descriptors and enters new namespaces, forking once so the process lands inside the new
 * PID namespace while the original process only waits and exits with the child's status. When
 * started as root it also drops to the user nobody. The remaining steps narrow the process
 * further: an empty, deleted working directory, resource limits, a Landlock ruleset that allows
 * reading only beneath the given directories, and a seccomp allow-list that refuses other system
 * calls with EPERM.
 */
#include "python/lockdown.hpp"

#include "python/child_process.hpp"

#include <seccomp.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace telvo::python::lockdown {

namespace {

// Message text of an errno value, used as the reason of a fallback entry in the Report.
std::string errnoText(int e) { return std::strerror(e); }

// Landlock, defined here: the system's headers may predate the newer ABIs.
constexpr std::uint64_t kFsExecute = 1ull << 0, kFsWriteFile = 1ull << 1, kFsReadFile = 1ull << 2, kFsReadDir = 1ull << 3,
                        kFsRemoveDir = 1ull << 4, kFsRemoveFile = 1ull << 5, kFsMakeChar = 1ull << 6, kFsMakeDir = 1ull << 7,
                        kFsMakeReg = 1ull << 8, kFsMakeSock = 1ull << 9, kFsMakeFifo = 1ull << 10, kFsMakeBlock = 1ull << 11,
                        kFsMakeSym = 1ull << 12, kFsRefer = 1ull << 13, kFsTruncate = 1ull << 14, kFsIoctlDev = 1ull << 15;
// Network rights; they are handled only from Landlock ABI 4 on.
constexpr std::uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;
// Scope bits; they are handled only from ABI 6 on.
constexpr std::uint64_t kScopeAbstractUnix = 1ull << 0, kScopeSignal = 1ull << 1;
// With a null attribute and size 0, this flag makes landlock_create_ruleset return the ABI version
// instead of creating a ruleset.
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

#ifndef __NR_landlock_create_ruleset
// System call numbers, used only when the system headers do not define them.
#define __NR_landlock_create_ruleset 444
#define __NR_landlock_add_rule 445
#define __NR_landlock_restrict_self 446
#endif

// Mirrors the kernel's ruleset attribute. The size passed at creation decides how many leading
// fields the kernel reads, so older ABIs see only handledAccessFs.
struct RulesetAttr {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

// Packed like the kernel's path-beneath attribute: 12 bytes, with no padding after parentFd.
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowedAccess = 0;
  std::int32_t parentFd = -1;
};

// True on success; errno stays set for the caller's report.
bool unshareWith(int flags) { return ::unshare(flags) == 0; }

}  // namespace

// A success records the bare name. A failure records the name plus its reason in parentheses, e.g.
// add(false, "landlock", "Operation not permitted") gives "landlock (Operation not permitted)", or
// the bare name when the reason is empty.
void Report::add(bool ok, const std::string& what, const std::string& why) {
  if (ok) active.push_back(what);
  else fallback.push_back(why.empty() ? what : what + " (" + why + ")");
}

void isolateProcess(Report& report) {
  ::prctl(PR_SET_NAME, "telvo-hucre-fon", 0, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // If the parent died before the death signal was set, the process has been reparented to init
  // and the signal will never come, so it ends quietly.
  if (::getppid() == 1) std::_Exit(0);
  // Only the pipes (and /dev/null on 0–2) stay open.
  report.add(::syscall(SYS_close_range, kChildOutFd + 1, ~0u, 0) == 0, "descriptors", errnoText(errno));
  // Unprivileged seccomp_load and landlock_restrict_self both require no-new-privs, so the later
  // steps depend on this one.
  report.add(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0, "no-new-privs", errnoText(errno));
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  // The namespaces. As root every kind but the user namespace needs no
  // user namespace, so they hold even where unprivileged ones are refused;
  // the user namespace follows once the process is "nobody".
  const bool root = ::geteuid() == 0;
  // Remembered so that reparenting can be detected at the end; it is updated inside the new PID
  // namespace.
  pid_t parent = ::getppid();
  const int kinds = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWPID;
  bool userDone = false, othersDone = false;
  if (root) {
    othersDone = unshareWith(kinds);
    report.add(othersDone, "namespaces net+mount+pid+ipc", errnoText(errno));
  } else {
    // Without root the other namespaces need the user namespace in the same call. userDone then
    // skips the separate user-namespace step further down.
    othersDone = userDone = unshareWith(CLONE_NEWUSER | kinds);
    report.add(othersDone, "namespaces user+net+mount+pid+ipc", errnoText(errno));
  }
  if (othersDone) {
    // The process itself enters the PID namespace only through a child.
    const pid_t middle = ::getpid();
    const pid_t child = ::fork();
    // A failed fork ends the process instead of letting it continue without PID isolation.
    if (child < 0) std::_Exit(70);
    if (child > 0) {
      // The first process only waits; the pipes are the child's alone.
      for (int fd = 0; fd <= kChildOutFd; ++fd) ::close(fd);
      int status = 0;
      // waitpid is retried when a signal interrupts it.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      // The exit status mirrors the child's, shell style: killed by SIGKILL (9) gives 137.
      if (WIFSIGNALED(status)) std::_Exit(128 + WTERMSIG(status));
      std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 70);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Inside the new PID namespace the parent reads as 0.
    parent = ::getppid();
    // Inside the fresh namespace the parent reads as 0, and outside it as middle. Any other value
    // means the waiting process is gone and this one was reparented.
    if (parent != 0 && parent != middle) std::_Exit(0);
    // Mounts made here stay here; /proc shows only the sandbox's own processes.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (root) {
      const bool proc = ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
      report.add(proc, "own /proc", errnoText(errno));
    }
  }

  if (root) {
    constexpr uid_t kNobody = 65534;
    // Groups are cleared and the group id is set before the user id, because after setresuid to
    // nobody the process may no longer change its groups.
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    report.add(dropped, "user nobody", errnoText(errno));
    if (!dropped) std::_Exit(71);  // never run code as root
  }
  // For root the user namespace is created only now, after the drop, so its owner is nobody.
  if (!userDone) report.add(unshareWith(CLONE_NEWUSER), "user namespace", errnoText(errno));
  // Changing the user clears both settings: set them again, and end now if
  // the parent is already gone (its death signal would never come).
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (::getppid() != parent) std::_Exit(0);
}

void enterEmptyDirectory(Report& report) {
  // Made, entered and deleted: empty, and nothing can be created in it.
  char dir[] = "/tmp/telvo-kum-XXXXXX";
  // After the rmdir the working directory is a deleted directory, in which no file can be created.
  // If mkdtemp or chdir fails, the process stays at "/" instead.
  bool cwd = ::mkdtemp(dir) != nullptr && ::chdir(dir) == 0;
  if (cwd) cwd = ::rmdir(dir) == 0;
  else (void)::chdir("/");
  report.add(cwd, "empty working directory", errnoText(errno));
}

// The soft and hard limits are set equal, so the process cannot raise them again. `&& ok` comes
// second, so every limit is attempted even after an earlier one fails. The defaults give a 1 GiB
// address space and 600 s of CPU time.
void applyLimits(const Limits& limits, Report& report) {
  const auto set = [](int resource, rlim_t value) {
    const rlimit l{value, value};
    return ::setrlimit(resource, &l) == 0;
  };
  bool ok = set(RLIMIT_AS, limits.memoryBytes);
  ok = set(RLIMIT_CPU, limits.cpuSeconds) && ok;
  ok = set(RLIMIT_NOFILE, 64) && ok;
  // A file size limit of 0 makes any write that would grow a regular file fail.
  ok = set(RLIMIT_FSIZE, 0) && ok;
  ok = set(RLIMIT_NPROC, 64) && ok;
  ok = set(RLIMIT_CORE, 0) && ok;
  ok = set(RLIMIT_MEMLOCK, 0) && ok;
  ok = set(RLIMIT_MSGQUEUE, 0) && ok;
  report.add(ok, "rlimits", errnoText(errno));
}

void restrictFiles(const std::vector<std::string>& readable, Report& report) {
  // First asks only for the ABI version. A value below 1 means Landlock is missing or disabled.
  const long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) {
    report.add(false, "landlock", errnoText(errno));
    return;
  }
  RulesetAttr attr;
  // The rights known since ABI 1. Newer bits are added only where the kernel reports them, because
  // unknown bits make ruleset creation fail.
  attr.handledAccessFs = kFsExecute | kFsWriteFile | kFsReadFile | kFsReadDir | kFsRemoveDir | kFsRemoveFile | kFsMakeChar |
                         kFsMakeDir | kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
  if (abi >= 2) attr.handledAccessFs |= kFsRefer;
  if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
  if (abi >= 5) attr.handledAccessFs |= kFsIoctlDev;
  // The struct size grows with the ABI: 8 bytes for ABI 1–3, 16 bytes once network rights are
  // handled, and the whole struct with scopes from ABI 6.
  std::size_t size = sizeof(std::uint64_t);
  if (abi >= 4) {
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    size = 2 * sizeof(std::uint64_t);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) {
    report.add(false, "landlock", errnoText(errno));
    return;
  }
  // Each readable directory is granted only file reading and directory listing; every other
  // handled right is then denied everywhere. A path that cannot be opened is skipped.
  for (const auto& path : readable) {
    PathBeneathAttr rule;
    rule.parentFd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (rule.parentFd < 0) continue;
    rule.allowedAccess = kFsReadFile | kFsReadDir;
    ::syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
    ::close(rule.parentFd);
  }
  // restrict_self relies on the no-new-privs setting made in isolateProcess.
  const bool ok = ::syscall(__NR_landlock_restrict_self, ruleset, 0) == 0;
  // errno is saved before close can overwrite it.
  const int e = errno;
  ::close(ruleset);
  // The label names the layers in force, e.g. ABI 4 gives "landlock abi 4 (files, tcp)" and ABI 6
  // gives "landlock abi 6 (files, tcp, signals)".
  report.add(ok, "landlock abi " + std::to_string(abi) + (abi >= 4 ? " (files, tcp" : " (files") + (abi >= 6 ? ", signals)" : ")"),
             errnoText(e));
}

void installSyscallFilter(Report& report) {
  // Every call not allowed below fails with EPERM.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!ctx) {
    report.add(false, "seccomp", "seccomp_init");
    return;
  }
  // TSYNC applies the filter to every thread of the process, not just the calling one.
  seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
  bool ok = true;
  // Names unknown on this architecture are skipped, and each failed rule clears ok.
  const auto allow = [&](const char* name) {
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) return;  // not on this architecture
    ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0) == 0 && ok;
  };
  // What the runtime needs to compute, read its library and answer over its pipes.
  for (const char* name :
       {"read", "write", "readv", "writev", "pread64", "close", "fstat", "newfstatat", "statx", "stat", "lstat", "lseek",
        "mmap", "munmap", "mremap", "mprotect", "brk", "madvise", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn",
        "sigaltstack", "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getresuid", "getresgid",
        "getgroups", "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time", "futex",
        "set_robust_list", "get_robust_list", "rseq", "set_tid_address", "exit", "exit_group", "getrandom", "getdents64",
        "getcwd", "readlink", "readlinkat", "access", "faccessat", "faccessat2", "uname", "sched_getaffinity", "sched_yield",
        "sysinfo", "times", "getrusage", "poll", "ppoll", "select", "pselect6", "fcntl", "dup", "dup3", "arch_prctl"}) {
    allow(name);
  }
  // Files open for reading only.
  constexpr scmp_datum_t kWriteFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | 020000000 /* __O_TMPFILE */;
  // For openat the flags are the third argument (A2); for open they are the second (A1).
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, kWriteFlags, 0)) == 0 && ok;
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, kWriteFlags, 0)) == 0 && ok;
  // Threads, never processes.
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 && ok;
  // clone3 passes its flags in memory, which seccomp cannot inspect. ENOSYS makes the C library
  // fall back to clone, which the rule above checks.
  ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && ok;
  // Signals to its own threads only; limits may be read, not changed.
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()))) == 0 && ok;
  // prlimit64 is allowed only for pid 0 (the caller itself) with a null new-limit pointer, which
  // makes it read-only.
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)) == 0 && ok;
  ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(getrlimit), 0) == 0 && ok;
  // The filter is loaded only when every rule was added; otherwise nothing is loaded and a
  // fallback is recorded.
  if (ok) ok = seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  report.add(ok, "seccomp allow-list", "seccomp_load");
}

}  // namespace telvo::python::lockdown
