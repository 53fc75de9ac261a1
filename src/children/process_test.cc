#include "children/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/file.h"
#include "base/test_support.h"
#include "children/child_set.h"
#include "children/process_snapshot.h"

extern char** environ;

namespace packager {
namespace {

// The pids of every process below `root`, as /proc shows them now.
std::vector<pid_t> DescendantProcesses(pid_t root) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(root)) pids.push_back(entry.pid);
  return pids;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

TEST(RunProcess, StatusesAndTexts) {
  auto ok = RunProcess({"sh", "-c", "echo out; echo err >&2"}, {.capture_stdout = true});
  EXPECT_FALSE(ok.failure);
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err\n");

  auto failed = RunProcess({"sh", "-c", "echo x >&2; exit 3"});
  EXPECT_EQ(failed.failure->message(), "exit status 3");
  EXPECT_EQ(failed.err, "x\n");
  EXPECT_EQ(failed.out, "") << "standard output is discarded unless asked for";

  auto killed = RunProcess({"sh", "-c", "kill -KILL $$"});
  EXPECT_EQ(killed.failure->message(), "signal: killed");

  auto missing = RunProcess({"no-such-program-anywhere"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.failure->message(), "exec: \"no-such-program-anywhere\": executable file not found in $PATH");
  auto missing_path = RunProcess({"/nonexistent/prog"});
  EXPECT_EQ(missing_path.failure->message(), "fork/exec /nonexistent/prog: no such file or directory");

  // Standard input is the null device.
  auto input = RunProcess({"sh", "-c", "cat; echo end"}, {.capture_stdout = true});
  EXPECT_EQ(input.out, "end\n");
}

// A child leads a session of its own with no controlling terminal, so
// nothing it asks can reach the operator's terminal, and ssh may not open a
// pass-phrase window instead.
TEST(RunProcess, EachChildInASessionOfItsOwnWithoutAPassPhraseWindow) {
  auto run = RunProcess({"sh", "-c", "cat /proc/$$/stat; env | grep '^SSH_ASKPASS_REQUIRE='"}, {.capture_stdout = true});
  ASSERT_FALSE(run.failure) << run.err;
  const size_t close = run.out.rfind(')');
  ASSERT_NE(close, std::string::npos) << run.out;
  int pid = 0, parent = 0, group = 0, session = 0, terminal = -1;
  char state = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "%d", &pid), 1);
  ASSERT_EQ(std::sscanf(run.out.c_str() + close + 1, " %c %d %d %d %d", &state, &parent, &group, &session, &terminal), 5);
  EXPECT_EQ(session, pid);
  EXPECT_EQ(group, pid);
  EXPECT_EQ(terminal, 0);
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "SSH_ASKPASS_REQUIRE=never\n");
}

// An older ssh, which ignores SSH_ASKPASS_REQUIRE, finds no pass-phrase
// program and no display to open it on.
TEST(ChildEnvironmentOf, LeavesOutEverythingThatOpensAPassPhraseWindow) {
  std::string entries[] = {"PATH=/usr/bin", "DISPLAY=:0", "SSH_ASKPASS=/usr/libexec/openssh/ssh-askpass",
                           "SSH_ASKPASS_REQUIRE=force", "DISPLAY_NAME=kept", "LANG=C"};
  std::vector<char*> environment;
  for (auto& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  EXPECT_EQ(ChildEnvironmentOf(environment.data()),
            (std::vector<std::string>{"PATH=/usr/bin", "DISPLAY_NAME=kept", "LANG=C", "SSH_ASKPASS_REQUIRE=never"}));
}

// Whatever this process does with the ending signals (ignored, as a parent
// may hand them down, or blocked, as the run's watch has them), a child
// starts with them at their default and nothing blocked: a stop's SIGTERM
// ends it.
TEST(RunProcess, ChildStartsWithTheEndingSignalsAtTheirDefault) {
  struct sigaction ignore = {}, saved[4];
  ignore.sa_handler = SIG_IGN;
  const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(ending[i], &ignore, &saved[i]), 0);
  const sigset_t blocked = EndingSignals();
  sigset_t previous_mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  auto run = RunProcess({"grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status"}, {.capture_stdout = true});
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  for (int i = 0; i < 4; ++i) ::sigaction(ending[i], &saved[i], nullptr);
  ASSERT_FALSE(run.failure) << run.err;
  unsigned long long ignored = 0, blocked_mask = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "SigBlk: %llx\nSigIgn: %llx", &blocked_mask, &ignored), 2) << run.out;
  for (int signal : ending) {
    const unsigned long long bit = 1ull << (signal - 1);
    EXPECT_EQ(ignored & bit, 0u) << strsignal(signal) << " ignored in the child";
    EXPECT_EQ(blocked_mask & bit, 0u) << strsignal(signal) << " blocked in the child";
  }
}

