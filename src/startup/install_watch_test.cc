// Signals during an installation, each case in a process of its own (a
// death test), where the watch's signal mask covers every thread.
#include "startup/install_watch.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>
#include <thread>

#include "base/file.h"
#include "base/test_support.h"
#include "config/language.h"
#include "children/child_set.h"
#include "children/process.h"
#include "children/process_snapshot.h"

namespace packager {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::AllOf;
using ::testing::HasSubstr;

// The waits below end as soon as what they wait for happens, and give up
// only after a minute: make test runs the unit tests beside two builds and
// end-to-end tests, where a wait of this kind under TSan gave up after
// five seconds, its bound before.

// Starts, on a thread of its own, a shell that ignores SIGTERM and its
// sleep; returns once the sleep runs. Two processes below this one were not
// enough: under load a sweep that came while the shell was still starting
// its sleep left that sleep running, an orphan holding the shell's pipe,
// and the worker's join waited for it for ever (once in about 500 runs,
// four at once on two processors).
std::thread StartStubbornChild(ChildSet& children, ProcessOutcome* outcome) {
  std::thread worker([&children, outcome] { *outcome = children.Run({"sh", "-c", "trap '' TERM; sleep 1000 & wait"}); });
  auto sleep_runs = [] {
    for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(::getpid())) {
      auto name = ReadWholeFile("/proc/" + std::to_string(entry.pid) + "/comm");
      if (name.ok() && name.value() == "sleep\n") return true;
    }
    return false;
  };
  for (int i = 0; i < 6000 && !sleep_runs(); ++i) ::usleep(10'000);
  return worker;
}

void WaitUntilInterrupted(const NodeBoard& board) {
  for (int i = 0; i < 6000 && !board.interrupted(); ++i) ::usleep(10'000);
}

// The ending signals at their default, whatever the test program was
// started with: a shell's background job starts with SIGINT and SIGQUIT
// ignored, the watch leaves a signal ignored at its start so, and a test's
// own Ctrl-\ would be lost and its waits run out.
struct EndingSignalsAtTheirDefault {
  EndingSignalsAtTheirDefault() {
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
  }
};

struct WatchedInstall {
  explicit WatchedInstall(milliseconds stop_grace = ChildSet::kStopGrace) : children({}, OpenPidfd, stop_grace) {}
  EndingSignalsAtTheirDefault defaults;
  ChildSet children;
  std::shared_ptr<NodeBoard> board = std::make_shared<NodeBoard>(children.stop());
};

// Sends `signal` to this process from another one.
void SignalFromAnotherProcess(int signal) {
  const pid_t self = ::getpid();
  const pid_t sender = ::fork();
  if (sender == 0) {
    ::kill(self, signal);
    ::_exit(0);
  }
  ::waitpid(sender, nullptr, 0);
}

// A write end that takes nothing more: a pipe filled to the brim whose
// reader never reads.
int FullPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const int flags = ::fcntl(fds[1], F_GETFL);
  ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
  }
  ::fcntl(fds[1], F_SETFL, flags);
  return fds[1];
}

// The first signal stops the run and ends every child, with SIGKILL for one
// that ignores SIGTERM; the process itself goes on, so the entry point can
// report.
TEST(InstallWatchDeathTest, FirstSignalEndsEveryChildAndTheRunGoesOn) {
  // A fresh process for each case: a fork of a threaded test program is
  // no place to start threads (ThreadSanitizer refuses it).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          WatchedInstall run(milliseconds(200));
          InstallWatch watch(run.board, run.children, {.summary_wait = seconds(60)});
          ProcessOutcome outcome;
          std::thread worker = StartStubbornChild(run.children, &outcome);
          // Twice, as timeout(1) sends it: the copy is no second signal.
          ::kill(::getpid(), signal);
          ::kill(::getpid(), signal);
          worker.join();
          std::fprintf(stderr, "interrupted=%d outcome=%s left=%zu\n", run.board->interrupted() ? 1 : 0,
                       outcome.failure ? outcome.failure->message().c_str() : "none",
                       ProcessSnapshot::Take().DescendantsOf(::getpid()).size());
          std::fflush(stderr);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(3), "interrupted=1 outcome=signal: killed left=0\n")
        << strsignal(signal);
  }
}

