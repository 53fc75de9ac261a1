// What the processors this process may use have done: the sensor of the
// pacing of children. It reads the lines of /proc/stat for those
// processors alone, or, where a CPU quota binds, the cgroup's own usage
// against its quota (nothing where that cannot be read); and, with no
// quota, the machine's count of runnable tasks, which is theirs where they
// are the whole machine and bounds theirs from above where not (a quota's
// throttled tasks are not runnable, so there it says nothing).
//
// A read's cost grows with the host (/proc/stat has a line a processor and
// one of every interrupt's count): the admission never reads it under its
// lock, and spaces reads at least a hundred times a read's cost apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "children/processor_budget.h"

namespace packager {

// Counters that only grow, in processor-seconds: the time the processors
// were busy, and the time they had to give; and the machine's tasks
// runnable now, where no quota binds, counting others' unless these
// processors are all of the machine's.
struct ProcessorSample {
  double busy = 0;
  double capacity = 0;
  std::optional<uint64_t> runnable;
  bool runnable_counts_others = false;
};

// The processor time the calling thread has used: what a read costs.
std::chrono::nanoseconds ThreadProcessorTime();

class ProcessorSensor {
 public:
  // `root` is put in front of every path read (tests lay a fake tree there).
  explicit ProcessorSensor(ProcessorBudget budget, std::string root = "");
  // Nullopt where nothing can be read.
  std::optional<ProcessorSample> Read() const;

 private:
  const ProcessorBudget budget_;
  const std::string stat_path_;  // /proc/stat under the root
  const double ticks_per_second_;
};

}  // namespace packager
