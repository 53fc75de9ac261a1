// The end-to-end tests' handle on a simulated cluster (cluster/simcluster):
// bring nodes up and down, run commands on a node, lay and read its files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "children/process.h"

namespace packager::e2e {

// Paths the build hands to the end-to-end tests.
std::string SimclusterTool();   // cluster/simcluster
std::string PackagerPath();     // the installer built with the project's payload
// The aarch64 installer cross-built beside this build, run here under
// emulation; empty when this build has none.
std::string Aarch64PackagerPath();
std::string SharedClusterDir(); // the shared cluster ctest gave this test
std::string BinaryDir();        // the build folder

// What an installer prints when its own files are not whole, or a start-up
// guard refuses it.
inline const std::string kInstallerError = "\n安装器异常，请联系原厂技术支持下载最新版本！\n";

// `text` without the newlines and spaces that end it.
std::string Trimmed(std::string text);

class SimCluster {
 public:
  explicit SimCluster(std::string dir) : dir_(std::move(dir)) {}
  // A cluster this handle brought up is taken down with it, also when a
  // test fails half-way.
  ~SimCluster();
  SimCluster(const SimCluster&) = delete;
  SimCluster& operator=(const SimCluster&) = delete;

  const std::string& dir() const { return dir_; }
  // With `link_rate` (tc's units: "8mbit"), the whole cluster sits behind
  // one link of that rate.
  Status Up(const std::vector<std::string>& nodes, const std::string& link_rate = "");
  Status Down();
  Status Reset(const std::vector<std::string>& nodes);

  // Runs argv on `node` with `input` as standard input; captures both streams.
  ProcessOutcome Run(const std::string& node, const std::vector<std::string>& argv,
                     const std::string& input = "") const;
  // Runs a shell command line on `node`.
  ProcessOutcome Shell(const std::string& node, const std::string& command,
                       const std::string& input = "") const;
  std::string Ip(const std::string& node) const;
  // A member file that lists these nodes, all online, with their addresses.
  std::string MemberFileOf(const std::vector<std::string>& nodes) const;
  // Copies a file of this machine onto `node`, keeping its mode.
  Status Put(const std::string& node, const std::string& source, const std::string& target) const;
  Status Write(const std::string& node, const std::string& path, const std::string& content) const;
  // A node's file, or nullopt when it cannot be read.
  std::optional<std::string> Read(const std::string& node, const std::string& path) const;
  // Whether the sample tool is installed on `node`: in its rpm database, or,
  // where the package manager is busybox's rpm applet, which keeps none,
  // every file of the copied package in place byte for byte and the tool
  // running.
  bool ToolInstalled(const std::string& node) const;

 private:
  ProcessOutcome Tool(const std::vector<std::string>& args, const std::string& input = "") const;
  std::string dir_;
  bool owned_ = false;
};

// A program running while the test reads its output as it comes and sends
// it signals. On a node, the program replaces simcluster's own process (it
// execs through nsenter and env), so pid() is the program's. A run still
// going when the handle ends is killed.
class WatchedRun {
 public:
  // On this machine, with `extra_env` ("NAME=value") added to the test's
  // environment.
  explicit WatchedRun(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  // On `node` of `cluster`. With `in_terminal`, as an operator runs it
  // from a shell: it leads a session whose controlling terminal is a
  // pseudo-terminal, and standard input, output and error are that
  // terminal (both streams then arrive in out()).
  WatchedRun(const SimCluster& cluster, const std::string& node, const std::vector<std::string>& argv,
             bool in_terminal = false);
  ~WatchedRun();
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  pid_t pid() const { return pid_; }
  // Reads until standard output holds `text` after `from`, or the program
  // ends, or `seconds` pass. The offset just past `text`, or nullopt.
  std::optional<size_t> WaitForOut(const std::string& text, int seconds, size_t from = 0);
  // Reads until `done` holds for standard output so far, or the program
  // ends, or `seconds` pass; whether it holds.
  bool WaitUntil(const std::function<bool(const std::string& out)>& done, int seconds);
  // Fills the pipe of the program's standard output to the brim and reads
  // it no more, as a `| less` that stopped reading; then waits up to
  // `seconds` until one of the program's threads is blocked writing to it.
  // Whether one is.
  bool BlockOut(int seconds);
  // To the program alone, as kill(1) sends it; to its whole process group
  // (it runs in one of its own), as Ctrl-C and a hang-up do; or to the
  // program and then to the group, as timeout(1) does.
  enum class To { kProgram, kGroup, kProgramThenGroup };
  void Signal(int signal, To to = To::kProgram) const;
  // Waits up to `seconds` for the end (then kills); exit status -1 unless
  // it exited.
  ProcessOutcome Wait(int seconds);
  const std::string& out() const { return outcome_.out; }
  const std::string& err() const { return outcome_.err; }

 private:
  // Starts `args` in a process group of its own, its output on pipes, or
  // in a session of its own on a new terminal.
  bool Start(std::vector<std::string> args, std::vector<std::string> env, bool in_terminal);
  // Reads what is there, waiting at most `milliseconds`; false at the end.
  bool ReadSome(int milliseconds);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool ended_ = false;
  bool out_blocked_ = false;
  ProcessOutcome outcome_;
};

// Processes of `node` (in its mount namespace) whose command is one of
// `names`, as /proc shows them now.
std::vector<pid_t> NodeProcessesNamed(const SimCluster& cluster, const std::string& node,
                                      const std::vector<std::string>& names);
// False once `pid` has ended (a zombie counts as ended).
bool ProcessRunning(pid_t pid);

}  // namespace packager::e2e
