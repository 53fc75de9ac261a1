// Every child of one run, in one object that the run owns and hands down,
// as ninja's Builder is handed its runner: the table of the children, the
// admission that paces their starts, and the run's one stop. A child of the
// run starts through Run; the signal watch stops the run through
// RequestStop, and everything else reads the same stop through stop().
// Nothing of it is the process's: two runs in one process (tests) share no
// child, place or stop.
//
// So it adopts no orphans when it is built: being the reaper of what the
// children leave behind is the process's (a prctl), and the installing run
// asks for it once, through AdoptOrphans, before its first child starts
// (startup/install_run.h). Without, an orphan goes to init, out of the
// stop's reach.
#pragma once

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "children/child_admission.h"
#include "children/child_table.h"
#include "children/process.h"

namespace packager {

// A child: an ssh or rsync that the run starts through Run. A worker runs
// one child at a time and waits for its end.
class ChildSet {
 public:
  // No floor in `pacing`: children start unpaced.
  explicit ChildSet(ChildAdmission::Pacing pacing = {}, PidfdOpen pidfd_open = OpenPidfd)
      : table_(stop_.get_token(), pidfd_open), admission_(std::move(pacing)) {}
  ChildSet(const ChildSet&) = delete;
  ChildSet& operator=(const ChildSet&) = delete;

  // The stop: the run's one stop, requested by the signal watch. Once
  // requested, no child starts any more, a spawn in flight gets SIGTERM as
  // it is listed (SIGKILL with `kill_at_once`), and the run's steps end;
  // every wait for a place, a turn or any Bound ends at once.
  std::stop_token stop() const { return stop_.get_token(); }
  void RequestStop(bool kill_at_once = false) {
    if (kill_at_once) table_.KillFromNowOn();
    stop_.request_stop();
  }
  bool stop_requested() const { return stop_.stop_requested(); }

  // Runs argv[0] (looked up on PATH when it holds no slash) with `argv` as
  // a child of the run, once the admission gives it a place (process.h).
  // Once the stop is requested no child starts any more: a call waiting for
  // its place, or about to spawn, fails at once.
  ProcessOutcome Run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

  // Makes this process the reaper of whatever the children leave behind,
  // so that the stop's sweeps find it (ChildTable::AdoptOrphans).
  void AdoptOrphans() { table_.AdoptOrphans(); }

  ChildTable& table() { return table_; }
  ChildAdmission& admission() { return admission_; }

 private:
  std::stop_source stop_;
  ChildTable table_;
  ChildAdmission admission_;
};

}  // namespace packager
