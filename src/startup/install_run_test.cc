// The run's order as it ends, in a process of its own (a death test): the
// watch's signal mask must cover every thread, and the run adopts the
// process's orphans.
#include "startup/install_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <optional>
#include <thread>

#include "base/test_support.h"
#include "children/process_snapshot.h"
#include "config/build_settings.h"
#include "config/language.h"

namespace packager {
namespace {

using std::chrono::seconds;

// The processes below this one that have not ended.
size_t Running() {
  size_t running = 0;
  for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(::getpid())) running += entry.ended ? 0 : 1;
  return running;
}

// Whether a lock is held on `fd`'s file. An open file description's lock
// conflicts with a process's record lock even in the same process, so this
// sees the run's own.
bool LockHeld(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

// A run whose children get SIGKILL only after ten minutes: an orphan that
// ends of itself on SIGTERM is waited for.
InstallRun::Settings SlowToKill() {
  InstallRun::Settings settings;
  settings.stall_interval = seconds(600);
  settings.run.stop_grace = seconds(600);
  settings.watch = {.summary_wait = seconds(600), .exit_bound = seconds(1200)};
  return settings;
}

// After a stop, the host lock is free only once nothing the run started
// runs any more: an orphan that takes its time to end on SIGTERM holds it
// up, as the watch (which waits for it) ends before the children's table
// and both before the lock.
TEST(InstallRunDeathTest, TheLockGoesOnlyOnceNothingTheRunStartedRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::TempDir dir;
        auto lock = HostLock::Take(dir / "lock");
        if (!lock.ok()) ::_exit(2);
        const int observer_fd = ::open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC);
        std::optional<InstallRun> run(std::in_place, std::move(lock.value()),
                                      LoadConfig(build_settings::CarriedConfigDocument()).value(), PlatformPaths{},
                                      SlowToKill());
        // A child that leaves behind a shell which, on SIGTERM, takes a
        // second to end, and its sleep.
        run->children().Run(
            {"sh", "-c", "sh -c 'trap \"sleep 1; exit 0\" TERM; sleep 1000 & wait' >/dev/null 2>&1 </dev/null &"});
        for (int i = 0; i < 6000 && Running() < 2; ++i) ::usleep(10'000);
        const bool held_at_first = LockHeld(observer_fd);
        std::atomic<size_t> running_when_free{0};
        std::thread observer([&] {
          for (int i = 0; i < 60'000 && LockHeld(observer_fd); ++i) ::usleep(1'000);
          running_when_free = Running();
        });
        ::kill(::getpid(), SIGTERM);
        for (int i = 0; i < 6000 && !run->children().stop_requested(); ++i) ::usleep(10'000);
        run.reset();
        observer.join();
        std::fprintf(stderr, "held at first=%d, running when it was free=%zu, left=%zu\n", held_at_first ? 1 : 0,
                     running_when_free.load(), Running());
        std::fflush(stderr);
        // Removed by hand: the process ends with _exit, and each run left
        // its folder in /tmp.
        std::filesystem::remove_all(dir.path());
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "held at first=1, running when it was free=0, left=0\n");
}

// An exception out of the flow on the main thread (its first line cannot
// be written for want of memory) ends the run as an interruption does: the
// fault said, the summary, status 1, and the orphan the run left is ended
// (SIGTERM) before the lock is free.
TEST(InstallRunDeathTest, AFaultOfTheFlowEndsTheRunAndItsOrphanBeforeTheLockGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedLanguage en("en_US");
        testing::TempDir dir;
        // Everything under `dir`: nothing of this host is touched, should
        // the flow go on.
        auto config = std::make_shared<Config>(*LoadConfig(build_settings::CarriedConfigDocument()).value());
        config->install_path = dir / "install";
        for (auto& item : config->etc_path_guide) item.target = dir / ("targets/" + item.source);
        PlatformPaths platform;
        platform.members_file = dir / "members";
        platform.plugin_dir = dir / "plugins";
        platform.host_name = "self";
        auto lock = HostLock::Take(dir / "lock");
        if (!lock.ok()) ::_exit(2);
        const int observer_fd = ::open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC);
        std::optional<InstallRun> run(std::in_place, std::move(lock.value()), config, platform, SlowToKill());
        // An orphan, as an ssh master is, that ends on SIGTERM.
        run->children().Run({"sh", "-c", "sleep 1000 >/dev/null 2>&1 </dev/null &"});
        for (int i = 0; i < 6000 && Running() < 1; ++i) ::usleep(10'000);
        std::atomic<size_t> running_when_free{0};
        std::thread observer([&] {
          for (int i = 0; i < 60'000 && LockHeld(observer_fd); ++i) ::usleep(1'000);
          running_when_free = Running();
        });
        int status = -1;
        {
          testing::FailingOut output;
          status = run->Install(/*local_only=*/true);
        }
        run.reset();
        observer.join();
        const size_t left = Running();
        for (const ProcessEntry& entry : ProcessSnapshot::Take().DescendantsOf(::getpid())) ::kill(entry.pid, SIGKILL);
        std::fprintf(stderr, "status=%d, running when it was free=%zu, left=%zu\n", status, running_when_free.load(),
                     left);
        std::fflush(stderr);
        std::filesystem::remove_all(dir.path());
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3),
      "^\nInstaller internal error .main.: std::bad_alloc; the installation stops\n"
      "\nInstallation interrupted; where each node stopped:\n"
      "  this host: not started\n"
      "status=1, running when it was free=0, left=0\n$");
}

}  // namespace
}  // namespace packager