// Hundreds of threads start children at once: each child's error output
// reaches its own caller whole, every child is reaped, no descriptor leaks,
// and no child holds another's pipe (which would keep a read waiting until
// that stranger ended).
TEST(RunProcess, ManyThreadsAtOnce) {
  testing::TempDir dir;
  const std::string stub = dir / "stub";
  // Writes 64 KiB plus its own tag on standard error; the tag's size varies
  // so a mixed-up or cut capture shows.
  testing::WriteFile(stub,
                     "#!/bin/sh\n"
                     "head -c 65536 /dev/zero | tr '\\0' x >&2\n"
                     "printf 'tag-%s' \"$1\" >&2\n"
                     "exit $(( $1 % 3 ))\n",
                     0755);
  const int before = OpenDescriptors();
  constexpr int kThreads = 300;
  std::vector<ProcessOutcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      outcomes[i] = RunProcess({stub, std::to_string(i)});
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    const std::string tag = "tag-" + std::to_string(i);
    ASSERT_EQ(outcomes[i].err.size(), 65536 + tag.size()) << i;
    EXPECT_EQ(outcomes[i].err.substr(65536), tag);
    EXPECT_EQ(outcomes[i].exit_status, i % 3);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // Nothing left to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Alive, as opposed to gone or a zombie waiting for its parent.
bool Running(pid_t pid) {
  std::string stat;
  if (FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[512];
    size_t got = std::fread(buffer, 1, sizeof buffer, file);
    stat.assign(buffer, got);
    std::fclose(file);
  }
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits, a bounded time, until `count` processes run below this one.
bool DescendantsReach(size_t count) {
  for (int i = 0; i < 500; ++i) {
    if (DescendantProcesses(::getpid()).size() >= count) return true;
    ::usleep(10'000);
  }
  return false;
}

// Whether `count` processes below this one run `program` (after its exec,
// not a shell's child still on its way there).
bool DescendantsRunReach(const std::string& program, size_t count) {
  for (int i = 0; i < 500; ++i) {
    size_t running = 0;
    for (pid_t pid : DescendantProcesses(::getpid())) {
      auto name = ReadWholeFile("/proc/" + std::to_string(pid) + "/comm");
      if (name.ok() && name.value() == program + "\n") ++running;
    }
    if (running >= count) return true;
    ::usleep(10'000);
  }
  return false;
}

// A stop ends the children and what they started, and no child starts after
// it; a second sweep with SIGKILL ends one that ignores SIGTERM.
TEST(SignalDescendants, EndsChildrenAndGrandchildrenAndAStopRefusesNewOnes) {
  ChildSet run;
  ProcessOutcome plain, stubborn;
  std::thread first([&] { plain = run.Run({"sh", "-c", "sleep 1000 & wait"}); });
  std::thread second([&] { stubborn = run.Run({"sh", "-c", "trap '' TERM; sleep 1000 & wait"}); });
  // Both sleeps running before the sweep: after a wait for four processes,
  // the first shell's sleep was once left unsignalled, an orphan holding the
  // first Run's pipe, and the join below waited for it for ever.
  ASSERT_TRUE(DescendantsRunReach("sleep", 2));
  ASSERT_EQ(DescendantProcesses(::getpid()).size(), 4u);  // two shells, two sleeps
  const std::vector<pid_t> started = DescendantProcesses(::getpid());
  EXPECT_FALSE(run.End().killed_at);
  first.join();
  EXPECT_EQ(plain.failure->message(), "signal: terminated");
  // The stubborn shell and its sleep ignore SIGTERM.
  EXPECT_EQ(DescendantProcesses(::getpid()).size(), 2u);
  EXPECT_FALSE(run.End().ended);
  EXPECT_TRUE(run.End(ChildSet::Ending::kAtOnce).killed_at);
  second.join();
  EXPECT_EQ(stubborn.failure->message(), "signal: killed");
  // The sleeps were ended with their shells, not left behind.
  for (pid_t pid : started) {
    int i = 0;
    while (Running(pid) && ++i < 500) ::usleep(10'000);
    EXPECT_FALSE(Running(pid)) << pid;
  }
  EXPECT_TRUE(run.End().ended);

  auto refused = run.Run({"true"});
  EXPECT_FALSE(refused.started);
  EXPECT_EQ(refused.failure->message(), "not started: the run is being interrupted");
  EXPECT_FALSE(RunProcess({"true"}).failure) << "one run's stop is no other's";
}

// A child whose spawn was in flight when the stop came is spawned after the
// stop's sweeps read /proc, and gets the stop's signal as it is listed:
// SIGTERM, or SIGKILL after Ctrl-\ or once the sweeps had reached SIGKILL.
// A SIGTERM there would be ignored by a child that ignores it, and makes
// the kernel drop the SIGKILL that comes after it.
TEST(ChildTable, ASpawnInFlightAtTheStopGetsTheStopsSignalAsItIsListed) {
  using Ending = ChildSet::Ending;
  struct Case {
    std::vector<Ending> ends;
    int signal;
  };
  for (const Case& c : {Case{{Ending::kOrderly}, SIGTERM}, Case{{Ending::kAtOnce}, SIGKILL},
                        Case{{Ending::kOrderly, Ending::kAtOnce}, SIGKILL}}) {
    ChildSet run;
    std::optional<ChildTable::Entry> entry = run.table().Reserve();
    ASSERT_TRUE(entry);
    // The stop, and its sweeps, before the child exists.
    for (Ending ending : c.ends) (void)run.End(ending);
    // Spawned by hand, with nothing blocked, as ChildSet::Run does.
    posix_spawnattr_t attributes;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char sleep[] = "sleep", time[] = "1000";
    char* argv[] = {sleep, time, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, &attributes, argv, environ), 0);
    posix_spawnattr_destroy(&attributes);
    entry->List(pid);
    siginfo_t ended;
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);
    int status = 0;
    ASSERT_EQ(entry->Reap(&status), 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal) << "ends: " << c.ends.size();
  }
}

// Two sets in one process share no child: a set that adopted no orphans
// ends its children without taking another set's child's exit status
// ("wait sh: no child processes" when its orphan pass reaped it).
TEST(ChildSet, EndingOneSetLeavesAnotherSetsChildItsStatus) {
  ChildSet ours, other;
  ProcessOptions options;
  options.on_start = [&] {
    // Our child has ended and waits to be reaped when the other set ends.
    auto ended = [] {
      for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(::getpid())) {
        if (entry.ended) return true;
      }
      return false;
    };
    for (int i = 0; i < 6000 && !ended(); ++i) ::usleep(10'000);
    EXPECT_TRUE(other.End(ChildSet::Ending::kAtOnce).ended);
  };
  const ProcessOutcome outcome = ours.Run({"sh", "-c", "exit 3"}, options);
  EXPECT_EQ(outcome.exit_status, 3) << (outcome.failure ? outcome.failure->message() : "");
}

// Where no pidfd can be had for a child (a seccomp filter, the descriptor
// limit, memory), the stop still ends it, by pid after the check.
TEST(SignalDescendants, EndsAChildForWhichNoPidfdCanBeHad) {
  static int refusal = 0;
  for (int error : {EPERM, EMFILE, ENFILE, ENOMEM, ENOSYS}) {
    refusal = error;
    ChildSet run({}, [](pid_t) {
      errno = refusal;
      return -1;
    });
    ProcessOutcome outcome;
    std::thread worker([&] { outcome = run.Run({"sleep", "1000"}); });
    ASSERT_TRUE(DescendantsReach(1));
    run.table().SignalDescendants(SIGTERM);
    // Unmended, nothing ends the child: the next sweep, by pid, does.
    for (int i = 0; i < 500 && !DescendantProcesses(::getpid()).empty(); ++i) ::usleep(10'000);
    for (pid_t pid : DescendantProcesses(::getpid())) ::kill(pid, SIGKILL);
    worker.join();
    EXPECT_EQ(outcome.failure->message(), "signal: terminated") << strerror(error);
  }
}

// /proc is not read in one instant: a pid that ended and was taken again
// while it was read can make two processes each other's parent. The walk
// still ends, with each process once.
TEST(ProcessSnapshot, WalkEndsOnACycleOfParents) {
  const ProcessSnapshot snapshot({{.pid = 20, .parent = 1}, {.pid = 21, .parent = 20}, {.pid = 20, .parent = 21},
                                  {.pid = 22, .parent = 21}, {.pid = 30, .parent = 2}});
  std::vector<pid_t> found;
  for (const ProcessEntry& entry : snapshot.DescendantsOf(1)) found.push_back(entry.pid);
  EXPECT_EQ(found, (std::vector<pid_t>{20, 21, 22}));
}

// A child that ends before its own child leaves it to this process, where
// the sweep finds it: nothing escapes by being orphaned. In a process of
// its own, as the adoption holds for the whole process.
TEST(SignalDescendantsDeathTest, WhatAnEndedChildLeftBehindIsFoundAndEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildSet run;
        run.table().AdoptOrphans();
        ProcessOutcome outcome;
        // The shell ends at once; its sleep keeps the error pipe open.
        std::thread worker([&] { outcome = run.Run({"sh", "-c", "sleep 1000 & exit 0"}); });
        std::vector<pid_t> left;
        for (int i = 0; i < 6000 && left.empty(); ++i) {
          for (pid_t pid : DescendantProcesses(::getpid())) {
            if (Running(pid) && testing::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n") left.push_back(pid);
          }
          ::usleep(10'000);
        }
        if (left.empty()) ::_exit(4);
        run.table().SignalDescendants(SIGTERM);
        worker.join();
        for (int i = 0; i < 6000 && Running(left[0]); ++i) ::usleep(10'000);
        ::_exit(Running(left[0]) ? 5 : 3);
      },
      ::testing::ExitedWithCode(3), "");
}

// What a child leaves behind and ends later (an ssh master that
// ControlPersist kept) is reaped, never a child that RunProcess waits for.
// (Its waits, like the test's above, give up only after a minute: under
// TSan beside make test's builds three short sleeps took over five seconds
// to end.)
TEST(ChildTableDeathTest, AdoptedOrphansThatEndAreReapedAndListedChildrenKeepTheirStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildSet run;
        run.table().AdoptOrphans();
        auto zombie_children = [] {
          int found = 0;
          for (pid_t pid : DescendantProcesses(::getpid())) {
            auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
            if (stat.ok() && stat.value().find(") Z ") != std::string::npos) ++found;
          }
          return found;
        };
        // Each shell ends at once, leaving a sleep that ends soon after.
        for (int i = 0; i < 3; ++i) {
          if (run.Run({"sh", "-c", "sleep 0.05 </dev/null >/dev/null 2>&1 & exit 0"}).failure) ::_exit(4);
        }
        for (int i = 0; i < 6000 && zombie_children() < 3; ++i) ::usleep(10'000);
        if (zombie_children() < 3) ::_exit(5);
        // Reaping while other threads wait for children of their own.
        std::atomic<bool> done{false};
        std::thread reaper([&] {
          while (!done) {
            run.table().ReapOrphans();
            ::usleep(200);
          }
        });
        bool statuses_kept = true;
        for (int i = 0; i < 30; ++i) {
          auto outcome = run.Run({"sh", "-c", "exit 3"});
          statuses_kept = statuses_kept && outcome.exit_status == 3;
        }
        done = true;
        reaper.join();
        // A pass that meets a spawn in flight reaps nothing, and on a slow
        // machine (tsan, beside other builds) every pass above could: one
        // more with no spawn in flight.
        run.table().ReapOrphans();
        if (!statuses_kept) ::_exit(6);
        ::_exit(zombie_children() == 0 ? 3 : 7);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace packager
