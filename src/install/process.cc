#include "install/process.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file.h"
#include "base/text.h"
#include "install/child_admission.h"
#include "install/spawn_setup.h"

extern char** environ;

namespace packager {
namespace {

Error StartError(const std::string& program, int errnum) {
  if (program.find('/') == std::string::npos && errnum == ENOENT) {
    return Error("exec: \"" + program + "\": executable file not found in $PATH");
  }
  return SystemError("fork/exec", program, errnum);
}

// Reads both pipes until each reaches its end.
void Drain(Pipe* out, std::string* out_text, Pipe* err, std::string* err_text) {
  char buffer[16384];
  for (;;) {
    pollfd fds[2];
    std::string* sinks[2];
    Pipe* pipes[2];
    nfds_t count = 0;
    for (auto [pipe, text] : {std::pair{out, out_text}, std::pair{err, err_text}}) {
      if (pipe->read < 0) continue;
      fds[count] = {pipe->read, POLLIN, 0};
      sinks[count] = text;
      pipes[count] = pipe;
      ++count;
    }
    if (count == 0) return;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      for (nfds_t i = 0; i < count; ++i) pipes[i]->CloseRead();
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipes[i]->CloseRead();
      }
    }
  }
}

// The environment every child starts with: the installer's own, with ssh's
// graphical pass-phrase program ruled out. A child has no terminal to ask
// on, and a window popping up on the operator's display, once per peer, is
// a question as hidden as one on a shared terminal; ssh then fails at once
// with its own words.
char* const* ChildEnvironment() {
  static const std::vector<std::string> strings = [] {
    constexpr std::string_view kName = "SSH_ASKPASS_REQUIRE=";
    std::vector<std::string> copy;
    for (char** entry = environ; entry && *entry; ++entry) {
      if (std::string_view(*entry).substr(0, kName.size()) != kName) copy.emplace_back(*entry);
    }
    copy.emplace_back(std::string(kName) + "never");
    return copy;
  }();
  static const std::vector<char*> pointers = [] {
    std::vector<char*> list;
    for (const auto& entry : strings) list.push_back(const_cast<char*>(entry.c_str()));
    list.push_back(nullptr);
    return list;
  }();
  return pointers.data();
}

// The children that RunProcess is waiting for, each with a pidfd where the
// kernel has them (5.3 on). A child is taken off only after it has ended
// and before it is reaped, under the lock, so its process id is never
// another's while it is here.
struct RunningChild {
  pid_t pid;
  int pidfd;  // -1 without pidfds
};
std::mutex running_lock;
std::vector<RunningChild> running_children;
// Spawns whose child is not listed yet, under running_lock: a child that
// ended before it was listed looks like an adopted orphan, so the
// orphans' reaper skips its pass while any is in flight.
int spawns_in_flight = 0;

struct SpawnInFlight {
  SpawnInFlight() {
    std::lock_guard<std::mutex> lock(running_lock);
    ++spawns_in_flight;
  }
  ~SpawnInFlight() {
    if (!in_flight) return;
    std::lock_guard<std::mutex> lock(running_lock);
    --spawns_in_flight;
  }
  SpawnInFlight(const SpawnInFlight&) = delete;
  SpawnInFlight& operator=(const SpawnInFlight&) = delete;
  bool in_flight = true;  // until its child is listed
};

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void SignalChild(const RunningChild& child, int signal) {
#ifdef SYS_pidfd_send_signal
  if (child.pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, child.pidfd, signal, nullptr, 0) == 0) return;
#endif
  ::kill(child.pid, signal);
}

// Listed while it runs; ended by a stop that came before it was listed.
// Reaped under the lock, so a sweep or the orphans' reaper never sees its
// process id unlisted while it is still its own.
class ListedChild {
 public:
  ListedChild(pid_t pid, SpawnInFlight& spawn, const std::stop_token& stop)
      : child_{pid, OpenPidfd(pid)} {
    std::lock_guard<std::mutex> lock(running_lock);
    running_children.push_back(child_);
    --spawns_in_flight;
    spawn.in_flight = false;
    // A stop's sweep that ran before this child was listed did not see
    // it; one that runs later will.
    if (stop.stop_requested()) SignalChild(child_, SIGTERM);
  }
  // For a child that has ended (waited for without reaping): takes its
  // status and the child off the list.
  bool Reap(int* status) {
    std::lock_guard<std::mutex> lock(running_lock);
    pid_t reaped;
    while ((reaped = ::waitpid(child_.pid, status, 0)) < 0 && errno == EINTR) {
    }
    const int wait_error = errno;
    Unlist();
    errno = wait_error;
    return reaped == child_.pid;
  }
  ~ListedChild() {
    std::lock_guard<std::mutex> lock(running_lock);
    Unlist();
  }
  ListedChild(const ListedChild&) = delete;
  ListedChild& operator=(const ListedChild&) = delete;

 private:
  void Unlist() {
    std::erase_if(running_children, [this](const RunningChild& c) { return c.pid == child_.pid; });
    if (child_.pidfd >= 0) ::close(child_.pidfd);
    child_.pidfd = -1;
  }
  RunningChild child_;
};

// The parent of `pid` from /proc/PID/stat, or -1. The command name in
// parentheses may itself hold blanks and parentheses; the fields after its
// last ')' are plain.
pid_t ParentPid(const char* pid) {
  auto read = ReadWholeFile(std::string("/proc/") + pid + "/stat");
  if (!read.ok()) return -1;
  const std::string& stat = read.value();
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // ") S PPID ..."
  char state = 0;
  int parent = -1;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

}  // namespace