// A stop that no signal brought (a thread of the run met an exception and
// requested it) ends every child as a first SIGTERM does, SIGKILL for one
// that ignores SIGTERM; before, nothing ended them and the run waited on
// its children for as long as they ran.
TEST(InstallWatchDeathTest, StopRequestedWithoutASignalEndsEveryChild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WatchedInstall run(milliseconds(200));
        InstallWatch watch(run.board, run.children, {.summary_wait = seconds(60)});
        ProcessOutcome outcome;
        std::atomic<bool> ended{false};
        std::thread worker([&] {
          outcome = run.children.Run({"sh", "-c", "trap '' TERM; sleep 1000 & wait"});
          ended = true;
        });
        for (int i = 0; i < 6000 && ProcessSnapshot::Take().DescendantsOf(::getpid()).size() < 2; ++i) ::usleep(10'000);
        // From another thread of the run, as its fault handler does.
        std::thread([&] { run.children.RequestStop(); }).join();
        for (int i = 0; i < 6000 && !ended; ++i) ::usleep(10'000);
        if (!ended) {
          // Ended here, so that the failure leaves nothing behind.
          for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(::getpid())) ::kill(entry.pid, SIGKILL);
          std::fprintf(stderr, "the child still runs a minute after the stop\n");
          std::fflush(stderr);
          ::_exit(4);
        }
        worker.join();
        std::fprintf(stderr, "outcome=%s left=%zu\n", outcome.failure ? outcome.failure->message().c_str() : "none",
                     ProcessSnapshot::Take().DescendantsOf(::getpid()).size());
        std::fflush(stderr);
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "outcome=signal: killed left=0\n");
}

// A second signal, and Ctrl-\\ at once, do not wait out the grace time for
// children that hold out: every child gets SIGKILL, and the run unwinds to
// its summary.
TEST(InstallWatchDeathTest, SecondSignalOrCtrlBackslashKillsEveryChildAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::vector<int> signals : std::vector<std::vector<int>>{{SIGINT, SIGTERM}, {SIGQUIT}}) {
    EXPECT_EXIT(
        {
          ScopedLanguage en("en_US");
          WatchedInstall run(seconds(600));
          {
            // SIGKILL after the grace time, the watch's own summary and the
            // end of the process would come only after ten minutes.
            InstallWatch watch(run.board, run.children,
                               {.summary_wait = seconds(600), .exit_bound = seconds(1200)});
            ProcessOutcome outcome;
            std::thread worker = StartStubbornChild(run.children, &outcome);
            for (int signal : signals) {
              ::kill(::getpid(), signal);
              WaitUntilInterrupted(*run.board);
              if (signal != signals.back()) ::usleep(100'000);  // taken before the next
            }
            worker.join();
            std::fprintf(stderr, "outcome=%s\n", outcome.failure ? outcome.failure->message().c_str() : "none");
            std::fflush(stderr);
            watch.WriteSummaryOrWaitForExit();
          }
          std::fprintf(stderr, "left=%zu\n", ProcessSnapshot::Take().DescendantsOf(::getpid()).size());
          std::fflush(stderr);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(3),
        "^outcome=signal: killed\n\nInstallation interrupted; where each node stopped:\n  this host: not started\n"
        "left=0\n$")
        << strsignal(signals.back());
  }
}

// Where this machine has the freezer of cgroup v1: a task in a frozen group
// takes SIGKILL only once thawed, so it outlives the kill as long as the
// test wants. The group's folder, or "" without one.
std::string FreezerGroup(const std::string& name) {
  const std::string group = "/sys/fs/cgroup/freezer/" + name;
  if (::mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) return "";
  return group;
}

bool WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  return ::close(fd) == 0 && written;
}

