#include "children/processor_sensor.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "base/clock.h"
#include "base/file.h"

namespace packager {
namespace {

// The busy and the whole time of one "cpu" line of /proc/stat, in ticks.
bool ParseCpuLine(const char* fields, double* busy, double* total) {
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (std::sscanf(fields, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                          " %" SCNu64,
                  &user, &nice, &system, &idle, &iowait, &irq, &softirq, &steal) < 4) {
    return false;
  }
  const uint64_t busy_ticks = user + nice + system + irq + softirq + steal;
  *busy += static_cast<double>(busy_ticks);
  *total += static_cast<double>(busy_ticks + idle + iowait);
  return true;
}

std::optional<ProcessorSample> ReadQuotaUsage(const ProcessorBudget& budget) {
  if (budget.quota_usage_file.empty()) return std::nullopt;
  auto content = ReadWholeFile(budget.quota_usage_file);
  if (!content.ok()) return std::nullopt;
  uint64_t used = 0;
  if (budget.usage_in_microseconds) {
    const size_t at = content.value().find("usage_usec ");
    if (at == std::string::npos || std::sscanf(content.value().c_str() + at, "usage_usec %" SCNu64, &used) != 1) {
      return std::nullopt;
    }
  } else if (std::sscanf(content.value().c_str(), "%" SCNu64, &used) != 1) {
    return std::nullopt;
  }
  ProcessorSample sample;
  sample.busy = static_cast<double>(used) / (budget.usage_in_microseconds ? 1e6 : 1e9);
  const double now = std::chrono::duration<double>(MonotonicClock::now().time_since_epoch()).count();
  sample.capacity = now * static_cast<double>(budget.processors);
  return sample;
}

std::optional<ProcessorSample> ReadStat(const std::string& path, const std::vector<int>& cpus,
                                        double ticks_per_second) {
  auto content = ReadWholeFile(path);
  if (!content.ok()) return std::nullopt;
  const std::string& stat = content.value();
  ProcessorSample sample;
  double busy = 0, total = 0;
  size_t online = 0, counted = 0;
  for (size_t at = 0; at < stat.size();) {
    const size_t end = std::min(stat.find('\n', at), stat.size());
    const std::string_view line(stat.data() + at, end - at);
    if (line.starts_with("cpu") && !line.starts_with("cpu ")) {
      int cpu = -1;
      int skip = 0;
      if (std::sscanf(stat.c_str() + at, "cpu%d %n", &cpu, &skip) == 1 && skip > 0) {
        ++online;
        if (std::binary_search(cpus.begin(), cpus.end(), cpu) &&
            ParseCpuLine(stat.c_str() + at + skip, &busy, &total)) {
          ++counted;
        }
      }
    } else if (line.starts_with("procs_running ")) {
      uint64_t runnable = 0;
      if (std::sscanf(stat.c_str() + at, "procs_running %" SCNu64, &runnable) == 1) sample.runnable = runnable;
    }
    at = end + 1;
  }
  if (counted == 0) return std::nullopt;
  sample.runnable_counts_others = counted < online;
  sample.busy = busy / ticks_per_second;
  sample.capacity = total / ticks_per_second;
  return sample;
}

}  // namespace

std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ProcessorSensor::ProcessorSensor(ProcessorBudget budget, std::string root)
    : budget_(std::move(budget)), stat_path_(root + "/proc/stat"), ticks_per_second_([] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? static_cast<double>(ticks) : 100.0;
      }()) {}

std::optional<ProcessorSample> ProcessorSensor::Read() const {
  // Under a quota the processors' own lines say nothing of what the quota
  // leaves: its cgroup's usage, or nothing.
  if (budget_.processors < budget_.cpus.size()) return ReadQuotaUsage(budget_);
  return ReadStat(stat_path_, budget_.cpus, ticks_per_second_);
}

}  // namespace packager
