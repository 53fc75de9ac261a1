// The life of one child, from start to end: ChildSet::Run admits it, reserves
// its place in the run's table, spawns it with posix_spawn and an argument
// vector (never a shell), lists it, drains its output, waits for it and
// turns its end into an outcome.
//
// Standard input comes from a file (the null device by default), standard
// output is discarded or captured, standard error is captured whole. Every
// child runs in a session of its own, without the operator's terminal, may
// not start a graphical pass-phrase program, and starts with the ending
// signals and SIGPIPE at their default action and nothing blocked. Pipes are
// close-on-exec, so a child started by one worker never holds another
// worker's pipe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace packager {

struct ProcessOptions {
  std::string stdin_path = "/dev/null";
  bool capture_stdout = false;  // otherwise the null device
  bool capture_stderr = true;   // otherwise the null device
  // Called on the calling thread once the child has started, after any
  // wait for its place: where the time of the child's own work begins.
  std::function<void()> on_start = nullptr;
};

struct ProcessOutcome {
  // None when the program ran and exited with status 0; otherwise "exit
  // status N", "signal: <name>", or why it could not be started.
  Status failure;
  bool started = false;
  int exit_status = -1;  // -1 unless it exited normally
  std::string out;
  std::string err;
};

// The environment every child starts with: `environment` (the installer's
// own) without DISPLAY and SSH_ASKPASS, and SSH_ASKPASS_REQUIRE "never". A
// pass-phrase window on the operator's display, once per peer, would be a
// question as hidden as one on a terminal; ssh fails at once instead, in
// its own words.
std::vector<std::string> ChildEnvironmentOf(char* const* environment);

// A child of no run (tools, tests): a ChildSet of its own, unpaced, never
// stopped. Not while a run adopts orphans: its orphan pass would take this
// child for one. A run's children start through its ChildSet (child_set.h).
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace packager
