#include "startup/install_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "base/console.h"
#include "install/process.h"

namespace packager {
namespace {

using Clock = NodeBoard::Clock;

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Milliseconds from now until `deadline`, rounded up so the watch never
// wakes before it is due; -1 (no time-out) without a deadline.
int TimeoutUntil(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

std::optional<Clock::time_point> Earliest(std::initializer_list<std::optional<Clock::time_point>> times) {
  std::optional<Clock::time_point> earliest;
  for (const auto& time : times) {
    if (time && (!earliest || *time < *earliest)) earliest = time;
  }
  return earliest;
}

}  // namespace

// What the stall reporter shares with the watch. The reporter runs
// detached and owns its share: one blocked in a write when an interrupted
// run ends is left to the process's end, and touches nothing that ends
// before. A quiet run's end waits for it to be done.
struct InstallWatch::Reports {
  std::mutex mutex;
  std::condition_variable_any wake;
  bool run_ended = false;
  bool done = false;
};

InstallWatch::InstallWatch(std::shared_ptr<NodeBoard> board, std::stop_source stop, Timing timing)
    : board_(std::move(board)), stop_(std::move(stop)), timing_(timing), reports_(std::make_shared<Reports>()) {
  const sigset_t ending = EndingSignals();
  // Blocked before any thread of the run exists, so every one inherits it.
  if (::pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) return;
  signal_fd_ = ::signalfd(-1, &ending, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ >= 0 && wake_fd_ >= 0) {
    try {
      signals_ = std::thread([this] { WatchSignals(); });
    } catch (const std::system_error&) {
      // No thread: the run goes on unwatched.
    }
  }
  if (!signals_.joinable()) {
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    return;
  }
  try {
    // Sleeps until a report could be due, the run ends, or it stops.
    std::thread([board = board_, reports = reports_, stop = stop_.get_token()] {
      std::unique_lock<std::mutex> lock(reports->mutex);
      while (!reports->run_ended && !stop.stop_requested()) {
        if (reports->wake.wait_until(lock, stop, board->NextCheck(), [&] { return reports->run_ended; })) break;
        lock.unlock();
        board->ReportIfStalled();
        lock.lock();
      }
      reports->done = true;
      reports->wake.notify_all();
    }).detach();
    reporting_ = true;
  } catch (const std::system_error&) {
    // No stall reports; the signals are still watched.
  }
}

InstallWatch::~InstallWatch() {
  if (signals_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    signals_.join();
    // After an interruption the signals stay blocked: the process is about
    // to exit with status 1, and a late signal must not change that.
    if (!stop_.stop_requested()) {
      const sigset_t ending = EndingSignals();
      ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    }
  }
  if (reporting_) {
    std::unique_lock<std::mutex> lock(reports_->mutex);
    reports_->run_ended = true;
    reports_->wake.notify_all();
    // After a stop the reporter may be stuck in a write that nobody reads;
    // the process ends without it. Otherwise no report follows the run.
    if (!stop_.stop_requested()) reports_->wake.wait(lock, [&] { return reports_->done; });
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void InstallWatch::WriteSummary() {
  if (ClaimSummary()) {
    console::Err(board_->Summary());
    return;
  }
  // The watch is writing it and then ends the process.
  for (;;) ::pause();
}

void InstallWatch::WatchSignals() {
  std::optional<signalfd_siginfo> first;
  Clock::time_point first_at;
  std::optional<Clock::time_point> kill_at, summary_at, exit_at;
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, TimeoutUntil(Earliest({kill_at, summary_at, exit_at})));
    if (ready < 0) continue;  // EINTR; nothing else can fail here
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      if (::read(signal_fd_, &info, sizeof info) != sizeof info) continue;
      const auto now = Clock::now();
      if (!first) {
        first = info;
        first_at = now;
        // Requested before any child is ended, so that a worker whose child
        // the stop ends sees an interruption, not a failure of its node.
        stop_.request_stop();
        SignalAllChildren(SIGTERM);
        kill_at = now + timing_.stop_grace;
        summary_at = now + timing_.stop_grace + timing_.summary_wait;
        exit_at = now + timing_.exit_bound;
        continue;
      }
      // timeout(1) sends its signal to the installer and then to the whole
      // process group, the installer again: that copy is no second signal.
      const bool copy = info.ssi_signo == first->ssi_signo && info.ssi_pid == first->ssi_pid && info.ssi_pid != 0 &&
                        now - first_at < std::chrono::seconds(1);
      if (copy) continue;
      // The operator does not want to wait for the orderly end.
      SignalAllChildren(SIGKILL);
      ::_exit(1);
    }
    const auto now = Clock::now();
    if (kill_at && now >= *kill_at) {
      SignalAllChildren(SIGKILL);
      kill_at.reset();
    }
    if (summary_at && now >= *summary_at) {
      summary_at.reset();
      // The run has not unwound: something is stuck in a write. The
      // summary goes out from a thread that may block in turn, and the
      // bound still holds here.
      if (ClaimSummary()) {
        try {
          std::thread([text = board_->Summary()] {
            console::Err(text);
            ::_exit(1);
          }).detach();
        } catch (const std::system_error&) {
          ::_exit(1);
        }
      }
    }
    if (exit_at && now >= *exit_at) {
      SignalAllChildren(SIGKILL);
      ::_exit(1);
    }
  }
}

}  // namespace packager
