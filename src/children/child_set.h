// Every child of one run, in one object that the run owns and hands down,
// as ninja's Builder is handed its runner: the table of the children, the
// admission that paces their starts, the run's one stop, and the end of the
// children once it is requested. A child of the run starts through Run; the
// signal watch ends the run's children through End, and everything else
// reads the same stop through stop().
//
// Two runs in one process (tests) share no place or stop. Ending children
// is the process's, though, as the kernel keeps a process's children: End's
// sweeps reach every process below this one, and the set that adopted the
// orphans reaps every ended child of the process that it did not start.
// Only that set reaps any: a set that adopted none never takes another's
// child's exit status. So while a run adopts orphans or ends its children,
// no other set in the process starts children (RunProcess included).
//
// So it adopts no orphans when it is built: being the reaper of what the
// children leave behind is the process's (a prctl), and the installing run
// asks for it once, through AdoptOrphans, before its first child starts
// (startup/install_run.h). Without, an orphan goes to init, out of the
// stop's reach.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "children/child_admission.h"
#include "children/child_table.h"
#include "children/process.h"

namespace packager {

// A child: an ssh or rsync that the run starts through Run. A worker runs
// one child at a time and waits for its end.
class ChildSet {
 public:
  // From SIGTERM to SIGKILL for the children, in an orderly end.
  static constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(5);

  // No floor in `pacing`: children start unpaced.
  explicit ChildSet(ChildAdmission::Pacing pacing = {}, PidfdOpen pidfd_open = OpenPidfd,
                    std::chrono::milliseconds stop_grace = kStopGrace)
      : table_(stop_.get_token(), pidfd_open), admission_(std::move(pacing)), stop_grace_(stop_grace) {}
  ChildSet(const ChildSet&) = delete;
  ChildSet& operator=(const ChildSet&) = delete;

  // The stop: the run's one stop, requested by End, or by a fault through
  // RequestStop (the watch then ends the children as after a first
  // SIGTERM). Once requested, no child starts any more, a spawn in flight
  // gets the signal the end has reached as it is listed, and the run's
  // steps end; every wait for a place, a turn or any Bound ends at once.
  std::stop_token stop() const { return stop_.get_token(); }
  void RequestStop() { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }

  // How the children end: SIGTERM, and SIGKILL once the grace time is up;
  // or SIGKILL at once (Ctrl-\, a second signal, the process's last word).
  enum class Ending { kOrderly, kAtOnce };
  struct EndState {
    // Nothing runs below this process any more.
    bool ended = false;
    // When every process below this one had SIGKILL; none before.
    std::optional<MonotonicClock::time_point> killed_at;
    // Call End again by then, to see the end or to give SIGKILL (due at
    // its time even once nothing runs); none once both are done.
    std::optional<MonotonicClock::time_point> next;
  };
  // Ends the run's children, a step a call, so that the caller's thread
  // takes signals between the steps; from any thread. The first call
  // requests the stop, before any child is signalled (a worker whose child
  // the end kills sees an interruption, not a failure of its node), and
  // gives every process below this one SIGTERM, or SIGKILL with kAtOnce.
  // A call gives SIGKILL when the grace time since the first is up, and
  // every call with kAtOnce does; each reaps the adopted orphans that have
  // ended and says whether anything still runs.
  EndState End(Ending ending = Ending::kOrderly);

  // Runs argv[0] (looked up on PATH when it holds no slash) with `argv` as
  // a child of the run, once the admission gives it a place (process.h).
  // Once the stop is requested no child starts any more: a call waiting for
  // its place, or about to spawn, fails at once.
  ProcessOutcome Run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

  // Makes this process the reaper of whatever the children leave behind,
  // so that the stop's sweeps find it (ChildTable::AdoptOrphans).
  void AdoptOrphans() { table_.AdoptOrphans(); }

  // For tests that reach into the pieces.
  ChildTable& table() { return table_; }
  ChildAdmission& admission() { return admission_; }

 private:
  std::stop_source stop_;
  ChildTable table_;
  ChildAdmission admission_;
  const std::chrono::milliseconds stop_grace_;
  // The end's progress, under its own lock: the watch's thread and the
  // thread of its own summary may both drive it.
  std::mutex end_mutex_;
  std::optional<MonotonicClock::time_point> kill_due_;  // set by the first End
  std::optional<MonotonicClock::time_point> killed_at_;
};

}  // namespace packager
