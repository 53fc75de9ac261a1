// An exception out of the installation flow on the main thread (a message
// that cannot be formatted or written under memory pressure) ends the run
// as an interruption does: the fault said, the summary, status 1, and the
// host lock free once Dispatch has returned. In a process of its own (a
// death test): before, the exception left Dispatch, and the process ended
// by std::terminate.
#include "startup/entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/test_support.h"
#include "config/build_settings.h"
#include "config/language.h"

namespace packager {
namespace {

// Whether another process can take the lock on `path` now.
bool LockFreeForAnother(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void LocalInstallWhoseFirstLineThrows(const std::string& dir) {
  ScopedLanguage en("en_US");
  // Everything under `dir`, and no program to start: nothing of this host
  // is touched, should the flow go on.
  ::setenv("PATH", dir.c_str(), 1);
  auto owned = std::make_shared<Config>(*LoadConfig(build_settings::CarriedConfigDocument()).value());
  owned->install_path = dir + "/install";
  for (auto& item : owned->etc_path_guide) item.target = dir + "/targets/" + item.source;
  PlatformPaths platform;
  platform.members_file = dir + "/members";
  platform.plugin_dir = dir + "/plugins";
  platform.host_lock = dir + "/lock";
  platform.host_name = "self";
  int status = -1;
  {
    testing::FailingOut output;
    status = Dispatch(owned, {"packager", owned->local_install_cmd}, platform);
  }
  const bool lock_free = LockFreeForAnother(platform.host_lock);
  console::WriteMessage(2, "status=" + std::to_string(status) + " lock_free=" + (lock_free ? "1" : "0") + "\n");
  std::filesystem::remove_all(dir);
  ::_exit(3);
}

TEST(DispatchDeathTest, AnExceptionOutOfTheFlowEndsTheRunAsAnInterruptionDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  EXPECT_EXIT(LocalInstallWhoseFirstLineThrows(dir.path()), ::testing::ExitedWithCode(3),
              "^\nInstaller internal error .main.: std::bad_alloc; the installation stops\n"
              "\nInstallation interrupted; where each node stopped:\n"
              "  this host: not started\n"
              "status=1 lock_free=1\n$");
}

}  // namespace
}  // namespace packager
