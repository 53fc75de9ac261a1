#include "install/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "base/test_support.h"

namespace packager {
namespace {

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

}  // namespace
}  // namespace packager
