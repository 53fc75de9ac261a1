// The stop of an installation and its timing, on a thread of its own that
// turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into an orderly end within a
// bound.
//
// The four signals are blocked in every thread of the run (threads started
// later inherit the mask; children get a clean one) and arrive on a
// signalfd. A signal that the installer was started with ignored (nohup's
// hang-up, a shell's background job's Ctrl-C) is left ignored: the kernel
// would queue a blocked signal for the signalfd even so, and the starter
// meant it to have no effect.
//
// The watch's thread writes nothing, and never waits on a lock that a
// writer holds, so a standard output that nobody reads any more (`| less`
// that stopped reading) cannot keep it from its work: the summary of a run
// that cannot unwind goes out from a detached thread that it starts.
//
// The sweeps read /proc and open a pidfd for each process, a few
// descriptors at a time. A run at its descriptor limit (many peers, each
// child's pipes) would find none, and end nothing: so the watch holds a few
// from its start and lets go of them just before its first sweep.
//
// The watch maps the signals onto the children's end (ChildSet::End),
// which does the ending. On the first signal the run's stop is requested:
// no child starts any more, standard output takes nothing more, steps that
// end count as interrupted, and every process below the installer gets
// SIGTERM, then SIGKILL after the grace time. The flow then unwinds, the
// entry point writes the board's summary on standard error, and the watch,
// as it ends, waits until nothing runs below the installer any more: what
// is still there when the grace time is up gets SIGKILL. So the host's
// installation lock, released after the watch, is free only once
// everything the run started has ended.
//
// Should the run not have unwound one second after the children's SIGKILL
// (a worker stuck in a write), the watch writes the summary itself and ends
// the process once nothing runs below it; and whatever still blocks, the
// process ends with status 1 when the exit bound has passed since the first
// signal.
//
// A stop that no signal brought (a thread of the run met an exception,
// install/run_fault.h) is taken as a first SIGTERM: the same SIGTERM, grace
// time, SIGKILL, summary and bounds. An exception on the watch's own thread
// requests the stop too, and the watch goes on.
//
// Ctrl-\ (SIGQUIT), and a second signal, skip the grace time: every child
// gets SIGKILL at once, and the run ends as above, summary and wait
// included, only sooner. Copies of the first signal are no second one: the
// one that timeout(1) sends to the process group right after its first,
// and any further hang-up (the kernel's, then the shell's to its jobs, when
// a terminal closes).
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "children/child_set.h"
#include "install/node_board.h"

namespace packager {

class InstallWatch {
 public:
  // The grace time from SIGTERM to SIGKILL is the children's
  // (ChildSet::kStopGrace).
  struct Timing {
    // From the children's SIGKILL to the watch's own summary, for a run
    // that has not unwound by then.
    std::chrono::milliseconds summary_wait = std::chrono::seconds(1);
    // From the first signal to the end of the process, at the latest.
    std::chrono::milliseconds exit_bound = std::chrono::seconds(10);
  };

  // Blocks the ending signals in the calling thread, before the run starts
  // any other: every thread of the run inherits the mask.
  // `children` are the run's: the watch requests their stop and ends them.
  InstallWatch(std::shared_ptr<NodeBoard> board, ChildSet& children, Timing timing);
  InstallWatch(std::shared_ptr<NodeBoard> board, ChildSet& children) : InstallWatch(board, children, Timing{}) {}
  // The run has unwound. After a stop, returns once nothing runs below the
  // installer any more.
  ~InstallWatch();
  InstallWatch(const InstallWatch&) = delete;
  InstallWatch& operator=(const InstallWatch&) = delete;

  // False when the watch could not be set up; the run then goes on
  // unwatched, with the signals' usual effect.
  bool watching() const { return signals_.joinable(); }

  // For the entry point once an interrupted run has unwound: writes the
  // board's summary on standard error and returns. When the watch is
  // writing the summary already, it never returns: it waits for the watch
  // to end the process.
  void WriteSummaryOrWaitForExit();

 private:
  void WatchSignals();
  void ReleaseReservedDescriptors();
  // True for the one writer of the summary.
  bool ClaimSummary() { return !summary_claimed_.exchange(true); }

  std::shared_ptr<NodeBoard> board_;
  ChildSet& children_;
  const Timing timing_;
  // The ending signals the watch takes: those not ignored at its start.
  const sigset_t watched_;
  // Held for the stop's sweeps.
  int reserved_fds_[4] = {-1, -1, -1, -1};
  int signal_fd_ = -1;
  int run_ended_fd_ = -1;
  // Written when the run's stop is requested, by whoever requests it.
  int stop_fd_ = -1;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
  std::atomic<bool> summary_claimed_{false};
  std::thread signals_;
};

}  // namespace packager
