// What one look at the processors costs the pacing of children: the
// sensor's read of /proc/stat, timed on this machine's own file and on
// files laid like those of larger hosts (a line a processor, and an "intr"
// line of one count an interrupt), since the file grows with both.
//   sensor_cost [READS]
// Prints first how many processors a run started here would count (its
// affinity mask, and the CPU quota of its cgroup); then, per file, its
// size, the median microseconds of processor time a read takes, and the
// least time the admission then leaves between two looks (a hundred times
// a read, at least 10 ms), which keeps the looks within 1 % of one
// processor.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "children/processor_budget.h"
#include "children/processor_sensor.h"
#include "count_argument.h"

namespace {

// A /proc/stat of `processors` processors and `interrupts` interrupt counts.
std::string FakeStat(int processors, int interrupts) {
  std::string text = "cpu  123456 789 234567 98765432 1234 0 5678 0 0 0\n";
  for (int cpu = 0; cpu < processors; ++cpu) {
    text += "cpu" + std::to_string(cpu) + " 12345 78 23456 9876543 123 0 567 0 0 0\n";
  }
  text += "intr 987654321";
  for (int i = 0; i < interrupts; ++i) text += i % 7 ? " 0" : " 123456";
  text += "\nctxt 123456789\nbtime 1700000000\nprocesses 123456\nprocs_running 3\nprocs_blocked 0\n";
  text += "softirq 12345 1 2 3 4 5 6 7 8 9 10\n";
  return text;
}

double MedianReadMicroseconds(const packager::ProcessorSensor& sensor, int reads) {
  std::vector<double> times;
  for (int i = 0; i < reads; ++i) {
    // The processor time a read took, as the admission counts it.
    const auto start = packager::ThreadProcessorTime();
    auto sample = sensor.Read();
    const auto end = packager::ThreadProcessorTime();
    if (!sample) return -1;
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

void Row(const char* what, size_t bytes, double micros) {
  const double interval_ms = std::max(10.0, 100 * micros / 1000);
  std::printf("%-44s %9zu bytes %9.1f us a read  looks at least %6.1f ms apart (%.2f %% of a processor)\n", what,
              bytes, micros, interval_ms, 100 * micros / 1000 / interval_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> count = argc > 1 ? CountArgument(argv[1]) : 1000;
  if (argc > 2 || !count) {
    std::fprintf(stderr, "usage: sensor_cost [READS]  (READS from 1)\n");
    return 2;
  }
  const int reads = *count;
  {
    // What the pacing of a run started here would count.
    const packager::ProcessorBudget budget = packager::ReadProcessorBudget(packager::AffinityProcessors());
    std::printf("this process may use %zu processors (%zu in its affinity mask%s%s)\n", budget.processors,
                budget.cpus.size(), budget.quota_usage_file.empty() ? "" : "; the quota's usage in ",
                budget.quota_usage_file.c_str());
  }
  {
    packager::ProcessorBudget budget;
    budget.cpus = packager::AffinityProcessors();
    budget.processors = budget.cpus.size();
    const packager::ProcessorSensor sensor(budget);
    auto stat = packager::ReadWholeFile("/proc/stat");
    Row("this machine's /proc/stat", stat.ok() ? stat.value().size() : 0, MedianReadMicroseconds(sensor, reads));
  }
  char dir[] = "/tmp/sensor-cost-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string root = dir;
  (void)packager::MakeDirs(root + "/proc");
  const struct {
    int processors, interrupts;
  } hosts[] = {{2, 64}, {16, 512}, {64, 2048}, {128, 4096}, {256, 8192}};
  for (const auto& host : hosts) {
    const std::string text = FakeStat(host.processors, host.interrupts);
    FILE* file = std::fopen((root + "/proc/stat").c_str(), "w");
    if (!file) return 1;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    packager::ProcessorBudget budget;
    for (int cpu = 0; cpu < host.processors; ++cpu) budget.cpus.push_back(cpu);
    budget.processors = budget.cpus.size();
    const packager::ProcessorSensor sensor(budget, root);
    const std::string what = "laid file, " + std::to_string(host.processors) + " processors, " +
                             std::to_string(host.interrupts) + " interrupts";
    Row(what.c_str(), text.size(), MedianReadMicroseconds(sensor, reads));
  }
  (void)packager::RemoveAll(root);
  return 0;
}
