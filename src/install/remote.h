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
#include "base/scoped_override.h"
#include "config/carried_tool.h"
#include "children/process.h"

namespace packager {

// The runner the operations below start ssh and rsync with: RunProcess,
// unless a test put a recorder in its place.
using ProcessRunner = std::function<ProcessOutcome(const std::vector<std::string>&, const ProcessOptions&)>;
const ProcessRunner& CurrentProcessRunner();
ProcessRunner& MutableProcessRunner();
// Replaces the process runner for a scope; for tests.
class ScopedProcessRunner : public ScopedOverride<ProcessRunner> {
 public:
  explicit ScopedProcessRunner(ProcessRunner runner) : ScopedOverride(MutableProcessRunner(), std::move(runner)) {}
};

// Process-wide settings, fixed at start.
struct RemoteSettings {
  std::string rsync_path = "/usr/bin/rsync";
  std::string completion_line = std::string(carried_tool::kCompletionLine);
  std::string root_profile_path = "/root/.profile";
};
const RemoteSettings& CurrentRemoteSettings();
RemoteSettings& MutableRemoteSettings();
// Replaces the settings for a scope; for tests.
class ScopedRemoteSettings : public ScopedOverride<RemoteSettings> {
 public:
  explicit ScopedRemoteSettings(RemoteSettings settings)
      : ScopedOverride(MutableRemoteSettings(), std::move(settings)) {}
};

// Runs `command` on the node at `address`; the error is "<failure>: <error
// output as received>".
using RemoteCommandRunner = std::function<Status(const std::string& address, const std::string& command)>;
// The runner the plugin cleanup and the completion line use; ssh by default.
const RemoteCommandRunner& RunRemoteCmd();
RemoteCommandRunner& MutableRunRemoteCmd();
Status SshRemoteCmd(const std::string& address, const std::string& command);
// Replaces RunRemoteCmd for a scope; for tests.
class ScopedRemoteCommandRunner : public ScopedOverride<RemoteCommandRunner> {
 public:
  explicit ScopedRemoteCommandRunner(RemoteCommandRunner runner)
      : ScopedOverride(MutableRunRemoteCmd(), std::move(runner)) {}
};

// As RunRemoteCmd's default, with the error output trimmed.
Status ExecRemote(const std::string& address, const std::string& command);

// "/usr/bin/rpm --force" when the node has /usr/bin/rpm, else
// "/qo/bin/busybox/rpm" (also when the node cannot be asked).
std::string GetRpmCmd(const std::string& address);

// Copies `local_path` to the same path on the node. A directory is created
// there first and its contents land in it.
Status RsyncRemote(const std::string& address, const std::string& local_path);

// Adds the completion line to root's profile on the node, once.
Status AddCommandCompletion(const std::string& address);

// The ssh run: "ssh root@<address> <command>", error output captured.
struct SshRun {
  Status failure;
  std::string err;
};
SshRun RunSsh(const std::string& address, const std::string& command, bool capture_stderr = true);

}  // namespace packager
