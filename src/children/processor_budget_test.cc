#include "children/processor_budget.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <functional>

#include "base/file.h"
#include "base/test_support.h"
#include "children/processor_sensor.h"

namespace packager {
namespace {

using testing::TempDir;

// Lays `files` (path under the fake root, content) below `root`.
void Lay(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, content] : files) {
    ASSERT_OK(MakeDirs(root + std::string(ParentOf(path))));
    testing::WriteFile(root + path, content);
  }
}

const std::string kV1Mounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
const std::string kV2Mounts = "42 32 0:39 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";

TEST(ProcessorBudget, TheTightestQuotaOfTheCgroupAndItsAncestorsRoundedUp) {
  const std::vector<int> fifteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    size_t processors;
    std::string usage_file;  // under the root
  } cases[] = {
      {"no cgroup files", {}, 15, ""},
      {"v1, a quota on an ancestor",
       {{"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", "4:cpu,cpuacct:/run/job\n3:cpuset:/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/run/job/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/run/job/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/run/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/run/cpu.cfs_period_us", "100000\n"}},
       2, "/sys/fs/cgroup/cpu,cpuacct/run/cpuacct.usage"},
      {"v1, a part of a processor rounds up",
       {{"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", "4:cpu,cpuacct:/job\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       2, "/sys/fs/cgroup/cpu,cpuacct/job/cpuacct.usage"},
      {"v2, the tighter of two levels",
       {{"/proc/self/mountinfo", kV2Mounts},
        {"/proc/self/cgroup", "0::/system.slice/job.service\n"},
        {"/sys/fs/cgroup/system.slice/job.service/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/system.slice/cpu.max", "400000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
       3, "/sys/fs/cgroup/system.slice/job.service/cpu.stat"},
      {"v2, no quota anywhere",
       {{"/proc/self/mountinfo", kV2Mounts},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
       15, ""},
      {"a quota above the mask does not bind",
       {{"/proc/self/mountinfo", kV2Mounts},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/cpu.max", "6400000 100000\n"}},
       15, ""},
      {"a container's own cgroup, mounted as its root",
       {{"/proc/self/mountinfo", "42 32 0:39 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/docker/abc\n"},
        {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2, "/sys/fs/cgroup/cpu.stat"},
  };
  for (const auto& c : cases) {
    TempDir root;
    Lay(root.path(), c.files);
    const ProcessorBudget budget = ReadProcessorBudget(fifteen, root.path());
    EXPECT_EQ(budget.processors, c.processors) << c.name;
    EXPECT_EQ(budget.quota_usage_file, c.usage_file.empty() ? "" : root.path() + c.usage_file) << c.name;
    EXPECT_EQ(budget.cpus.size(), 15u) << c.name;
  }
}

TEST(ProcessorBudget, TheAffinityMaskAsTheProcessSetsIt) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  const std::vector<int> all = AffinityProcessors();
  EXPECT_EQ(all.size(), static_cast<size_t>(CPU_COUNT(&saved)));
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(all.back(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::vector<int> pinned = AffinityProcessors();
  ::sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(pinned, std::vector<int>{all.back()});
}

ProcessorBudget Budget(std::vector<int> cpus, size_t processors, std::string usage_file = "") {
  ProcessorBudget budget;
  budget.cpus = std::move(cpus);
  budget.processors = processors;
  budget.quota_usage_file = std::move(usage_file);
  budget.usage_in_microseconds = true;
  return budget;
}

TEST(ProcessorSensor, ReadsTheProcessorsItMayUseAlone) {
  TempDir root;
  Lay(root.path(), {{"/proc/stat",
                     "cpu  400 0 100 900 0 0 0 0 0 0\n"
                     "cpu0 100 0 0 100 0 0 0 0 0 0\n"
                     "cpu1 200 0 100 0 0 0 0 0 0 0\n"
                     "cpu2 100 0 0 800 0 0 0 0 0 0\n"
                     "intr 12345 1 2 3\n"
                     "procs_running 7\n"}});
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // Two of the three: their lines only, and the machine's count of
  // runnable tasks, said to count the others' too.
  auto two = ProcessorSensor(Budget({0, 1}, 2), root.path()).Read();
  ASSERT_TRUE(two);
  EXPECT_DOUBLE_EQ(two->busy * ticks, 400);
  EXPECT_DOUBLE_EQ(two->capacity * ticks, 500);
  EXPECT_EQ(two->runnable, 7u);
  EXPECT_TRUE(two->runnable_counts_others);
  auto all = ProcessorSensor(Budget({0, 1, 2}, 3), root.path()).Read();
  ASSERT_TRUE(all);
  EXPECT_DOUBLE_EQ(all->busy * ticks, 500);
  EXPECT_EQ(all->runnable, 7u);
  EXPECT_FALSE(all->runnable_counts_others);
  // Under a quota: the cgroup's usage against it.
  testing::WriteFile(root / "cpu.stat", "usage_usec 2500000\nuser_usec 2000000\n");
  auto quota = ProcessorSensor(Budget({0, 1, 2}, 2, root / "cpu.stat"), root.path()).Read();
  ASSERT_TRUE(quota);
  EXPECT_DOUBLE_EQ(quota->busy, 2.5);
  EXPECT_FALSE(quota->runnable);
  EXPECT_FALSE(ProcessorSensor(Budget({0, 1, 2}, 2), root.path()).Read()) << "a quota whose usage cannot be read";
  EXPECT_FALSE(ProcessorSensor(Budget({5}, 1), root.path()).Read()) << "no line of its own";
}

}  // namespace
}  // namespace packager
