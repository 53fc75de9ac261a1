// Peers that stop answering and operators who stop waiting, on the
// simulated cluster: the installer names the nodes it waits for, with their
// step, and on SIGINT, SIGTERM, SIGHUP or SIGQUIT it ends every child it
// started and says where each node stopped. These runs use an installer
// built to report after two seconds of silence; every wait below is bounded.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "base/file.h"
#include "base/test_support.h"
#include "e2e/sim_cluster.h"
#include "children/process_snapshot.h"

namespace packager::e2e {
namespace {

// The pids of every process below `root`, as /proc shows them now.
std::vector<pid_t> DescendantProcesses(pid_t root) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(root)) pids.push_back(entry.pid);
  return pids;
}

std::string QuickStallInstaller() { return BinaryDir() + "/packager_quick_stall"; }
// The same with a pacing floor of one young child a processor.
std::string FloorOfOneInstaller() { return BinaryDir() + "/packager_floor_of_one"; }

// On a node: rpm's package install (`rpm --force -U`) waits forever (a lock
// that is never released); every other use of rpm works.
const char* kHangingRpmInstall =
    "cp /usr/bin/rpm /usr/bin/rpm.real && "
    "printf '#!/bin/sh\\ncase \" $* \" in *\" -U \"*) exec sleep 1000 ;; esac\\nexec /usr/bin/rpm.real \"$@\"\\n' "
    "> /usr/bin/rpm";
// On a node: rpm's package install starts three seconds late, so a signal
// sent meanwhile comes while the distribution runs.
const char* kSlowRpmInstall =
    "cp /usr/bin/rpm /usr/bin/rpm.real && "
    "printf '#!/bin/sh\\ncase \" $* \" in *\" -U \"*) sleep 3 ;; esac\\nexec /usr/bin/rpm.real \"$@\"\\n' "
    "> /usr/bin/rpm";
// On a node: the first package install holds rpm's transaction lock for a minute
// before it installs, as a long transaction would (/run/locked once
// it holds it); every later one is the real rpm.
const char* kLongRpmTransaction =
    "cp /usr/bin/rpm /usr/bin/rpm.real && cat > /usr/bin/rpm <<'EOF'\n"
    "#!/bin/sh\n"
    "case \" $* \" in *\" -U \"*) ;; *) exec /usr/bin/rpm.real \"$@\" ;; esac\n"
    "if mkdir /run/first-rpm 2>/dev/null; then\n"
    "  python3 -c 'import fcntl, os, sys, time\n"
    "os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
    "lock = open(sys.argv[1], \"a\"); fcntl.lockf(lock, fcntl.LOCK_EX); open(\"/run/locked\", \"w\"); time.sleep(60)'"
    " \"$(/usr/bin/rpm.real --eval '%{_rpmlock_path}')\"\n"
    "fi\n"
    "exec /usr/bin/rpm.real \"$@\"\n"
    "EOF\n"
    "chmod 0755 /usr/bin/rpm";
// On a node: root's profile is a pipe nobody writes, like a file on a hung
// mount, so the completion line's grep never returns.
const char* kHangingProfile = "rm -f /root/.profile && mkfifo /root/.profile";