// Every way out waits for the children it has killed: Ctrl-\ kills a child
// that stays (frozen) for as long as the test holds it, and the process
// ends only once that child has ended.
TEST(InstallWatchDeathTest, CtrlBackslashEndsTheProcessOnlyOnceItsKilledChildHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Named alike in this process and in the death test's, which runs this
  // program again: by the program, so that the builds' unit tests running
  // side by side each have their own.
  char program[4096] = {};
  (void)!::readlink("/proc/self/exe", program, sizeof program - 1);
  const std::string group = FreezerGroup("packager-watch-test-" + std::to_string(std::hash<std::string>{}(program)));
  if (group.empty()) GTEST_SKIP() << "no cgroup v1 freezer here";
  EXPECT_EXIT(
      {
        ScopedLanguage en("en_US");
        WatchedInstall run(seconds(600));
        InstallWatch watch(run.board, run.children,
                           {.summary_wait = milliseconds(100), .exit_bound = seconds(1200)});
        // The child holds none of the test's descriptors (the death test's
        // pipe among them): left frozen by a watch that does not wait, it
        // must not hold the test up.
        for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ProcessOutcome outcome;
        std::thread worker([&] {
          outcome = run.children.Run({"sh", "-c", "echo $$ > \"$0\"/cgroup.procs && exec sleep 1000", group});
        });
        auto frozen = [&] {
          auto state = ReadWholeFile(group + "/freezer.state");
          return state.ok() && state.value() == "FROZEN\n";
        };
        std::vector<pid_t> child;
        for (int i = 0; i < 6000 && child.empty(); ++i) {
          auto procs = ReadWholeFile(group + "/cgroup.procs");
          std::istringstream listed(procs.ok() ? procs.value() : "");
          for (pid_t pid; listed >> pid;) child.push_back(pid);
          if (child.empty()) ::usleep(10'000);
        }
        if (child.size() != 1 || !WriteText(group + "/freezer.state", "FROZEN")) ::_exit(4);
        for (int i = 0; i < 6000 && !frozen(); ++i) ::usleep(10'000);
        ::kill(::getpid(), SIGQUIT);
        // The child has its SIGKILL, and stays while frozen.
        auto killed = [&] {
          auto status = ReadWholeFile("/proc/" + std::to_string(child[0]) + "/status");
          const size_t at = status.ok() ? status.value().find("\nShdPnd:") : std::string::npos;
          unsigned long long pending = 0;
          return at != std::string::npos && std::sscanf(status.value().c_str() + at, "\nShdPnd: %llx", &pending) == 1 &&
                 ((pending >> (SIGKILL - 1)) & 1);
        };
        for (int i = 0; i < 6000 && !killed(); ++i) ::usleep(10'000);
        ::usleep(300'000);  // time enough for a watch that would not wait to end the process
        std::fprintf(stderr, "still here with the child killed=%d\n", killed() ? 1 : 0);
        std::fflush(stderr);
        WriteText(group + "/freezer.state", "THAWED");
        worker.join();
        ::sleep(60);  // the watch ends the process
        ::_exit(3);
      },
      ::testing::ExitedWithCode(1),
      AllOf(HasSubstr("still here with the child killed=1\n"),
            HasSubstr("\nInstallation interrupted; where each node stopped:\n  this host: not started\n")));
  // What a failed run left frozen.
  WriteText(group + "/freezer.state", "THAWED");
  auto procs = ReadWholeFile(group + "/cgroup.procs");
  std::istringstream listed(procs.ok() ? procs.value() : "");
  for (pid_t pid; listed >> pid;) ::kill(pid, SIGKILL);
  for (int i = 0; i < 6000 && ::rmdir(group.c_str()) != 0 && errno == EBUSY; ++i) ::usleep(10'000);
}

// A hang-up comes twice when a terminal closes, from the kernel and from
// the shell: one signal, which gives the orderly end. Ctrl-C pressed twice,
// from whichever sender, still skips the grace time.
TEST(InstallWatchDeathTest, HangUpFromTwoSendersIsOneSignalButSecondInterruptIsNot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          // After a second Ctrl-C the run must not reach its orderly end
          // first, however long the signal takes to be handled on a busy
          // machine: that end comes only after ten minutes.
          const bool ends_at_once = signal == SIGINT;
          WatchedInstall run(ends_at_once ? milliseconds(seconds(600)) : milliseconds(200));
          InstallWatch watch(run.board, run.children,
                             {.summary_wait = ends_at_once ? milliseconds(100) : milliseconds(seconds(60)),
                              .exit_bound = ends_at_once ? seconds(1200) : InstallWatch::Timing{}.exit_bound});
          ProcessOutcome outcome;
          std::thread worker = StartStubbornChild(run.children, &outcome);
          ::kill(::getpid(), signal);
          WaitUntilInterrupted(*run.board);
          SignalFromAnotherProcess(signal);
          worker.join();
          // After the second Ctrl-C the watch kills the children, writes
          // the summary and ends the process; the join returns in between.
          if (ends_at_once) ::sleep(60);
          std::fprintf(stderr, "orderly end: %s\n", outcome.failure ? outcome.failure->message().c_str() : "none");
          std::fflush(stderr);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(signal == SIGHUP ? 3 : 1),
        signal == SIGHUP ? "orderly end: signal: killed\n" : "")
        << strsignal(signal);
  }
}

// A run that unwinds at once after a stop (its child ended on SIGTERM) does
// not leave what that child started behind: a process that ignores SIGTERM
// and one that is stopped get SIGKILL when the grace time is up, and the
// watch ends only once nothing runs below the installer.
TEST(InstallWatchDeathTest, WhatOutlivesSigtermIsKilledBeforeTheWatchEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Removed by hand: the process ends with _exit.
        testing::TempDir dir;
        const std::string pids = dir / "left";
        WatchedInstall run(milliseconds(300));
        run.children.AdoptOrphans();
        std::vector<pid_t> left;
        {
          InstallWatch watch(run.board, run.children, {.summary_wait = seconds(60)});
          std::thread worker([&] {
            (void)run.children.Run({"sh", "-c",
                              "(trap '' TERM; exec sleep 1000) </dev/null >/dev/null 2>&1 & echo $! > \"$1\".new\n"
                              "sh -c 'kill -STOP $$; exec sleep 1000' </dev/null >/dev/null 2>&1 & echo $! >> \"$1\".new\n"
                              "mv \"$1\".new \"$1\"; exec sleep 1000",
                              "sh", pids});
          });
          for (int i = 0; i < 6000 && !ReadWholeFile(pids).ok(); ++i) ::usleep(10'000);
          std::istringstream listed(ReadWholeFile(pids).ok() ? ReadWholeFile(pids).value() : "");
          for (pid_t pid; listed >> pid;) left.push_back(pid);
          if (left.size() != 2) {
            (void)RemoveAll(dir.path());
            ::_exit(4);
          }
          ::kill(::getpid(), SIGINT);
          worker.join();
        }
        int running = 0;
        for (pid_t pid : left) {
          auto entry = ReadProcessEntry(pid);
          running += entry && !entry->ended;
          // Whatever is left would hold the death test's pipe open.
          ::kill(pid, SIGKILL);
        }
        (void)RemoveAll(dir.path());
        std::fprintf(stderr, "left running: %d\n", running);
        std::fflush(stderr);
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "left running: 0\n");
}

// A run that cannot unwind (a thread stuck in a write nobody reads) still
// ends with status 1 after the first signal: the watch writes the summary
// itself and ends the process; and when standard error blocks as well, the
// process ends at the bound without it.
TEST(InstallWatchDeathTest, RunStuckInAWriteEndsWithinTheBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedLanguage en("en_US");
        WatchedInstall run(milliseconds(100));
        run.board->AddPeers({"10.0.0.2"});
        InstallWatch watch(run.board, run.children, {.summary_wait = milliseconds(100)});
        const int blocked = FullPipe();
        std::thread stuck([blocked] { (void)!::write(blocked, "x", 1); });
        ::kill(::getpid(), SIGINT);
        stuck.join();  // never returns
        ::_exit(3);
      },
      ::testing::ExitedWithCode(1),
      "Installation interrupted; where each node stopped:\n  this host: not started\n  10.0.0.2: not started\n");
  EXPECT_EXIT(
      {
        WatchedInstall run(milliseconds(100));
        InstallWatch watch(run.board, run.children,
                           {.summary_wait = milliseconds(100), .exit_bound = seconds(1)});
        ::dup2(FullPipe(), 2);
        ::kill(::getpid(), SIGINT);
        watch.WriteSummaryOrWaitForExit();  // blocks on standard error, or waits for the watch's own
        ::_exit(3);
      },
      ::testing::ExitedWithCode(1), "");
}

// A signal the installer was started with ignored (nohup's hang-up, a
// background job's Ctrl-C) stays ignored: the watch neither blocks nor takes
// it, and still takes the others.
TEST(InstallWatchDeathTest, SignalIgnoredAtTheStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int ignored : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          WatchedInstall run;
          ::signal(ignored, SIG_IGN);
          InstallWatch watch(run.board, run.children);
          sigset_t blocked;
          ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
          ::kill(::getpid(), ignored);
          ::usleep(200'000);
          const bool taken = run.board->interrupted();
          const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
          ::kill(::getpid(), other);
          WaitUntilInterrupted(*run.board);
          std::fprintf(stderr, "blocked=%d %s=%d taken=%d other=%d\n", sigismember(&blocked, ignored) ? 1 : 0,
                       sigabbrev_np(other), sigismember(&blocked, other) ? 1 : 0, taken ? 1 : 0,
                       run.board->interrupted() ? 1 : 0);
          std::fflush(stderr);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(3),
        std::string("blocked=0 ") + sigabbrev_np(ignored == SIGTERM ? SIGINT : SIGTERM) + "=1 taken=0 other=1\n")
        << strsignal(ignored);
  }
}

