// Starting a program and waiting for it: posix_spawn with an argument
// vector (never a shell), standard input from a file (the null device by
// default), standard output discarded or captured, standard error captured
// whole. Every child runs in a session of its own, without the operator's
// terminal, and may not start a graphical pass-phrase program: nothing it
// would ask can wait unseen. Pipes are close-on-exec, so when many worker threads start children
// at once no child inherits another worker's pipe, and every read ends when
// its own child ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/scoped_override.h"

namespace packager {

struct ProcessOptions {
  std::string stdin_path = "/dev/null";
  bool capture_stdout = false;  // otherwise the null device
  bool capture_stderr = true;   // otherwise the null device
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

// Runs argv[0] (looked up on PATH when it holds no slash) with `argv`.
// Once `stop` is requested no child starts any more: a call waiting for its
// turn, or about to start its child, fails at once.
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                          std::stop_token stop = {});

// The runner the remote operations start their programs with: RunProcess,
// unless a test put a recorder in its place.
using ProcessRunner = std::function<ProcessOutcome(const std::vector<std::string>&, const ProcessOptions&)>;
const ProcessRunner& CurrentProcessRunner();
ProcessRunner& MutableProcessRunner();

// Replaces the process runner for a scope; for tests.
class ScopedProcessRunner : public ScopedOverride<ProcessRunner> {
 public:
  explicit ScopedProcessRunner(ProcessRunner runner)
      : ScopedOverride(MutableProcessRunner(), std::move(runner)) {}
};

// Ending the run's children when the installation is interrupted: every
// process below this one gets `signal`, the children that RunProcess
// started through their pidfds (a process id that was reused is never
// hit), and what they started in turn (rsync's ssh) as /proc shows it. A
// child that RunProcess starts while this runs, after a stop was requested,
// ends itself.
void SignalAllChildren(int signal);

// Makes this process the reaper of whatever its children leave behind:
// an ssh or rsync that dies before its own children stays below the
// installer, where SignalAllChildren finds them.
void AdoptOrphans();

// Reaps every adopted orphan that has ended; RunProcess does so now and
// then by itself. Never a child that RunProcess waits for; a pass that
// meets a spawn in flight is skipped.
void ReapAdoptedOrphans();

// Every process below `root`: its children, their children and so on, as
// /proc shows them now.
std::vector<pid_t> DescendantProcesses(pid_t root);

// True when `path` is an executable regular file for this process.
bool IsExecutableFile(const std::string& path);

}  // namespace packager