class Stall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1", "node2", "node4"}));
    ASSERT_OK(cluster_.Write("node1", "/cfs/.members", cluster_.MemberFileOf({"node1", "node2", "node4"})));
    ip2_ = cluster_.Ip("node2");
    ip4_ = cluster_.Ip("node4");
  }
  void TearDown() override {
    // A stopped sshd would hold the next test's reset.
    if (stopped_sshd_ > 0) ::kill(stopped_sshd_, SIGCONT);
  }
  void Language(const std::string& lang) {
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", lang + "\n"));
  }
  // The node's sshd keeps accepting connections (the kernel completes
  // them) and never answers.
  void SilenceSshd(const std::string& node) {
    stopped_sshd_ = std::stoi(testing::ReadFile(cluster_.dir() + "/nodes/" + node + "/pid"));
    ASSERT_EQ(::kill(stopped_sshd_, SIGSTOP), 0);
  }
  void Fault(const std::string& node, const char* command) {
    auto outcome = cluster_.Shell(node, command);
    ASSERT_FALSE(outcome.failure) << outcome.err;
  }
  // Waits until one stall report (from its header to the next report or
  // progress line) satisfies `wanted`; that report, or "" after `seconds`.
  static std::string WaitForReport(WatchedRun& run, const std::string& header,
                                   const std::function<bool(const std::string&)>& wanted, int seconds) {
    std::string found;
    run.WaitUntil(
        [&](const std::string& out) {
          for (size_t at = out.find(header); at != std::string::npos; at = out.find(header, at + 1)) {
            size_t end = std::min(out.find(header, at + 1), out.find('\r', at));
            std::string report = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (wanted(report)) {
              found = report;
              return true;
            }
          }
          return false;
        },
        seconds);
    return found;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // On `node`, whose package manager is busybox's rpm applet: once the
  // package is installed, the tool's version check says that it has begun
  // (/run/at-gate), then waits until /run/gate is there.
  void GateVersionCheck(const std::string& node) {
    ASSERT_OK(cluster_.Write(node, "/run/rpm-gating-the-tool", R"(#!/bin/sh
/bin/busybox rpm "$@" || exit
case " $* " in *" -i "*)
  mv /qo/bin/vorn /qo/bin/vorn.real
  printf '#!/bin/sh\ntouch /run/at-gate\nwhile [ ! -e /run/gate ]; do sleep 0.1; done\nexec /qo/bin/vorn.real "$@"\n' \
    >/qo/bin/vorn
  chmod 0755 /qo/bin/vorn
esac
)"));
    Fault(node, "umount /qo/bin/busybox/rpm && cp /run/rpm-gating-the-tool /qo/bin/busybox/rpm && "
                "chmod 0755 /qo/bin/busybox/rpm");
  }
  // The threads of `installer` that the kernel shows waiting in a call
  // whose name holds `call` ("poll", "futex").
  static std::vector<std::string> ThreadsWaitingIn(pid_t installer, const std::string& call) {
    std::vector<std::string> threads;
    const std::string tasks = "/proc/" + std::to_string(installer) + "/task/";
    if (DIR* dir = ::opendir(tasks.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        auto wchan = ReadWholeFile(tasks + entry->d_name + "/wchan");
        if (entry->d_name[0] != '.' && wchan.ok() && wchan.value().find(call) != std::string::npos) {
          threads.push_back(entry->d_name);
        }
      }
      ::closedir(dir);
    }
    return threads;
  }
  // Sends `signal` and checks the ending: status 1, the summary alone on
  // standard error, and no process that the installer started still there.
  void Interrupt(WatchedRun& run, int signal, WatchedRun::To to, const std::string& summary) {
    const std::vector<pid_t> children = DescendantProcesses(run.pid());
    ASSERT_FALSE(children.empty()) << "the installer should be waiting on a child";
    run.Signal(signal, to);
    ExpectOrderlyEnd(run, children, summary);
  }
  // The orderly end of an interrupted run whose processes below it were
  // `children`.
  void ExpectOrderlyEnd(WatchedRun& run, const std::vector<pid_t>& children, const std::string& summary) {
    auto outcome = run.Wait(60);
    EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, summary);
    // Nodes cut off are in the summary only: no failure line of theirs.
    EXPECT_EQ(outcome.out.find("失败"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("failed"), std::string::npos) << outcome.out;
    for (pid_t pid : children) EXPECT_FALSE(ProcessRunning(pid)) << "child " << pid << " outlived the installer";
    EXPECT_EQ(NodeProcessesNamed(cluster_, "node1", {"ssh", "rsync", "packager_quick_"}), std::vector<pid_t>{});
  }
  SimCluster cluster_{SharedClusterDir()};
  std::string ip2_, ip4_;
  pid_t stopped_sshd_ = -1;
};

// On node1, the ssh that the installer starts is this script: it leaves
// behind a process that ignores SIGTERM and one that is stopped (listed in
// /run/left-behind), with no stream of the installer's, then runs the real
// ssh.
const char* kSshLeavingProcessesBehind =
    "mkdir -p /usr/local/bin && cat > /usr/local/bin/ssh <<'EOF'\n"
    "#!/bin/sh\n"
    "(trap '' TERM; exec sleep 1000) </dev/null >/dev/null 2>&1 &\n"
    "echo $! >> /run/left-behind\n"
    "sh -c 'kill -STOP $$; exec sleep 1000' </dev/null >/dev/null 2>&1 &\n"
    "echo $! >> /run/left-behind\n"
    "exec /usr/bin/ssh \"$@\"\n"
    "EOF\n"
    "chmod 0755 /usr/local/bin/ssh";
