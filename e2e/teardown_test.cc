// The project's scripts that bring up simulated clusters end everything they
// started when a signal ends them in their busiest phase: no node process,
// no process of a node's namespace, no run of the installer and no work
// folder is left. Each script runs with TMPDIR pointing at a scratch folder
// of the test's, so what it leaves there is seen.
#include <dirent.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <tuple>

#include "base/file.h"
#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

std::string SourceDir() { return PACKAGER_SOURCE_DIR; }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(listing)) {
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    }
    ::closedir(listing);
  }
  return names;
}

// A script in `dir` that runs `body` under the guard, its work folder named
// after `name`.
std::string GuardedScript(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string script = dir / "body.sh";
  testing::WriteFile(script, "#!/usr/bin/env bash\nset -euo pipefail\nsource " + SourceDir() + "/tools/guard.sh\n" +
                                 "guard_work_dir " + name + " \"$@\"\n" + body);
  return script;
}

class Teardown : public ::testing::Test {
 protected:
  std::vector<std::string> Env() const { return {"TMPDIR=" + scratch_.path()}; }

  // The simulated cluster the script made under the scratch folder (the
  // folder holding "block"), or "".
  std::string ClusterDir() const {
    for (const auto& work : Entries(scratch_.path())) {
      const std::string top = scratch_ / work;
      if (ReadWholeFile(top + "/block").ok()) return top;
      for (const auto& sub : Entries(top)) {
        if (ReadWholeFile(top + "/" + sub + "/block").ok()) return top + "/" + sub;
      }
    }
    return "";
  }
  // The pids of the cluster's nodes so far, and its address block.
  void Snapshot(const std::string& cluster) {
    for (const auto& node : Entries(cluster + "/nodes")) {
      auto pid = ReadWholeFile(cluster + "/nodes/" + node + "/pid");
      // A file caught while simcluster writes it reads empty.
      if (pid.ok() && !Trimmed(pid.value()).empty()) pids_.insert(std::stoi(pid.value()));
    }
    auto block = ReadWholeFile(cluster + "/block");
    if (block.ok()) block_ = Trimmed(block.value());
  }
  // A process on a node of the test's runs `comm`.
  bool NodeRuns(const std::string& comm) {
    Snapshot(ClusterDir());
    return !Leftovers({comm}).empty();
  }
  // Running processes of the test's, "pid comm": on a node of its clusters
  // (named `comms`, or any), or whose command line mentions the scratch
  // folder (a node's keeper or start-up, a cluster's bring-up). Known by
  // the scratch folder alone: what runs on a node has its root there (sshd
  // and what it starts are chrooted into the node's root, under the
  // cluster's folder), and what a node runs outside it names its folder. A
  // node's mount namespace would not do: once emptied, its number is given
  // to the next namespace made, another cluster's node, whose processes
  // counted as this test's leftovers under load.
  std::vector<std::string> Leftovers(const std::set<std::string>& comms = {}) const {
    std::vector<std::string> found;
    for (const auto& entry : Entries("/proc")) {
      if (entry[0] < '1' || entry[0] > '9') continue;
      const pid_t pid = std::stoi(entry);
      if (!ProcessRunning(pid) || pid == ::getpid()) continue;
      char link[PATH_MAX];
      ssize_t length = ::readlink(("/proc/" + entry + "/root").c_str(), link, sizeof link - 1);
      const std::string root = length > 0 ? std::string(link, static_cast<size_t>(length)) : "";
      auto comm = ReadWholeFile("/proc/" + entry + "/comm");
      const std::string name = comm.ok() ? Trimmed(comm.value()) : "";
      auto cmdline = ReadWholeFile("/proc/" + entry + "/cmdline");
      const bool mentions = cmdline.ok() && cmdline.value().find(scratch_.path()) != std::string::npos;
      const bool on_node = root.find(scratch_.path()) != std::string::npos;
      if (comms.empty() ? on_node || mentions : on_node && comms.count(name)) found.push_back(entry + " " + name);
    }
    return found;
  }
  // Ends `run` with `signal` and checks that it ended everything it
  // started, with 128 plus the signal's number. With `flood`, the signal
  // comes again and again until the script has ended: a second Ctrl-C, or
  // timeout(1)'s TERM to make and to its group that make passes on, at
  // whatever moment they land.
  void EndAndCheck(WatchedRun& run, int signal = SIGTERM, bool flood = false) {
    ASSERT_FALSE(pids_.empty()) << "no node was up yet";
    run.Signal(signal);
    if (flood) Flood(run.pid(), signal);
    auto outcome = run.Wait(120);
    EXPECT_EQ(outcome.exit_status, 128 + signal) << outcome.out << outcome.err;
    const std::vector<std::string> left = Leftovers();
    EXPECT_EQ(left, std::vector<std::string>{});
    // Said once above, and ended here: a node left listening would hold
    // its addresses, and its processes would be counted again, in the
    // tests after this one.
    for (const auto& process : left) ::kill(std::stoi(process), SIGKILL);
    EXPECT_EQ(Entries(scratch_.path()), std::vector<std::string>{}) << "the work folder is left";
    if (!block_.empty()) {
      auto owner = ReadWholeFile("/run/simcluster-blocks/" + block_ + "/owner");
      EXPECT_TRUE(!owner.ok() || owner.value().find(scratch_.path()) == std::string::npos) << "address block still held";
    }
  }
  // Sends `signal` to `pid` again and again until `pid` has ended, for 30
  // seconds at the most: SIGTERM and SIGHUP as fast as it can, SIGINT every
  // 10 ms, faster than any hand presses Ctrl-C. (Thousands of SIGINT a
  // second can wedge bash itself while it waits for a child: in one run on
  // a busy machine, a guard flooded so kept re-sending SIGINT to itself.)
  static void Flood(pid_t pid, int signal) {
    const time_t give_up = ::time(nullptr) + 30;
    while (ProcessRunning(pid) && ::time(nullptr) < give_up) {
      ::kill(pid, signal);
      if (signal == SIGINT) ::usleep(10 * 1000);
    }
  }
  // Reads the run's output while waiting, a bounded time, for `done`.
  static bool WaitFor(WatchedRun& run, const std::function<bool()>& done, int seconds) {
    return run.WaitUntil([&](const std::string&) { return done(); }, seconds);
  }
  testing::TempDir scratch_;
  std::set<pid_t> pids_;
  std::string block_;
};