// A run at its descriptor limit (a child's pipes for every peer) still ends
// its children on the first signal: the sweep reads /proc and opens pidfds.
TEST(InstallWatchDeathTest, FirstSignalEndsTheChildrenOfARunAtItsDescriptorLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WatchedInstall run(seconds(30));
        // Unmended, the stubborn child is never ended and the process ends
        // at the exit bound with status 1.
        InstallWatch watch(run.board, run.children, {.exit_bound = seconds(20)});
        // The child holds none of the test's descriptors (the death test's
        // pipe among them), so one left running cannot hold the test up.
        for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ProcessOutcome outcome;
        std::thread worker([&] { outcome = run.children.Run({"sleep", "60"}); });
        for (int i = 0; i < 6000 && ProcessSnapshot::Take().DescendantsOf(::getpid()).empty(); ++i) ::usleep(10'000);
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        const int full = errno;
        ::kill(::getpid(), SIGINT);
        worker.join();
        std::fprintf(stderr, "full=%d outcome=%s\n", full == EMFILE ? 1 : 0,
                     outcome.failure ? outcome.failure->message().c_str() : "none");
        std::fflush(stderr);
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "full=1 outcome=signal: terminated\n");
}

// Without a signal the watch leaves nothing behind: the signals are
// unblocked again and children may start.
TEST(InstallWatch, QuietRunRestoresTheSignals) {
  {
    WatchedInstall run;
    InstallWatch watch(run.board, run.children);
    EXPECT_TRUE(watch.watching());
    sigset_t blocked;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_TRUE(sigismember(&blocked, SIGINT));
  }
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_FALSE(sigismember(&blocked, SIGINT));
  EXPECT_FALSE(sigismember(&blocked, SIGTERM));
  EXPECT_FALSE(sigismember(&blocked, SIGHUP));
  EXPECT_FALSE(RunProcess({"true"}).failure);
}

}  // namespace
}  // namespace packager