// On node1, the ssh that the installer starts ignores SIGTERM.
const char* kSshIgnoringSigterm =
    "mkdir -p /usr/local/bin && printf '#!/bin/sh\\ntrap \"\" TERM\\nexec /usr/bin/ssh \"$@\"\\n' "
    "> /usr/local/bin/ssh && chmod 0755 /usr/local/bin/ssh";

// Whether the installation lock on `node` is held, asked the way the
// installer asks: a POSIX record lock on /run/packager.lock.
bool HostLockHeld(const SimCluster& cluster, const std::string& node) {
  const std::string pid = testing::ReadFile(cluster.dir() + "/nodes/" + node + "/pid");
  const std::string path = "/proc/" + std::to_string(std::stoi(pid)) + "/root/run/packager.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Whether `signal` waits, sent to `pid` and not yet taken.
bool SignalPending(pid_t pid, int signal) {
  auto status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  if (!status.ok()) return false;
  const size_t at = status.value().find("ShdPnd:");
  unsigned long long pending = 0;
  if (at == std::string::npos || std::sscanf(status.value().c_str() + at, "ShdPnd: %llx", &pending) != 1) return false;
  return (pending >> (signal - 1)) & 1;
}

// Whether any of the ending signals is ignored in `pid`.
bool EndingSignalIgnored(pid_t pid) {
  auto status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.ok() ? status.value().find("SigIgn:") : std::string::npos;
  unsigned long long ignored = 0;
  if (at == std::string::npos || std::sscanf(status.value().c_str() + at, "SigIgn: %llx", &ignored) != 1) return false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if ((ignored >> (signal - 1)) & 1) return true;
  }
  return false;
}

// A peer whose sshd accepts and never answers holds the cleanup: the report
// names it alone, with its step, while the other peer has finished; SIGINT
// then ends the run with the summary.
TEST_F(Stall, SilentSshdIsNamedAndSigintSaysWhereEachNodeStopped) {
  Language("zh_CN");
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  // node4's cleanup ends; node2's never does.
  std::string report = WaitForReport(run, "\n已有 ", [&](const std::string& r) { return Has(r, ip2_) && !Has(r, ip4_); }, 60);
  EXPECT_NE(report.find(" 没有远程操作完成，仍在等待:\n  " + ip2_ + ": 清理插件目录，已等待 "), std::string::npos) << run.out();
  EXPECT_TRUE(Has(run.out(), "] 1/2 (50%)")) << run.out();
  Interrupt(run, SIGINT, WatchedRun::To::kProgram,
            "\n安装已中断，各节点状态:\n"
            "  本机: 在清理插件目录步骤中断\n"
            "  " + ip2_ + ": 在清理插件目录步骤中断\n"
            "  " + ip4_ + ": 插件目录已清理，未安装\n");
}

