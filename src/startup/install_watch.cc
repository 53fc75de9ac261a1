#include "startup/install_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <system_error>

#include "base/console.h"
#include "install/process.h"

namespace packager {
namespace {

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
int TimeoutUntil(std::optional<NodeBoard::Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - NodeBoard::Clock::now()).count();
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

}  // namespace

InstallWatch::InstallWatch(NodeBoard& board, std::chrono::milliseconds stop_grace)
    : board_(board), stop_grace_(stop_grace) {
  const sigset_t ending = EndingSignals();
  // Blocked before any thread of the run exists, so every one inherits it.
  if (::pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) return;
  signal_fd_ = ::signalfd(-1, &ending, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ >= 0 && wake_fd_ >= 0) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread: the run goes on unwatched.
    }
  }
  if (!thread_.joinable()) {
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  }
}

InstallWatch::~InstallWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    thread_.join();
    // After an interruption the signals stay blocked: the process is about
    // to exit with status 1, and a late signal must not change that.
    if (!board_.interrupted()) {
      const sigset_t ending = EndingSignals();
      ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    }
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void InstallWatch::Run() {
  std::optional<NodeBoard::Clock::time_point> kill_at;
  std::optional<signalfd_siginfo> first;
  NodeBoard::Clock::time_point first_at;
  for (;;) {
    std::optional<NodeBoard::Clock::time_point> deadline;
    if (kill_at) {
      deadline = kill_at;
    } else if (!first) {
      deadline = board_.NextCheck();
    }
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, TimeoutUntil(deadline));
    if (ready < 0) continue;  // EINTR; nothing else can fail here
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      if (::read(signal_fd_, &info, sizeof info) != sizeof info) continue;
      const auto now = NodeBoard::Clock::now();
      if (!first) {
        first = info;
        first_at = now;
        // Marked before any child is ended, so that a worker whose child
        // the stop ends sees an interruption, not a failure of its node.
        board_.Interrupt();
        console::CloseOut();
        StopAllChildren(SIGTERM);
        kill_at = now + stop_grace_;
        continue;
      }
      // timeout(1) sends its signal to the installer and then to the whole
      // process group, the installer again: that copy is no second signal.
      const bool copy = info.ssi_signo == first->ssi_signo && info.ssi_pid == first->ssi_pid &&
                        info.ssi_pid != 0 && now - first_at < std::chrono::seconds(1);
      if (copy) continue;
      // The operator does not want to wait for the orderly end.
      StopAllChildren(SIGKILL);
      ::_exit(1);
    }
    if (kill_at) {
      if (NodeBoard::Clock::now() >= *kill_at) {
        StopAllChildren(SIGKILL);
        kill_at.reset();
      }
      continue;
    }
    board_.ReportIfStalled();
  }
}

}  // namespace packager
