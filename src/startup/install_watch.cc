#include "startup/install_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/console.h"
#include "children/child_set.h"
#include "install/board_reports.h"

namespace packager {
namespace {

// How long the watch waits to try again after a fault of its own.
constexpr std::chrono::milliseconds kRetryInterval(50);

// Milliseconds from now until `deadline`, rounded up so the watch never
// wakes before it is due; -1 (no time-out) without a deadline.
int TimeoutUntil(std::optional<MonotonicClock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonotonicClock::now()).count();
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

std::optional<MonotonicClock::time_point> Earliest(
    std::initializer_list<std::optional<MonotonicClock::time_point>> times) {
  std::optional<MonotonicClock::time_point> earliest;
  for (const auto& time : times) {
    if (time && (!earliest || *time < *earliest)) earliest = time;
  }
  return earliest;
}

// Whether a signal that came after the first one only repeats it.
bool RepeatsFirst(const signalfd_siginfo& first, MonotonicClock::duration since_first, const signalfd_siginfo& next) {
  // A hang-up says that the session is gone, and it comes more than once
  // when a terminal closes: from the kernel to the session, then from the
  // shell to its jobs. Nobody pressed anything.
  if (next.ssi_signo == SIGHUP) return true;
  // timeout(1) sends its signal to the installer and then to the whole
  // process group, the installer again.
  return next.ssi_signo == first.ssi_signo && next.ssi_pid == first.ssi_pid && next.ssi_pid != 0 &&
         since_first < std::chrono::seconds(1);
}

// The ending signals that were not ignored when the watch began.
sigset_t WatchedSignals() {
  sigset_t watched = EndingSignals();
  for (int signal : kEndingSignals) {
    struct sigaction now;
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigdelset(&watched, signal);
  }
  return watched;
}

}  // namespace

InstallWatch::InstallWatch(std::shared_ptr<NodeBoard> board, ChildSet& children, Timing timing)
    : board_(std::move(board)), children_(children), timing_(timing), watched_(WatchedSignals()) {
  if (::pthread_sigmask(SIG_BLOCK, &watched_, nullptr) != 0) return;
  signal_fd_ = ::signalfd(-1, &watched_, SFD_CLOEXEC);
  run_ended_fd_ = ::eventfd(0, EFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  for (int& fd : reserved_fds_) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (signal_fd_ >= 0 && run_ended_fd_ >= 0 && stop_fd_ >= 0) {
    try {
      signals_ = std::thread([this] { WatchSignals(); });
      // Called at once when the stop was requested already.
      on_stop_.emplace(children_.stop(), [this] {
        const uint64_t one = 1;
        (void)!::write(stop_fd_, &one, sizeof one);
      });
    } catch (...) {
      // No thread (or no memory for one): the run goes on unwatched. A
      // watch without its stop's callback still takes the signals.
    }
  }
  if (!signals_.joinable()) ::pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
}

InstallWatch::~InstallWatch() {
  // Waits for a callback running on another thread.
  on_stop_.reset();
  if (signals_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(run_ended_fd_, &one, sizeof one);
    signals_.join();
    // After an interruption the signals stay blocked: the process is about
    // to exit with status 1, and a late signal must not change that.
    if (!children_.stop_requested()) ::pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (run_ended_fd_ >= 0) ::close(run_ended_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  ReleaseReservedDescriptors();
}

void InstallWatch::ReleaseReservedDescriptors() {
  for (int& fd : reserved_fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InstallWatch::WriteSummaryOrWaitForExit() {
  if (ClaimSummary()) {
    try {
      console::Err(InterruptionSummary(board_->Snapshot()));
    } catch (...) {
      // No memory for the summary: the run still ends with status 1.
    }
    return;
  }
  // The watch is writing it and then ends the process.
  for (;;) ::pause();
}

void InstallWatch::WatchSignals() {
  std::optional<signalfd_siginfo> first;
  MonotonicClock::time_point first_at;
  // What the children's end said at its last step: when it wants the next.
  ChildSet::EndState end_state;
  std::optional<MonotonicClock::time_point> summary_at, exit_at;
  bool run_ended = false, summary_due = false;
  // The run's stop has been taken: by a first signal, or as one when a
  // fault requested it.
  bool stopping = false;
  // A step of the children's end. The watch's own summary is due the
  // summary wait after their SIGKILL, for a run not unwound by then.
  auto end_children = [&](ChildSet::Ending ending) {
    end_state = children_.End(ending);
    if (end_state.killed_at && !summary_due) {
      summary_due = true;
      summary_at = *end_state.killed_at + timing_.summary_wait;
    }
  };
  // The bound first, then the children: what follows may throw, and the
  // bound holds whatever comes. Ctrl-\ (and a second signal, below) does
  // not wait for the orderly end.
  auto begin_stop = [&](MonotonicClock::time_point now, ChildSet::Ending ending) {
    stopping = true;
    ReleaseReservedDescriptors();
    exit_at = now + timing_.exit_bound;
    end_children(ending);
  };
  for (;;) {
    try {
      if (run_ended) {
        // A quiet run leaves what it started as it is (ssh's ControlPersist
        // masters stay, as ssh intends).
        if (!stopping) return;
        // A stopped run lets go of the host once nothing runs below it.
        if (end_state.ended) return;
      }
      pollfd fds[3] = {{signal_fd_, POLLIN, 0},
                       {run_ended ? -1 : run_ended_fd_, POLLIN, 0},
                       {stopping ? -1 : stop_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 3, TimeoutUntil(Earliest({end_state.next, summary_at, exit_at})));
      if (ready < 0) continue;  // EINTR; nothing else can fail here
      // The stop before the run's end: a fault on the main thread requests
      // the stop, and only then does the run end.
      if (fds[2].revents != 0) {
        // No signal brought this stop: a fault did. It ends the run as a
        // first SIGTERM would.
        if (!stopping) begin_stop(MonotonicClock::now(), ChildSet::Ending::kOrderly);
        continue;
      }
      if (fds[1].revents != 0) {
        run_ended = true;
        if (stopping) end_children(ChildSet::Ending::kOrderly);
        continue;
      }
      if (fds[0].revents != 0) {
        signalfd_siginfo info;
        if (::read(signal_fd_, &info, sizeof info) != sizeof info) continue;
        const auto now = MonotonicClock::now();
        const ChildSet::Ending ending =
            info.ssi_signo == SIGQUIT ? ChildSet::Ending::kAtOnce : ChildSet::Ending::kOrderly;
        if (!first) {
          first = info;
          first_at = now;
          if (stopping) {
            // A fault stopped the run already; Ctrl-\ still skips the grace.
            end_children(ending);
          } else {
            begin_stop(now, ending);
          }
          continue;
        }
        if (!RepeatsFirst(*first, now - first_at, info)) end_children(ChildSet::Ending::kAtOnce);
        continue;
      }
      const auto now = MonotonicClock::now();
      if (stopping && end_state.next && now >= *end_state.next) end_children(ChildSet::Ending::kOrderly);
      if (summary_at && now >= *summary_at) {
        summary_at.reset();
        // The run has not unwound: something is stuck in a write. The
        // summary goes out from a thread that may block in turn, and the
        // bound still holds here. The process ends once the children's end
        // has, so the host lock goes only after them.
        if (ClaimSummary()) {
          try {
            std::thread([text = InterruptionSummary(board_->Snapshot()), &children = children_] {
              try {
                console::Err(text);
              } catch (...) {
                // The summary is lost; the end below still comes.
              }
              for (;;) {
                auto next = MonotonicClock::now() + kRetryInterval;
                try {
                  const ChildSet::EndState state = children.End();
                  if (state.ended) ::_exit(1);
                  if (state.next) next = *state.next;
                } catch (...) {
                  // Looked again at the next interval; the exit bound holds.
                }
                std::this_thread::sleep_until(next);
              }
            }).detach();
          } catch (...) {
            // No thread, or no memory for the summary.
            ::_exit(1);
          }
        }
      }
      if (exit_at && now >= *exit_at) {
        // Everything below the installer has had SIGKILL since the grace
        // time at the latest, and the watch has waited for it since; what
        // still runs now cannot be ended.
        try {
          (void)children_.End(ChildSet::Ending::kAtOnce);
        } catch (...) {
          // The end comes all the same.
        }
        ::_exit(1);
      }
    } catch (...) {
      // The watch's own fault (no memory for a sweep of /proc): the run's
      // stop, taken at the next turn, and the bounds as after a first signal.
      // Nothing is written from here. A fault that repeats is retried at the
      // interval, until the exit bound; the children's end goes on from the
      // step it reached.
      const auto now = MonotonicClock::now();
      if (!exit_at) exit_at = now + timing_.exit_bound;
      if (now >= *exit_at) ::_exit(1);
      children_.RequestStop();
      if (stopping) end_state.next = now;
      std::this_thread::sleep_for(kRetryInterval);
    }
  }
}

}  // namespace packager
