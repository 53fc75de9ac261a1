// One installing run, built whole by one constructor in the one order that
// holds, and taken down in the reverse order by its members' declaration:
//
//   the host lock     taken before (a HostLock is proof of it), let go last
//   the run's context its children and their one stop, its turns on the
//                     link and its remote calls; orphans adopted before its
//                     first child starts
//   standard output   closed from the run's stop on (console::OutStop)
//   the board         on the run's stop; the screen, standard output's open
//                     line; the installer on all three
//   the watch         before any other thread of the run: every thread
//                     started later inherits its blocked ending signals
//   the stall reports the run's first thread of its own
//
// So, as it ends: the stall reports stop, the watch's thread ends (after a
// stop, once nothing runs below the installer any more), the children's
// table goes, and only then the host lock is free for the next run.
#pragma once

#include <chrono>
#include <memory>

#include "base/console.h"
#include "config/config.h"
#include "install/host_lock.h"
#include "install/installer.h"
#include "install/node_board.h"
#include "install/run_context.h"
#include "install/screen.h"
#include "startup/install_watch.h"
#include "startup/stall_reporter.h"

namespace packager {

class InstallRun {
 public:
  struct Settings {
    RunSettings run;
    // No remote call finished for this long: the board names who waits.
    MonotonicClock::duration stall_interval{};
    InstallWatch::Timing watch{};
  };

  // `lock` is this host's installation lock, which the run holds until
  // everything else of it has ended.
  InstallRun(HostLock lock, std::shared_ptr<const Config> config, const PlatformPaths& platform,
             const Settings& settings);
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;

  // Installs on this host and, unless `local_only`, on every online peer;
  // returns the exit status. A failure is said on standard error; after an
  // interruption, the board's summary is written there instead, whatever
  // error the cut-off step left. An exception out of the flow ends the run
  // as an interruption does (install/run_fault.h). Once per run.
  int Install(bool local_only);

  // The run's children, for tests that start some of their own.
  ChildSet& children() { return context_->children; }

 private:
  HostLock lock_;
  const std::shared_ptr<RunContext> context_;
  console::OutStop out_stop_;
  const std::shared_ptr<NodeBoard> board_;
  const std::shared_ptr<Screen> screen_;
  Installer installer_;
  InstallWatch watch_;
  StallReporter stall_reports_;
};

}  // namespace packager