// An operator who runs the installer again while the first run waits on a
// silent peer: the second run is refused at once, naming the first, and
// writes nothing; the help screen still answers. Once the first run has
// ended, the host is free for the next.
TEST_F(Stall, SecondRunOnTheSameHostIsRefusedWhileTheFirstRuns) {
  Language("en_US");
  SilenceSshd("node2");
  WatchedRun first(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(first.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << first.out();
  const std::string refusal = "Another installation is running on this host (process " + std::to_string(first.pid()) +
                              "); wait for it to end and try again\n";
  for (const char* command : {"--install", "--local-install"}) {
    WatchedRun second(cluster_, "node1", {PackagerPath(), command});
    auto outcome = second.Wait(30);
    EXPECT_EQ(outcome.exit_status, 1) << command << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "") << command;
    EXPECT_EQ(outcome.err, refusal) << command;
  }
  // The first run is still in its cleanup: whatever is on disk now, the
  // second run wrote.
  EXPECT_EQ(cluster_.Read("node1", "/qo/data/local/vorn.rpm"), std::nullopt);
  auto help = cluster_.Run("node1", {PackagerPath(), "--help"});
  EXPECT_EQ(help.exit_status, 0) << help.err;
  Interrupt(first, SIGINT, WatchedRun::To::kProgram,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: interrupted during cleanup\n"
            "  " + ip2_ + ": interrupted during cleanup\n"
            "  " + ip4_ + ": plugin folder cleaned, nothing installed\n");
  ASSERT_EQ(::kill(stopped_sshd_, SIGCONT), 0);
  stopped_sshd_ = -1;
  WatchedRun next(cluster_, "node1", {PackagerPath(), "--local-install"});
  auto outcome = next.Wait(60);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
}

// Standard output stops taking anything (a `| less` that stopped reading)
// while a peer stalls, and the stall report blocks in its write: SIGINT
// still ends every child and the run, with the summary on standard error.
TEST_F(Stall, SigintEndsTheRunWhileItsOutputIsBlocked) {
  Language("en_US");
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << run.out();
  // The next report, two seconds on, finds the pipe full.
  ASSERT_TRUE(run.BlockOut(30)) << "no write of the installer blocked";
  Interrupt(run, SIGINT, WatchedRun::To::kProgram,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: interrupted during cleanup\n"
            "  " + ip2_ + ": interrupted during cleanup\n"
            "  " + ip4_ + ": plugin folder cleaned, nothing installed\n");
}

// The run cannot unwind (a peer's success line is stuck in a write while
// the main thread waits for that worker, and a stall report waits behind
// it), and the operator presses Ctrl-C again a second later: the second
// signal kills every child at once, and the watch writes the summary and
// ends the process long before the grace time would have run out.
TEST_F(Stall, SecondSigintEndsARunStuckInAWriteWithoutTheGraceTime) {
  Language("en_US");
  Fault("node2", kHangingRpmInstall);
  GateVersionCheck("node4");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("Distributing installation...\n", 60)) << run.out();
  // node2 at its package install for good, node4 at its version check,
  // however long the copies took.
  ASSERT_TRUE(run.WaitUntil(
      [&](const std::string&) {
        return cluster_.Read("node4", "/run/at-gate") && !NodeProcessesNamed(cluster_, "node2", {"sleep"}).empty();
      },
      60))
      << run.out();
  // Nothing moves, so a stall report comes due and blocks in its write.
  ASSERT_TRUE(run.BlockOut(60)) << "no write of the installer blocked";
  // node4's version check ends, its last remote call, and its success line
  // waits behind the report: of the two workers that waited on their ssh
  // child in poll(2), node4's now waits on the lock of standard output.
  const std::vector<std::string> workers = ThreadsWaitingIn(run.pid(), "poll");
  ASSERT_OK(cluster_.Write("node4", "/run/gate", ""));
  ASSERT_TRUE(run.WaitUntil(
      [&](const std::string&) {
        const std::vector<std::string> parked = ThreadsWaitingIn(run.pid(), "futex");
        return std::any_of(workers.begin(), workers.end(), [&](const std::string& worker) {
          return std::find(parked.begin(), parked.end(), worker) != parked.end();
        });
      },
      60))
      << "node4's worker did not come to wait behind the report";
  const std::vector<pid_t> children = DescendantProcesses(run.pid());
  run.Signal(SIGINT);
  // Taken by the installer before the second one comes, and the second
  // more than a second after it: the same signal from the same sender
  // within a second is a repeat (timeout(1) sends it twice). With a fixed
  // second after sending the first, a run on a busy machine once gave the
  // orderly end, as after one signal.
  for (int i = 0; i < 3000 && SignalPending(run.pid(), SIGINT); ++i) ::usleep(10'000);
  ASSERT_FALSE(SignalPending(run.pid(), SIGINT));
  ::sleep(2);
  run.Signal(SIGINT);
  auto outcome = run.Wait(30);
  EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
  EXPECT_EQ(outcome.err,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  " + ip2_ + ": interrupted during package install (rpm may still be running there)\n"
            "  " + ip4_ + ": installed\n");
  for (pid_t pid : children) EXPECT_FALSE(ProcessRunning(pid)) << "child " << pid << " outlived the installer";
  EXPECT_EQ(NodeProcessesNamed(cluster_, "node1", {"ssh", "rsync", "packager_quick_"}), std::vector<pid_t>{});
}

// On a node: the receiving rsync never answers, so a copy to it waits for
// good.
const char* kHangingRsync = "printf '#!/bin/sh\\nexec sleep 1000\\n' > /usr/bin/rsync";

// Ctrl-\\ while the copies run: like a second Ctrl-C, it ends every child at
// once (SIGKILL), the summary says where each node stopped, and the host
// lock is free only once no ssh or rsync of the run is left.
TEST_F(Stall, CtrlBackslashEndsEveryChildAndTheLockGoesAfterThem) {
  Language("en_US");
  Fault("node2", kHangingRsync);
  Fault("node4", kHangingRsync);
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  const std::string report = WaitForReport(
      run, "\nNo remote call",
      [&](const std::string& r) {
        return Has(r, "  " + ip2_ + ": copying files, ") && Has(r, "  " + ip4_ + ": copying files, ");
      },
      90);
  ASSERT_FALSE(report.empty()) << run.out();
  const std::vector<pid_t> children = DescendantProcesses(run.pid());
  ASSERT_FALSE(children.empty());
  ASSERT_TRUE(HostLockHeld(cluster_, "node1"));
  // The terminal sends it to the whole process group.
  run.Signal(SIGQUIT, WatchedRun::To::kGroup);
  for (int i = 0; i < 60'000 && HostLockHeld(cluster_, "node1"); ++i) ::usleep(1000);
  ASSERT_FALSE(HostLockHeld(cluster_, "node1"));
  // The moment the lock is free, nothing the run started runs any more.
  EXPECT_EQ(NodeProcessesNamed(cluster_, "node1", {"ssh", "rsync"}), std::vector<pid_t>{});
  ExpectOrderlyEnd(run, children,
                   "\nInstallation interrupted; where each node stopped:\n"
                   "  this host: installed\n"
                   "  " + ip2_ + ": interrupted during copying files\n"
                   "  " + ip4_ + ": interrupted during copying files\n");
}

// On node1: the version check's ssh to each address listed never ends, as
// for peers that accept a connection and never answer.
std::string VersionCheckNeverAnswers(const std::vector<std::string>& addresses) {
  std::string cases;
  for (const auto& address : addresses) cases += (cases.empty() ? "" : "|") + ("\"root@" + address + " /qo/bin/vorn --version\"");
  return "mkdir -p /usr/local/bin && cat > /usr/local/bin/ssh <<'EOF'\n"
         "#!/bin/sh\n"
         "case \"$1 $2\" in " + cases + ") exec sleep 1000 ;; esac\n"
         "exec /usr/bin/ssh \"$@\"\n"
         "EOF\n"
         "chmod 0755 /usr/local/bin/ssh";
}

// Peers whose calls never end outnumber the pacing's floor (one processor,
// one young child a processor) while a healthy peer still has its calls to
// make: every place a hanging child gives up as it settles reaches a
// waiting worker, so the healthy peer installs, and the run waits on the
// others until SIGINT ends it with the summary.
TEST_F(Stall, PeersThatNeverAnswerOutnumberTheFloorAndTheHealthyPeerInstalls) {
  ASSERT_OK(cluster_.Reset({"node1", "node2", "node3", "node4"}));
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", cluster_.MemberFileOf({"node1", "node2", "node3", "node4"})));
  const std::string ip3 = cluster_.Ip("node3");
  Language("en_US");
  Fault("node1", VersionCheckNeverAnswers({ip2_, ip3}).c_str());
  WatchedRun run(cluster_, "node1", {"taskset", "-c", "0", FloorOfOneInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("\nNode " + ip4_ + " installation successful\n", 120)) << run.out();
  const std::string report = WaitForReport(
      run, "\nNo remote call",
      [&](const std::string& r) {
        return Has(r, "  " + ip2_ + ": version check, ") && Has(r, "  " + ip3 + ": version check, ") && !Has(r, ip4_);
      },
      30);
  ASSERT_FALSE(report.empty()) << run.out();
  Interrupt(run, SIGINT, WatchedRun::To::kProgram,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  " + ip2_ + ": interrupted during version check (package installed)\n"
            "  " + ip3 + ": interrupted during version check (package installed)\n"
            "  " + ip4_ + ": installed\n");
}

// A run that unwinds at once after SIGINT (its ssh children end on SIGTERM)
// still ends what they left behind, a process that ignores SIGTERM and one
// that is stopped, before the host's installation lock is free.
TEST_F(Stall, WhatOutlivesSigtermIsEndedBeforeTheHostLockIsFree) {
  Language("en_US");
  Fault("node1", kSshLeavingProcessesBehind);
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << run.out();
  std::vector<pid_t> left;
  std::istringstream listed(cluster_.Read("node1", "/run/left-behind").value_or(""));
  for (pid_t pid; listed >> pid;) left.push_back(pid);
  ASSERT_GE(left.size(), 2u);
  ASSERT_TRUE(HostLockHeld(cluster_, "node1"));
  const std::vector<pid_t> children = DescendantProcesses(run.pid());
  run.Signal(SIGINT);
  for (int i = 0; i < 60'000 && HostLockHeld(cluster_, "node1"); ++i) ::usleep(1000);
  ASSERT_FALSE(HostLockHeld(cluster_, "node1"));
  // The moment the lock is free, nothing the run started runs any more.
  for (pid_t pid : left) EXPECT_FALSE(ProcessRunning(pid)) << "process " << pid << " outlived the stop";
  ExpectOrderlyEnd(run, children,
                   "\nInstallation interrupted; where each node stopped:\n"
                   "  this host: interrupted during cleanup\n"
                   "  " + ip2_ + ": interrupted during cleanup\n"
                   "  " + ip4_ + ": plugin folder cleaned, nothing installed\n");
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// An installer whose parent ignores SIGTERM (a service manager, a script
// that trapped it) does not hand that on: its ssh children end on the
// stop's SIGTERM like any other.
TEST_F(Stall, InstallerStartedWithSigtermIgnoredStillEndsItsChildren) {
  Language("en_US");
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {"sh", "-c", "trap '' TERM; exec \"$0\" --install", QuickStallInstaller()});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << run.out();
  ASSERT_TRUE(EndingSignalIgnored(run.pid())) << "the installer itself should have SIGTERM ignored";
  std::vector<pid_t> ssh;
  for (pid_t pid : DescendantProcesses(run.pid())) {
    if (testing::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "ssh\n") ssh.push_back(pid);
  }
  ASSERT_FALSE(ssh.empty());
  for (pid_t pid : ssh) EXPECT_FALSE(EndingSignalIgnored(pid)) << "ssh " << pid << " ignores an ending signal";
  Interrupt(run, SIGINT, WatchedRun::To::kProgram,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: interrupted during cleanup\n"
            "  " + ip2_ + ": interrupted during cleanup\n"
            "  " + ip4_ + ": plugin folder cleaned, nothing installed\n");
}

// What the starter set stays as it set it: a hang-up under nohup, and
// Ctrl-C for a shell's background job, do nothing, and a SIGCHLD ignored by
// the parent does not keep the installer from its children's ends. Each run
// ends in success, with both peers installed.
TEST_F(Stall, WhatTheStarterIgnoredStaysIgnored) {
  Language("en_US");
  Fault("node2", kSlowRpmInstall);
  struct Case {
    std::string name;
    std::vector<std::string> starter;
    int signal;  // sent while node2's rpm waits; 0 for none
  } cases[] = {
      {"nohup, then a hang-up", {"nohup"}, SIGHUP},
      {"a background job of a script, then Ctrl-C", {"env", "--ignore-signal=INT"}, SIGINT},
      {"SIGCHLD ignored by the parent", {"env", "--ignore-signal=CHLD"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.starter;
    argv.insert(argv.end(), {QuickStallInstaller(), "--install"});
    WatchedRun run(cluster_, "node1", argv);
    ASSERT_TRUE(run.WaitUntil([&](const std::string&) { return !NodeProcessesNamed(cluster_, "node2", {"sleep"}).empty(); },
                              90))
        << c.name << run.out();
    if (c.signal != 0) run.Signal(c.signal);
    auto outcome = run.Wait(120);
    EXPECT_EQ(outcome.exit_status, 0) << c.name << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.name;
    for (const std::string& ip : {ip2_, ip4_}) {
      EXPECT_TRUE(Has(outcome.out, "\nNode " + ip + " installation successful\n")) << c.name << outcome.out;
    }
    EXPECT_TRUE(Has(outcome.out, "Cluster distribution installation successful!\n")) << c.name;
  }
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
  EXPECT_TRUE(cluster_.ToolInstalled("node4"));
}

// An interruption ends the installer's ssh, not the rpm it started on the
// node: the summary says so, and a run started at once meets that rpm's
// transaction lock and reports the node failed, never installed.
TEST_F(Stall, RunRightAfterAnInterruptedPackageInstallFailsThatNode) {
  Language("en_US");
  Fault("node2", kLongRpmTransaction);
  WatchedRun first(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(first.WaitUntil([&](const std::string&) { return cluster_.Read("node2", "/run/locked").has_value(); }, 90))
      << first.out();
  first.Signal(SIGINT);
  auto interrupted = first.Wait(60);
  EXPECT_EQ(interrupted.exit_status, 1);
  EXPECT_TRUE(Has(interrupted.err, "  " + ip2_ + ": interrupted during package install (rpm may still be running there)\n"))
      << interrupted.err;
  WatchedRun second(cluster_, "node1", {PackagerPath(), "--install"});
  auto rerun = second.Wait(120);
  const bool lock_still_held = cluster_.Shell("node2", "pgrep -f fcntl.lockf").exit_status == 0;
  EXPECT_EQ(rerun.exit_status, 1) << rerun.out << rerun.err;
  EXPECT_TRUE(Has(rerun.out, "transaction lock")) << rerun.out;
  EXPECT_TRUE(Has(rerun.out, "\nNode " + ip4_ + " installation successful\n")) << rerun.out;
  EXPECT_FALSE(Has(rerun.out, "\nNode " + ip2_ + " installation successful\n")) << rerun.out;
  EXPECT_EQ(rerun.err, "\nInstallation failed: Cluster distribution installation failed: Distribution installation "
                       "failed on 1 node(s): " + ip2_ + "\n");
  EXPECT_TRUE(lock_still_held) << "the first run's rpm ended before the second run did: nothing was shown";
  cluster_.Shell("node2", "pkill -f fcntl.lockf");
}

// A closing terminal sends a hang-up twice, the kernel's and then the
// shell's: one signal, and the run ends in order, with the summary, even
// while its ssh holds out against SIGTERM for the grace time.
TEST_F(Stall, HangUpFromTwoSendersGivesTheOrderlyEnd) {
  Language("en_US");
  Fault("node1", kSshIgnoringSigterm);
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << run.out();
  const std::vector<pid_t> children = DescendantProcesses(run.pid());
  run.Signal(SIGHUP);
  // Taken by the installer before the second one comes.
  for (int i = 0; i < 3000 && SignalPending(run.pid(), SIGHUP); ++i) ::usleep(10'000);
  ASSERT_FALSE(SignalPending(run.pid(), SIGHUP));
  auto sent = RunProcess({"kill", "-HUP", std::to_string(run.pid())});
  ASSERT_FALSE(sent.failure) << sent.err;
  ExpectOrderlyEnd(run, children,
                   "\nInstallation interrupted; where each node stopped:\n"
                   "  this host: interrupted during cleanup\n"
                   "  " + ip2_ + ": interrupted during cleanup\n"
                   "  " + ip4_ + ": plugin folder cleaned, nothing installed\n");
}

// The same peer recovers after the first report: it completes, and the run
// ends as any successful one.
TEST_F(Stall, PeerThatRecoversCompletes) {
  Language("en_US");
  SilenceSshd("node2");
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": cleanup, waiting for ", 60)) << run.out();
  ASSERT_EQ(::kill(stopped_sshd_, SIGCONT), 0);
  stopped_sshd_ = -1;
  auto outcome = run.Wait(120);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("\nNode " + ip2_ + " installation successful\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Cluster distribution installation successful!\n"), std::string::npos);
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
}

// Two peers stalled at different steps of the distribution are named in
// one report; SIGHUP (the operator's session is gone) ends the run.
TEST_F(Stall, TwoPeersAtDifferentStepsInOneReportAndSighup) {
  Language("en_US");
  Fault("node2", kHangingRpmInstall);
  Fault("node4", kHangingProfile);
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  std::string text = WaitForReport(
      run, "\nNo remote call has finished for ",
      [&](const std::string& r) { return Has(r, ip2_ + ": package install") && Has(r, ip4_ + ": completion line"); }, 90);
  EXPECT_NE(text.find("  " + ip2_ + ": package install, waiting for "), std::string::npos) << run.out();
  EXPECT_NE(text.find("  " + ip4_ + ": completion line, waiting for "), std::string::npos) << run.out();
  // The hang-up reaches the whole process group: the installer alone, as
  // every child runs in a session of its own.
  Interrupt(run, SIGHUP, WatchedRun::To::kGroup,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  " + ip2_ + ": interrupted during package install (rpm may still be running there)\n"
            "  " + ip4_ + ": interrupted during completion line\n");
}

// A peer whose package install hangs is named at that step; SIGTERM in
// the middle of the distribution leaves the finished peer installed.
TEST_F(Stall, HangingPackageInstallAndSigterm) {
  Language("en_US");
  Fault("node2", kHangingRpmInstall);
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("\nNode " + ip4_ + " installation successful\n", 90)) << run.out();
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": package install, waiting for ", 30)) << run.out();
  // As timeout(1) sends it: to the installer, then to its process group.
  Interrupt(run, SIGTERM, WatchedRun::To::kProgramThenGroup,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  " + ip2_ + ": interrupted during package install (rpm may still be running there)\n"
            "  " + ip4_ + ": installed\n");
  EXPECT_TRUE(cluster_.ToolInstalled("node4"));
  EXPECT_FALSE(cluster_.ToolInstalled("node2"));
}

// Members without an address are nodes of their own in the summary, each
// named by its member name, as in their failure lines.
TEST_F(Stall, MembersWithoutAnAddressInTheSummary) {
  Language("en_US");
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + cluster_.Ip("node1") +
                               "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + ip2_ +
                               "\"}, \"node3\": {\"id\": 3, \"online\": 1, \"ip\": \"\"}, "
                               "\"node7\": {\"id\": 7, \"online\": 1}}}"));
  Fault("node2", kHangingRpmInstall);
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  ASSERT_TRUE(run.WaitForOut("  " + ip2_ + ": package install, waiting for ", 90)) << run.out();
  run.Signal(SIGTERM, WatchedRun::To::kProgramThenGroup);
  auto outcome = run.Wait(60);
  EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err,
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  " + ip2_ + ": interrupted during package install (rpm may still be running there)\n"
            "  node3 (no address): failed during copying files\n"
            "  node7 (no address): failed during copying files\n");
  for (const char* name : {"node3", "node7"}) {
    EXPECT_NE(outcome.out.find("\nNode " + std::string(name) +
                               " (no address) failed to distribute files: IP address is empty, cannot synchronize "
                               "files\n"),
              std::string::npos)
        << outcome.out;
  }
}

// SIGINT during this host's own package install: the report puts the open
// line back under itself, and every peer's plugin folder was cleaned, with
// nothing installed there yet.
TEST_F(Stall, SigintDuringTheLocalPackageInstall) {
  Language("zh_CN");
  Fault("node1", kHangingRpmInstall);
  WatchedRun run(cluster_, "node1", {QuickStallInstaller(), "--install"});
  auto report = run.WaitForOut("  本机: 安装软件包，已等待 ", 60);
  ASSERT_TRUE(report) << run.out();
  ASSERT_TRUE(run.WaitForOut("\n复制文件成功...", 10, *report)) << run.out();
  // Ctrl-C: the terminal signals the whole process group, which holds the
  // installer alone.
  Interrupt(run, SIGINT, WatchedRun::To::kGroup,
            "\n安装已中断，各节点状态:\n"
            "  本机: 在安装软件包步骤中断（rpm 可能仍在该节点上运行）\n"
            "  " + ip2_ + ": 插件目录已清理，未安装\n"
            "  " + ip4_ + ": 插件目录已清理，未安装\n");
}

}  // namespace
}  // namespace packager::e2e