// A script whose body ends on its own but leaves a process of its group
// running: the guard ends that process too, and removes the work folder.
TEST_F(Teardown, GuardEndsWhatABodyThatEndedLeftRunning) {
  testing::TempDir scripts;
  const std::string left = scripts / "left.pid";
  const std::string script = GuardedScript(scripts, "leftover", "sleep 1000 &\necho $! > " + left + "\n");
  WatchedRun run({"bash", script}, Env());
  auto outcome = run.Wait(60);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  auto pid = ReadWholeFile(left);
  ASSERT_TRUE(pid.ok());
  const pid_t sleeper = std::stoi(pid.value());
  EXPECT_FALSE(ProcessRunning(sleeper)) << "the body's sleep outlived the guard";
  if (ProcessRunning(sleeper)) ::kill(sleeper, SIGKILL);
  EXPECT_EQ(Entries(scratch_.path()), std::vector<std::string>{}) << "the work folder is left";
}

// A guarded script ended by a flood of its signal: the guard still ends the
// body and removes the work folder, with 128 plus the signal's number. A
// signal that lands while the guard expands a command substitution, or
// while it waits for a command of its own, must not end or wedge it.
class GuardFlooded : public Teardown, public ::testing::WithParamInterface<int> {};

TEST_P(GuardFlooded, EndsTheBodyAndRemovesTheWorkFolder) {
  testing::TempDir scripts;
  const std::string ready = scripts / "ready";
  const std::string script = GuardedScript(scripts, "flooded", "echo $$ > " + ready + "\nexec sleep 1000\n");
  // Each flooded run lost the race to the old guard about three times in four.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ::unlink(ready.c_str());
    WatchedRun run({"bash", script}, Env());
    ASSERT_TRUE(WaitFor(run, [&] { return ReadWholeFile(ready).ok() && !ReadWholeFile(ready).value().empty(); }, 30));
    const pid_t body = std::stoi(ReadWholeFile(ready).value());
    Flood(run.pid(), GetParam());
    auto outcome = run.Wait(60);
    EXPECT_EQ(outcome.exit_status, 128 + GetParam())
        << outcome.out << outcome.err << (outcome.failure ? outcome.failure->message() : "");
    EXPECT_FALSE(ProcessRunning(body)) << "the body outlived the guard";
    if (ProcessRunning(body)) ::kill(body, SIGKILL);
    EXPECT_EQ(Entries(scratch_.path()), std::vector<std::string>{}) << "the work folder is left";
    for (const auto& left : Entries(scratch_.path())) (void)std::system(("rm -rf " + scratch_ / left).c_str());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, GuardFlooded, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

TEST_F(Teardown, SimclusterUpEndedWhileNodesStart) {
  const std::string dir = scratch_ / "cluster";
  std::vector<std::string> argv = {SimclusterTool(), "up", dir};
  for (int i = 1; i <= 12; ++i) argv.push_back("node" + std::to_string(i));
  WatchedRun run(argv, Env());
  ASSERT_TRUE(WaitFor(run, [&] { return ReadWholeFile(dir + "/nodes/node3/ready").ok(); }, 60)) << run.err();
  Snapshot(dir);
  EndAndCheck(run);
}

// A cluster brought up for a process (as a test run brings up its own) goes
// down once that process has ended, however it ended: a run killed before
// its own tear-down leaves no node, no keeper and no address block.
TEST_F(Teardown, ClusterHeldForARunGoesDownWhenTheRunIsKilled) {
  WatchedRun holder({"sleep", "600"});
  const std::string dir = scratch_ / "cluster";
  ProcessOutcome up = RunProcess({SimclusterTool(), "up", dir, "--while", std::to_string(holder.pid()), "node1", "node2"}, {});
  ASSERT_FALSE(up.failure) << up.err;
  Snapshot(dir);
  ASSERT_EQ(pids_.size(), 2u);
  holder.Signal(SIGKILL);
  (void)holder.Wait(10);
  // The keeper looks twice a second; the tear-down takes a few seconds.
  bool gone = false;
  for (int tenths = 0; tenths < 600 && !gone; ++tenths) {
    gone = Leftovers().empty() && !ReadWholeFile(dir + "/block").ok();
    if (!gone) ::usleep(100 * 1000);
  }
  EXPECT_TRUE(gone) << ::testing::PrintToString(Leftovers());
  if (!gone) (void)RunProcess({SimclusterTool(), "down", dir}, {});
  auto owner = ReadWholeFile("/run/simcluster-blocks/" + block_ + "/owner");
  EXPECT_TRUE(!owner.ok() || owner.value().find(scratch_.path()) == std::string::npos) << "address block still held";
}

TEST_F(Teardown, DemoEndedWhileTheInstallerRuns) {
  WatchedRun run({SourceDir() + "/tools/demo.sh", BinaryDir()}, Env());
  ASSERT_TRUE(WaitFor(run, [&] { return NodeRuns("packager"); }, 120)) << run.out() << run.err();
  std::string session;
  for (const auto& work : Entries(scratch_.path())) {
    auto name = ReadWholeFile(scratch_ / work + "/tmux-session");
    if (name.ok()) session = Trimmed(name.value());
  }
  EndAndCheck(run);
  if (!session.empty()) {
    EXPECT_NE(std::system(("tmux has-session -t " + session + " 2>/dev/null").c_str()), 0) << session;
  }
}

TEST_F(Teardown, FanoutScaleEndedDuringTheFanOut) {
  WatchedRun run({SourceDir() + "/bench/fanout_scale.sh", BinaryDir(), "2000"}, Env());
  ASSERT_TRUE(WaitFor(run, [&] { return NodeRuns("packager"); }, 120)) << run.out() << run.err();
  EndAndCheck(run);
}

TEST_F(Teardown, BenchEndedDuringTheLargestStubFanOut) {
  std::vector<std::string> env = Env();
  env.push_back("FANOUT_SIZES=2048");
  WatchedRun run({SourceDir() + "/bench/run.sh", BinaryDir(), "fanout"}, env);
  ASSERT_TRUE(WaitFor(
      run, [&] { return run.err().find("fan-out to 2048 peers") != std::string::npos && NodeRuns("packager"); }, 180))
      << run.err();
  EndAndCheck(run);
}

// make bench ended in each of its phases by each signal, flooded: the
// phase's own processes (nodes, stub fan-outs, the installer on real peers)
// end with it. A phase runs alone, the fan-out at one size at a time.
struct BenchPhase {
  const char* name;
  const char* part;
  const char* fanout_sizes;  // FANOUT_SIZES, or nullptr
  const char* started;       // what the bench says as the phase starts
  const char* runs;          // a program of the phase running on a node
};

class BenchSignalled : public Teardown, public ::testing::WithParamInterface<std::tuple<BenchPhase, int>> {};

TEST_P(BenchSignalled, InAnyPhaseLeavesNothing) {
  // Not a structured binding: Clang 14 cannot capture one in a lambda.
  const BenchPhase& phase = std::get<0>(GetParam());
  const int signal = std::get<1>(GetParam());
  std::vector<std::string> env = Env();
  if (phase.fanout_sizes) env.push_back(std::string("FANOUT_SIZES=") + phase.fanout_sizes);
  WatchedRun run({SourceDir() + "/bench/run.sh", BinaryDir(), phase.part}, env);
  ASSERT_TRUE(WaitFor(
      run, [&] { return run.err().find(phase.started) != std::string::npos && NodeRuns(phase.runs); }, 180))
      << run.err();
  EndAndCheck(run, signal, true);
}

const BenchPhase kBenchPhases[] = {
    {"StartUp", "startup", nullptr, "start-up: --help", "alternate_exec"},
    {"FanOut1", "fanout", "1", "fan-out to 1 peers", "sh"},
    {"FanOut64", "fanout", "64", "fan-out to 64 peers", "packager"},
    {"FanOut512", "fanout", "512", "fan-out to 512 peers", "packager"},
    {"FanOut2048", "fanout", "2048", "fan-out to 2048 peers", "packager"},
    {"RealPeers", "real", nullptr, "full installation with real peers", "packager"},
};

INSTANTIATE_TEST_SUITE_P(Phases, BenchSignalled,
                         ::testing::Combine(::testing::ValuesIn(kBenchPhases),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  ::sigabbrev_np(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace packager::e2e
