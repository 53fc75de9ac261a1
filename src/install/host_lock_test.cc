#include "install/host_lock.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "base/test_support.h"
#include "config/language.h"

namespace packager {
namespace {

// What Take says in another process (the lock is per process): its error
// message, or "taken".
std::string TakeElsewhere(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    auto lock = HostLock::Take(path);
    const std::string said = lock.ok() ? "taken" : lock.error().message();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

TEST(HostLock, SecondRunIsRefusedWithTheHoldersPidUntilTheFirstEnds) {
  testing::TempDir dir;
  const std::string path = dir / "packager.lock";
  {
    ScopedLanguage zh("zh_CN");
    auto held = HostLock::Take(path);
    ASSERT_TRUE(held.ok()) << held.error().message();
    EXPECT_EQ(TakeElsewhere(path),
              "本机已有安装进程在运行 (PID " + std::to_string(::getpid()) + ")，请等待其结束后再试");
    ScopedLanguage en("en_US");
    EXPECT_EQ(TakeElsewhere(path), "Another installation is running on this host (process " +
                                       std::to_string(::getpid()) + "); wait for it to end and try again");
  }
  EXPECT_EQ(TakeElsewhere(path), "taken");
}

// A holder that the kernel cannot name to the asking process, such as one
// outside the pid namespace it runs in (a container's view of the host),
// is refused without a process id, never as "process 0".
TEST(HostLock, HolderOutsideThisPidNamespaceIsRefusedWithoutAProcessId) {
  ScopedLanguage en("en_US");
  testing::TempDir dir;
  const std::string path = dir / "packager.lock";
  auto held = HostLock::Take(path);
  ASSERT_TRUE(held.ok()) << held.error().message();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The first child of a new pid namespace is its init, and sees no
    // process outside it.
    std::string said = "no namespace";
    if (::unshare(CLONE_NEWPID) == 0) {
      const pid_t inside = ::fork();
      if (inside == 0) {
        auto lock = HostLock::Take(path);
        said = lock.ok() ? "taken" : lock.error().message();
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
      }
      ::waitpid(inside, nullptr, 0);
    } else {
      (void)!::write(fds[1], said.data(), said.size());
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  if (said == "no namespace") GTEST_SKIP() << "no new pid namespace here (needs root)";
  EXPECT_EQ(said, "Another installation is running on this host; wait for it to end and try again");
}

TEST(HostLock, RefusalNamesOnlyARealHolder) {
  ScopedLanguage en("en_US");
  EXPECT_EQ(HostLockRefusal(4711).message(),
            "Another installation is running on this host (process 4711); wait for it to end and try again");
  for (pid_t unnamed : {0, -1}) {
    EXPECT_EQ(HostLockRefusal(unnamed).message(),
              "Another installation is running on this host; wait for it to end and try again");
  }
  ScopedLanguage zh("zh_CN");
  EXPECT_EQ(HostLockRefusal(0).message(), "本机已有安装进程在运行，请等待其结束后再试");
}

TEST(HostLock, UnopenableLockFileIsAnError) {
  ScopedLanguage en("en_US");
  auto lock = HostLock::Take("/nonexistent/packager.lock");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(),
            "Cannot take the installation lock: open /nonexistent/packager.lock: no such file or directory");
}

}  // namespace
}  // namespace packager
