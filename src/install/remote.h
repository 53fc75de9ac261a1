// Work on other nodes, and the package install on this host (addressed as
// 127.0.0.1): one command line run as root over ssh, or one local path
// copied to the same path on a node with rsync. Each call starts at most one
// child and returns after it has ended; failures come back as errors that
// carry the node's error output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/carried_tool.h"
#include "children/process.h"

namespace packager {

// What starts the ssh and rsync children of the calls below: the run's
// runner, which passes each child through the run's pacing, or a recorder
// in tests.
using ProcessRunner = std::function<ProcessOutcome(const std::vector<std::string>&, const ProcessOptions&)>;

// Where the calls find rsync and what the completion line is; fixed for a
// run.
struct RemoteSettings {
  std::string rsync_path = "/usr/bin/rsync";
  std::string completion_line = std::string(carried_tool::kCompletionLine);
  std::string root_profile_path = std::string(carried_tool::kRootProfile);
};

// The remote calls of one run, handed down to every step that makes one.
class Remote {
 public:
  // Without a runner, children of no run (RunProcess).
  explicit Remote(ProcessRunner runner = {}, RemoteSettings settings = {});

  // Runs `command` on the node over ssh. The two differ only in the error
  // output a failure carries: Run keeps it as received, line ends and all;
  // Exec trims the spaces and line ends around it. A new call takes Exec,
  // whose output reads as one line in its message; Run stays for the
  // plugin cleanup and the completion line, whose messages have always
  // shown it as received.
  Status Run(const std::string& address, const std::string& command) const;
  Status Exec(const std::string& address, const std::string& command) const;

  // The first line of the file at `path` on the node, as the node's shell
  // reads it (its line feed included); empty when the file is missing or
  // cannot be read. An error only when the node could not be asked.
  Result<std::string> FirstLine(const std::string& address, const std::string& path) const;

  // The command that installs a package on the node, without the package:
  // "/usr/bin/rpm --force -U" when the node has /usr/bin/rpm, else
  // "/qo/bin/busybox/rpm -i" (also when the node cannot be asked).
  std::string RpmCommand(const std::string& address) const;

  // Copies `local_path` to the same path on the node. A directory is
  // created there first and its contents land in it. `on_start` is called
  // once rsync has started, after any wait for its place.
  Status Rsync(const std::string& address, const std::string& local_path,
               std::function<void()> on_start = {}) const;

  // Adds the completion line to root's profile on the node, once.
  Status AddCompletion(const std::string& address) const;

  // "ssh root@<address> <command>"; its error output kept with `capture_stderr`.
  ProcessOutcome Ssh(const std::string& address, const std::string& command, bool capture_stderr = true) const;

 private:
  ProcessRunner runner_;
  RemoteSettings settings_;
};

}  // namespace packager
