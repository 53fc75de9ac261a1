// Times whole commands the fairest way this machine allows: one run of
// each command in turn, RUNS times over, each start-to-reaped with the
// monotonic clock, and prints each command's median in milliseconds.
//   alternate_exec RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...
// Standard output and error of the commands go to the null device.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "children/process.h"
#include "count_argument.h"

int main(int argc, char** argv) {
  const std::optional<int> count = argc < 3 ? std::nullopt : CountArgument(argv[1]);
  std::vector<std::vector<std::string>> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  const bool every_command_named =
      std::none_of(commands.begin(), commands.end(), [](const auto& command) { return command.empty(); });
  if (!count || !every_command_named) {
    std::fprintf(stderr, "usage: alternate_exec RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...  (RUNS from 1)\n");
    return 2;
  }
  const int runs = *count;
  std::vector<std::vector<double>> times(commands.size());
  packager::ProcessOptions quiet;
  quiet.capture_stderr = false;
  for (int run = 0; run < runs; ++run) {
    for (size_t c = 0; c < commands.size(); ++c) {
      // Every other round in the opposite order: neither side always first.
      const size_t k = run % 2 ? commands.size() - 1 - c : c;
      const auto start = std::chrono::steady_clock::now();
      auto outcome = packager::RunProcess(commands[k], quiet);
      times[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!outcome.started) {
        std::fprintf(stderr, "alternate_exec: %s: %s\n", commands[k][0].c_str(), outcome.failure->message().c_str());
        return 1;
      }
    }
  }
  for (auto& series : times) {
    std::sort(series.begin(), series.end());
    std::printf("%.3f ", series[series.size() / 2]);
  }
  std::printf("\n");
  return 0;
}
