#include "children/child_table.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "children/process_snapshot.h"

namespace packager {

int OpenPidfd(pid_t pid) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

namespace {

// Signals the process that `entry` describes, never another that took its
// pid since: a pidfd names one process for good, and the start time read
// after opening it says whether that is the entry's. Without a pidfd
// (kernels before 5.3, a seccomp filter that refuses pidfd_open, the
// descriptor limit, no memory) the signal goes by pid after the same check,
// which leaves the moment between check and kill open. Only ESRCH says that
// the process is gone.
void SignalProcess(const ProcessEntry& entry, int signal, PidfdOpen pidfd_open) {
  const int pidfd = pidfd_open(entry.pid);
  if (pidfd < 0 && errno == ESRCH) return;
  auto now = ReadProcessEntry(entry.pid);
  const bool same = now && now->start_time == entry.start_time;
  if (pidfd < 0) {
    if (same) ::kill(entry.pid, signal);
    return;
  }
#if defined(SYS_pidfd_send_signal)
  if (same) ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
#endif
  ::close(pidfd);
}

}  // namespace

std::optional<ChildTable::Entry> ChildTable::Reserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_.stop_requested()) return std::nullopt;
  ++spawns_in_flight_;
  return Entry(this);
}

void ChildTable::Entry::List(pid_t pid) {
  std::lock_guard<std::mutex> lock(table_->mutex_);
  pid_ = pid;
  table_->listed_.insert(pid);
  --table_->spawns_in_flight_;
  // A sweep of the stop that read /proc before this child existed did not
  // see it. Its pid is safe to use: only this entry reaps it. The signal is
  // the one the stop has reached: a SIGTERM after Ctrl-\ would make the
  // kernel drop the SIGKILL that follows, and a child that ignores SIGTERM
  // would run on until the process ends.
  if (table_->stop_.stop_requested()) ::kill(pid, table_->stop_signal_.load());
}

int ChildTable::Entry::Reap(int* status) {
  std::lock_guard<std::mutex> lock(table_->mutex_);
  // The child has ended, so this does not wait.
  const pid_t reaped = ::waitpid(pid_, status, WNOHANG);
  const int error = reaped == pid_ ? 0 : reaped == 0 ? ECHILD : errno;
  table_->listed_.erase(pid_);
  table_ = nullptr;
  return error;
}

ChildTable::Entry::~Entry() {
  if (!table_) return;
  std::lock_guard<std::mutex> lock(table_->mutex_);
  if (pid_ < 0) {
    --table_->spawns_in_flight_;
  } else {
    // Not reaped: from here on the orphan pass takes it once it has ended.
    table_->listed_.erase(pid_);
  }
}

void ChildTable::AdoptOrphans() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  // The first pass a second on, as every later one: a pass walks all of
  // /proc, and a run that ends sooner has it for nothing.
  next_orphan_pass_ms_ = MonotonicClock::now().time_since_epoch() / std::chrono::milliseconds(1) + 1000;
}

void ChildTable::ReapOrphans() {
  if (next_orphan_pass_ms_.load() == 0) return;
  const pid_t self = ::getpid();
  std::vector<pid_t> ended_children;
  for (const ProcessEntry& process : ProcessSnapshot::Take().DescendantsOf(self)) {
    if (process.parent == self && process.ended) ended_children.push_back(process.pid);
  }
  if (ended_children.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spawns_in_flight_ > 0) return;
  // A pid read above that is no child of ours by now is refused by the
  // kernel; one that is, unlisted, is an orphan.
  for (pid_t pid : ended_children) {
    if (!listed_.contains(pid)) ::waitpid(pid, nullptr, WNOHANG);
  }
}

void ChildTable::ReapOrphansNowAndThen() {
  const int64_t now = MonotonicClock::now().time_since_epoch() / std::chrono::milliseconds(1);
  int64_t due = next_orphan_pass_ms_.load();
  if (due == 0 || now < due || !next_orphan_pass_ms_.compare_exchange_strong(due, now + 1000)) return;
  ReapOrphans();
}

void ChildTable::SignalDescendants(int signal) {
  if (signal == SIGKILL) KillFromNowOn();
  for (const ProcessEntry& process : ProcessSnapshot::Take().DescendantsOf(::getpid())) {
    if (!process.ended) SignalProcess(process, signal, pidfd_open_);
  }
}

bool ChildTable::DescendantsRunning() const {
  for (const ProcessEntry& process : ProcessSnapshot::Take().DescendantsOf(::getpid())) {
    if (!process.ended) return true;
  }
  return false;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace packager
