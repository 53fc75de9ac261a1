// Writing the carried path guide (the package and the wrapper) into an empty
// temporary root, in-process, against `cp` of the same two files to the same
// places. The two sides alternate, round after round, and each side's median
// is printed in milliseconds: "<installer> <cp>".
//   path_guide_bench SCRATCH_DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "config/build_settings.h"
#include "config/config.h"
#include "children/process.h"
#include "payload/copy_engine.h"
#include "count_argument.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double Milliseconds(F&& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "path_guide_bench: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace packager;
  const std::optional<int> count = argc > 2 ? CountArgument(argv[2]) : 30;
  if (argc < 2 || argc > 3 || !count) return Fail("usage: path_guide_bench SCRATCH_DIR [ROUNDS]  (ROUNDS from 1)");
  const std::string scratch = argv[1];
  const int rounds = *count;
  auto loaded = LoadConfig(build_settings::CarriedConfigDocument());
  if (!loaded.ok()) return Fail(loaded.error().message());
  Config config = *loaded.value();

  // The sources cp reads: the same bytes, laid out once beforehand.
  const std::string sources = scratch + "/sources";
  Config sources_config = config;
  for (auto& item : sources_config.etc_path_guide) item.target = sources + item.target;
  if (auto err = WritePayloadFiles(sources_config)) return Fail(err->message());

  const std::string root = scratch + "/root";
  Config rooted = config;
  for (auto& item : rooted.etc_path_guide) item.target = root + item.target;
  std::vector<double> installer, cp;
  for (int round = 0; round < rounds; ++round) {
    if (auto err = RemoveAll(root)) return Fail(err->message());
    installer.push_back(Milliseconds([&] {
      if (auto err = WritePayloadFiles(rooted)) std::exit(Fail(err->message()));
    }));
    if (auto err = RemoveAll(root)) return Fail(err->message());
    cp.push_back(Milliseconds([&] {
      for (const auto& item : config.etc_path_guide) {
        if (auto err = MakeDirs(root + item.target.substr(0, item.target.rfind('/')))) std::exit(Fail(err->message()));
        auto run = RunProcess({"cp", sources + item.target, root + item.target});
        if (run.failure) std::exit(Fail("cp: " + run.failure->message() + ": " + run.err));
      }
    }));
  }
  (void)RemoveAll(scratch);
  std::printf("%.3f %.3f\n", Median(installer), Median(cp));
  return 0;
}
