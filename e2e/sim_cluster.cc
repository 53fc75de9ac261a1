#include "e2e/sim_cluster.h"

#include <cstdlib>
#include <fstream>

#include "base/file.h"

namespace packager::e2e {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string SimclusterTool() { return PACKAGER_SIMCLUSTER; }
std::string PackagerPath() { return PACKAGER_EXECUTABLE; }
std::string Aarch64PackagerPath() { return PACKAGER_AARCH64_EXECUTABLE; }
std::string SharedClusterDir() { return PACKAGER_CLUSTER_DIR; }
std::string BinaryDir() { return PACKAGER_BINARY_DIR; }

SimCluster::~SimCluster() {
  if (owned_) (void)Down();
}

ProcessOutcome SimCluster::Tool(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv = {SimclusterTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.capture_stdout = true;
  std::string input_path;
  if (!input.empty()) {
    char pattern[] = "/tmp/simcluster-input-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    input_path = pattern;
    std::ofstream(input_path, std::ios::binary) << input;
    options.stdin_path = input_path;
  }
  ProcessOutcome outcome = RunProcess(argv, options);
  if (!input_path.empty()) ::unlink(input_path.c_str());
  return outcome;
}

Status SimCluster::Up(const std::vector<std::string>& nodes) {
  std::vector<std::string> args = {"up", dir_};
  args.insert(args.end(), nodes.begin(), nodes.end());
  owned_ = true;
  auto outcome = Tool(args);
  if (outcome.failure) return Error("simcluster up: " + outcome.err);
  return {};
}

Status SimCluster::Down() {
  owned_ = false;
  auto outcome = Tool({"down", dir_});
  if (outcome.failure) return Error("simcluster down: " + outcome.err);
  return {};
}

Status SimCluster::Reset(const std::vector<std::string>& nodes) {
  std::vector<std::string> args = {"reset", dir_};
  args.insert(args.end(), nodes.begin(), nodes.end());
  auto outcome = Tool(args);
  if (outcome.failure) return Error("simcluster reset: " + outcome.err);
  return {};
}

ProcessOutcome SimCluster::Run(const std::string& node, const std::vector<std::string>& argv,
                               const std::string& input) const {
  std::vector<std::string> args = {"run", dir_, node, "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  return Tool(args, input);
}

ProcessOutcome SimCluster::Shell(const std::string& node, const std::string& command,
                                 const std::string& input) const {
  return Run(node, {"sh", "-c", command}, input);
}

std::string SimCluster::Ip(const std::string& node) const {
  return Trimmed(Tool({"ip", dir_, node}).out);
}

Status SimCluster::Put(const std::string& node, const std::string& source,
                       const std::string& target) const {
  auto outcome = Tool({"put", dir_, node, source, target});
  if (outcome.failure) return Error("simcluster put: " + outcome.err);
  return {};
}

Status SimCluster::Write(const std::string& node, const std::string& path,
                         const std::string& content) const {
  auto outcome = Run(node, {"sh", "-c", "mkdir -p \"$(dirname \"$1\")\" && cat > \"$1\"", "write", path},
                     content);
  if (outcome.failure) return Error("write " + path + " on " + node + ": " + outcome.err);
  return {};
}

std::optional<std::string> SimCluster::Read(const std::string& node, const std::string& path) const {
  auto outcome = Run(node, {"cat", path});
  if (outcome.failure) return std::nullopt;
  return outcome.out;
}

}  // namespace packager::e2e