std::vector<pid_t> DescendantProcesses(pid_t root) {
  std::multimap<pid_t, pid_t> children_of;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      pid_t parent = ParentPid(entry->d_name);
      if (parent > 0) children_of.emplace(parent, static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending = {root};
  while (!pending.empty()) {
    pid_t next = pending.back();
    pending.pop_back();
    auto [first, last] = children_of.equal_range(next);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

void SignalAllChildren(int signal) {
  // Held for the sweep: no listed child is reaped meanwhile, so none of
  // their process ids can be another's.
  std::lock_guard<std::mutex> lock(running_lock);
  // The whole tree is read before anything is signalled: a child that dies
  // first would leave its own children to a reaper outside it.
  const std::vector<pid_t> below = DescendantProcesses(::getpid());
  for (const RunningChild& child : running_children) SignalChild(child, signal);
  for (pid_t pid : below) {
    const bool listed = std::any_of(running_children.begin(), running_children.end(),
                                    [pid](const RunningChild& child) { return child.pid == pid; });
    if (!listed) ::kill(pid, signal);
  }
}

namespace {
std::atomic<bool> adopting_orphans{false};
}  // namespace

void AdoptOrphans() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) adopting_orphans = true;
}

void ReapAdoptedOrphans() {
  // Under the lock, with no spawn in flight: every child of this process
  // that is not listed is an adopted orphan, and none of the listed ones is
  // reaped meanwhile.
  std::lock_guard<std::mutex> lock(running_lock);
  if (spawns_in_flight > 0) return;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (ParentPid(entry->d_name) != self) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    const bool listed = std::any_of(running_children.begin(), running_children.end(),
                                    [pid](const RunningChild& child) { return child.pid == pid; });
    if (!listed) ::waitpid(pid, nullptr, WNOHANG);
  }
  ::closedir(proc);
}

ProcessRunner& MutableProcessRunner() {
  static ProcessRunner runner = [](const std::vector<std::string>& argv, const ProcessOptions& options) {
    return RunProcess(argv, options);
  };
  return runner;
}

const ProcessRunner& CurrentProcessRunner() { return MutableProcessRunner(); }

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

namespace {

// An ssh master that ControlPersist kept (adopted when the ssh that started
// it ended) ends on its own, long before the run does on a large cluster;
// reaped here, at most once a second, it leaves no zombie behind.
void ReapAdoptedOrphansNowAndThen() {
  if (!adopting_orphans) return;
  static std::atomic<int64_t> next_pass{0};
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
  int64_t due = next_pass.load();
  if (now < due || !next_pass.compare_exchange_strong(due, now + 1000)) return;
  ReapAdoptedOrphans();
}

}  // namespace

ProcessOutcome RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options, std::stop_token stop) {
  ProcessOutcome outcome;
  if (argv.empty()) {
    outcome.failure = Error("exec: no command");
    return outcome;
  }
  // Held until the child has been waited for. Taken before the pipes, so a
  // worker waiting for its turn holds no descriptor: thousands of waiting
  // peers stay within the host's limit on open files.
  std::optional<ChildAdmission::Ticket> admitted = ProcessChildAdmission().Admit(stop);
  if (!admitted || stop.stop_requested()) {
    outcome.failure = Error("not started: the run is being interrupted");
    return outcome;
  }
  Pipe out, err;
  if ((options.capture_stdout && !out.Open()) || (options.capture_stderr && !err.Open())) {
    outcome.failure = SystemError("pipe", argv[0], errno);
    return outcome;
  }

  // Every set-up call is checked: a child started with half its set-up
  // could write into another's pipe.
  SpawnSetup setup;
  if (setup.error == 0) {
    setup.Check(posix_spawn_file_actions_addopen(&setup.actions, 0, options.stdin_path.c_str(), O_RDONLY, 0));
    setup.Check(options.capture_stdout
                    ? posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1)
                    : posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0));
    setup.Check(options.capture_stderr
                    ? posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2)
                    : posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0));
    // The child starts with default signal handling and nothing blocked,
    // whatever this process set for itself (it ignores SIGPIPE), in a
    // session of its own: with no controlling terminal, an ssh that would
    // ask the operator something (an unknown host key, a password) fails
    // at once instead of waiting on a prompt that the progress bar hides,
    // and Ctrl-C reaches the installer alone, which ends its children.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    setup.Check(posix_spawnattr_setsigmask(&setup.attributes, &none));
    setup.Check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults));
    setup.Check(posix_spawnattr_setflags(&setup.attributes,
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID));
  }

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const bool search = argv[0].find('/') == std::string::npos;
  int spawned = setup.error;
  SpawnInFlight spawn;
  if (spawned == 0) {
    char* const* environment = ChildEnvironment();
    spawned = search ? posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, args.data(), environment)
                     : posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, args.data(), environment);
  }
  out.CloseWrite();
  err.CloseWrite();
  if (spawned != 0) {
    outcome.failure = StartError(argv[0], spawned);
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  {
    ListedChild listed(pid, spawn, stop);
    Drain(&out, &outcome.out, &err, &outcome.err);
    // Waited for without reaping, outside the lock; then reaped under it.
    siginfo_t ended;
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) {
        outcome.failure = SystemError("wait", argv[0], errno);
        return outcome;
      }
    }
    if (!listed.Reap(&status)) {
      outcome.failure = SystemError("wait", argv[0], errno);
      return outcome;
    }
  }
  ReapAdoptedOrphansNowAndThen();
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
    if (outcome.exit_status != 0) {
      outcome.failure = Error("exit status " + std::to_string(outcome.exit_status));
    }
  } else if (WIFSIGNALED(status)) {
    outcome.failure = Error("signal: " + AsReasonText(::strsignal(WTERMSIG(status))));
  }
  return outcome;
}

}  // namespace packager
