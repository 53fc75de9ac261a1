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
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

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

// Ending the run's children when the installation is interrupted. From the
// first call on, no child starts any more (RunProcess fails at once), and
// every process below this one, children and what they started in turn
// (rsync's ssh), gets `signal`. A later call sends `signal` again, to
// whatever is still there.
void StopAllChildren(int signal);
bool ChildrenStopped();
// Lets children start again; for tests.
void AllowChildren();

// Every process below `root`: its children, their children and so on, as
// /proc shows them now.
std::vector<pid_t> DescendantProcesses(pid_t root);

// True when `path` is an executable regular file for this process.
bool IsExecutableFile(const std::string& path);

}  // namespace packager
