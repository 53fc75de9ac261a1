// The end-to-end tests' handle on a simulated cluster (cluster/simcluster):
// bring nodes up and down, run commands on a node, lay and read its files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "install/process.h"

namespace packager::e2e {

// Paths the build hands to the end-to-end tests.
std::string SimclusterTool();   // cluster/simcluster
std::string PackagerPath();     // the installer built with the project's payload
// The aarch64 installer cross-built beside this build, run here under
// emulation; empty when this build has none.
std::string Aarch64PackagerPath();
std::string SharedClusterDir(); // the cluster the CTest fixture brings up
std::string BinaryDir();        // the build folder

class SimCluster {
 public:
  explicit SimCluster(std::string dir) : dir_(std::move(dir)) {}
  // A cluster this handle brought up is taken down with it, also when a
  // test fails half-way.
  ~SimCluster();
  SimCluster(const SimCluster&) = delete;
  SimCluster& operator=(const SimCluster&) = delete;

  const std::string& dir() const { return dir_; }
  Status Up(const std::vector<std::string>& nodes);
  Status Down();
  Status Reset(const std::vector<std::string>& nodes);

  // Runs argv on `node` with `input` as standard input; captures both streams.
  ProcessOutcome Run(const std::string& node, const std::vector<std::string>& argv,
                     const std::string& input = "") const;
  // Runs a shell command line on `node`.
  ProcessOutcome Shell(const std::string& node, const std::string& command,
                       const std::string& input = "") const;
  std::string Ip(const std::string& node) const;
  // Copies a file of this machine onto `node`, keeping its mode.
  Status Put(const std::string& node, const std::string& source, const std::string& target) const;
  Status Write(const std::string& node, const std::string& path, const std::string& content) const;
  // A node's file, or nullopt when it cannot be read.
  std::optional<std::string> Read(const std::string& node, const std::string& path) const;

 private:
  ProcessOutcome Tool(const std::vector<std::string>& args, const std::string& input = "") const;
  std::string dir_;
  bool owned_ = false;
};

}  // namespace packager::e2e
