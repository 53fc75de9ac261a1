// Signals during an installation, each case in a process of its own (a
// death test), where the watch's signal mask covers every thread.
#include "startup/install_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "install/process.h"

namespace packager {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Starts, on a thread of its own, a shell that ignores SIGTERM and its
// sleep; returns once both run.
std::thread StartStubbornChild(ProcessOutcome* outcome) {
  std::thread worker([outcome] { *outcome = RunProcess({"sh", "-c", "trap '' TERM; sleep 1000 & wait"}); });
  for (int i = 0; i < 500 && DescendantProcesses(::getpid()).size() < 2; ++i) ::usleep(10'000);
  return worker;
}

void WaitUntilInterrupted(const NodeBoard& board) {
  for (int i = 0; i < 500 && !board.interrupted(); ++i) ::usleep(10'000);
}

// The first signal marks the run interrupted, closes standard output and
// ends every child, with SIGKILL for one that ignores SIGTERM; the process
// itself goes on, so the entry point can report.
TEST(InstallWatchDeathTest, FirstSignalEndsEveryChildAndTheRunGoesOn) {
  // A fresh process for each case: a fork of a threaded test program is
  // no place to start threads (ThreadSanitizer refuses it).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          NodeBoard board(seconds(30));
          InstallWatch watch(board, milliseconds(200));
          ProcessOutcome outcome;
          std::thread worker = StartStubbornChild(&outcome);
          // Twice, as timeout(1) sends it: the copy is no second signal.
          ::kill(::getpid(), signal);
          ::kill(::getpid(), signal);
          worker.join();
          std::fprintf(stderr, "interrupted=%d outcome=%s left=%zu\n", board.interrupted() ? 1 : 0,
                       outcome.failure ? outcome.failure->message().c_str() : "none",
                       DescendantProcesses(::getpid()).size());
          std::fflush(stderr);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(3), "interrupted=1 outcome=signal: killed left=0\n")
        << strsignal(signal);
  }
}

// A second signal does not wait for children that hold out: the process
// ends at once with status 1.
TEST(InstallWatchDeathTest, SecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        NodeBoard board(seconds(30));
        // SIGKILL would come only after ten minutes.
        InstallWatch watch(board, seconds(600));
        ProcessOutcome outcome;
        std::thread worker = StartStubbornChild(&outcome);
        ::kill(::getpid(), SIGINT);
        WaitUntilInterrupted(board);
        ::usleep(100'000);  // the first has been taken
        ::kill(::getpid(), SIGTERM);
        worker.join();
        ::_exit(3);
      },
      ::testing::ExitedWithCode(1), "");
}

// Without a signal the watch leaves nothing behind: the signals are
// unblocked again and children may start.
TEST(InstallWatch, QuietRunRestoresTheSignals) {
  {
    NodeBoard board(seconds(30));
    InstallWatch watch(board);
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
