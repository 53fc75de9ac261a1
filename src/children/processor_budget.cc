#include "children/processor_budget.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "base/file.h"

namespace packager {
namespace {

// A cgroup hierarchy as mounted here: where its root is, and which part of
// the cgroup tree the mount shows.
struct Mount {
  std::string point;
  std::string root;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool Lists(const std::string& comma_separated, const std::string& name) {
  return std::ranges::count(Split(comma_separated, ','), name) > 0;
}

// The mount of cgroup v2 (`controller` empty), or of the v1 hierarchy that
// holds `controller`.
std::optional<Mount> FindMount(const std::string& mountinfo, const std::string& controller) {
  for (const auto& line : Split(mountinfo, '\n')) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> before = Split(line.substr(0, dash), ' ');
    const std::vector<std::string> after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const bool found = controller.empty() ? after[0] == "cgroup2"
                                          : after[0] == "cgroup" && Lists(after[2], controller);
    if (found) return Mount{before[4], before[3]};
  }
  return std::nullopt;
}

// The cgroup path of this process in v2 (`controller` empty) or in the v1
// hierarchy that holds `controller`.
std::optional<std::string> CgroupPath(const std::string& cgroups, const std::string& controller) {
  for (const auto& line : Split(cgroups, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (controller.empty() ? line.substr(0, first) == "0" && controllers.empty() : Lists(controllers, controller)) {
      return line.substr(second + 1);
    }
  }
  return std::nullopt;
}

// The folder of `path` under `mount`: the mount shows the tree from its
// root on (a container's namespace shows its own cgroup as "/").
std::string FolderOf(const Mount& mount, const std::string& path) {
  std::string relative = path;
  if (mount.root != "/" && relative.rfind(mount.root, 0) == 0) relative = relative.substr(mount.root.size());
  if (relative == "/") relative.clear();
  return mount.point + relative;
}

std::optional<int64_t> Number(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return std::nullopt;
  return value;
}

// Processors a quota of `quota` per `period` allows, rounded up; nullopt
// for no quota.
std::optional<size_t> QuotaProcessors(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<size_t>((*quota + *period - 1) / *period);
}

}  // namespace

std::vector<int> AffinityProcessors() {
  // The kernel refuses a mask smaller than its own with EINVAL.
  for (int size = 1024; size <= (1 << 22); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      std::vector<int> cpus;
      for (int cpu = 0; cpu < size; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(cpu);
      }
      CPU_FREE(set);
      if (!cpus.empty()) return cpus;
      break;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  return {0};
}

ProcessorBudget ReadProcessorBudget(std::vector<int> cpus, const std::string& root) {
  ProcessorBudget budget;
  budget.cpus = std::move(cpus);
  budget.processors = budget.cpus.empty() ? 1 : budget.cpus.size();
  auto read = [&](const std::string& path) -> std::string {
    auto content = ReadWholeFile(root + path);
    return content.ok() ? content.value() : std::string();
  };
  const std::string mountinfo = read("/proc/self/mountinfo");
  const std::string cgroups = read("/proc/self/cgroup");
  auto bind = [&](size_t processors, std::string usage_file, bool microseconds) {
    if (processors == 0 || processors >= budget.processors) return;
    budget.processors = processors;
    budget.quota_usage_file = std::move(usage_file);
    budget.usage_in_microseconds = microseconds;
  };
  // cgroup v2: cpu.max ("max 100000" or "200000 100000") in the process's
  // cgroup and every ancestor up to the mount's root.
  if (auto mount = FindMount(mountinfo, ""); mount) {
    if (auto path = CgroupPath(cgroups, ""); path) {
      for (std::string folder = FolderOf(*mount, *path);; folder = std::string(ParentOf(folder))) {
        const std::vector<std::string> max = Split(read(folder + "/cpu.max"), ' ');
        if (max.size() == 2) {
          if (auto processors = QuotaProcessors(Number(max[0]), Number(max[1]))) {
            bind(*processors, root + folder + "/cpu.stat", true);
          }
        }
        if (folder.size() <= mount->point.size()) break;
      }
    }
  }
  // cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us, the
  // usage in the cpuacct hierarchy at the same level.
  auto cpu_mount = FindMount(mountinfo, "cpu");
  auto cpu_path = CgroupPath(cgroups, "cpu");
  if (cpu_mount && cpu_path) {
    // The usage is the quota's own only where the process sits in the same
    // cgroup of both hierarchies (as where they are mounted together).
    auto acct_mount = FindMount(mountinfo, "cpuacct");
    auto acct_path = CgroupPath(cgroups, "cpuacct");
    std::string acct = acct_mount && acct_path && *acct_path == *cpu_path ? FolderOf(*acct_mount, *acct_path) : "";
    for (std::string folder = FolderOf(*cpu_mount, *cpu_path);; folder = std::string(ParentOf(folder))) {
      auto processors = QuotaProcessors(Number(read(folder + "/cpu.cfs_quota_us")),
                                        Number(read(folder + "/cpu.cfs_period_us")));
      if (processors) bind(*processors, acct.empty() ? "" : root + acct + "/cpuacct.usage", false);
      if (folder.size() <= cpu_mount->point.size()) break;
      if (!acct.empty() && acct.size() > acct_mount->point.size()) acct = std::string(ParentOf(acct));
    }
  }
  return budget;
}

}  // namespace packager
