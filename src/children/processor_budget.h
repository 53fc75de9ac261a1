// The processors this process may use: those its affinity mask allows, and
// fewer where a CPU quota binds it (a container's --cpus, systemd's
// CPUQuota=, a cgroup's cpu.max or cpu.cfs_quota_us, here or on any
// ancestor). Hosts pin the installer with taskset, and run it in containers
// whose quota is a fraction of the machine: the pacing of children reads
// what it may use, not the whole machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace packager {

struct ProcessorBudget {
  // The processors of the affinity mask, by number.
  std::vector<int> cpus;
  // How many processors' worth it may use: the mask's count, or the
  // tightest quota, rounded up, when that is fewer.
  size_t processors = 1;
  // Where the cgroup of the binding quota counts the processor time its
  // tasks used: cgroup v2's cpu.stat ("usage_usec"), or v1's cpuacct.usage
  // (nanoseconds). Empty when no quota binds.
  std::string quota_usage_file;
  bool usage_in_microseconds = false;
};

// The processors of this process's affinity mask, sized for the host (more
// than the 1,024 of a plain cpu_set_t); {0} when the mask cannot be read.
std::vector<int> AffinityProcessors();

// The budget of a process that may run on `cpus`, from its cgroups as
// /proc/self/cgroup and /proc/self/mountinfo name them. `root` is put in
// front of every path read (tests lay a fake tree there).
ProcessorBudget ReadProcessorBudget(std::vector<int> cpus, const std::string& root = "");

}  // namespace packager
