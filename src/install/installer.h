// The object of the installation: the parsed configuration, the language the
// run started in, and where on this host the platform's files are. Built once
// by the entry point after the guards passed.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/error.h"
#include "config/carried_tool.h"
#include "config/config.h"
#include "install/host_lock.h"
#include "install/link_share.h"
#include "install/run_context.h"
#include "install/members.h"
#include "install/node_board.h"
#include "payload/payload_tree.h"

namespace packager {

// The platform's paths on this host. The executable uses these values; tests
// point them at fixtures.
struct PlatformPaths {
  std::string members_file = std::string(kMembersFilePath);
  std::string plugin_dir = std::string(carried_tool::kPluginDir);
  // Held by the installing run; a second one waits for nothing and is
  // refused.
  std::string host_lock = std::string(kHostLockPath);
  // The host's own name as the member file spells it; empty means the
  // kernel's node name.
  std::string host_name;
};

class Installer {
 public:
  // Without a board of the run's, one that never reports a stall and is
  // never stopped.
  explicit Installer(std::shared_ptr<const Config> config, std::shared_ptr<NodeBoard> board = nullptr,
                     std::shared_ptr<RunContext> run = nullptr);

  // Installs on this host and, unless `local_only`, on every online peer.
  Status Install(bool local_only);

  Status CleanPluginDirOnAllHosts();
  Status CreateInstallDirectories();
  void ShowChangeLog();

  // Removes `dir` on every selected peer; fails only when the member list
  // cannot be read.
  Status CleanPluginDirOnPeers(const std::string& dir);
  // Distributes the installation to every selected peer; fails when the
  // member list cannot be read or when any peer failed.
  Status DistributeToPeers();
  // Copies every path-guide target to the node, once it has a turn on the
  // link, and adds the completion line.
  Status CopyTargetsToNode(const std::string& address, LinkShare& link);
  // Installs the carried package on the host at `address` over ssh.
  Status InstallPackage(const std::string& address);

  std::shared_ptr<const Config> config;
  // The payload to write; null means the carried tree, CarriedPayload().
  const PayloadTree* files = nullptr;
  PlatformPaths platform;
  // Where this host and every peer stand, shared with the run's watch; its
  // stop, the run's, ends the flow at the next step.
  std::shared_ptr<NodeBoard> board;
  // The run's stop, pacing, turns on the link and remote calls; without one
  // of the run's, children start unpaced and every peer copies at once.
  std::shared_ptr<RunContext> run;

 private:
  // The online peers, one member per address.
  NodeList SelectPeers(const NodeList& nodes);
  // Runs `work` as `step` on the node at `address`, on the board.
  Status InStep(const std::string& address, NodeStep step, const std::function<Status()>& work);
  // An error once the run was interrupted, so the flow goes no further.
  Status StopIfInterrupted() const;

  // The members already said to share a served member's address.
  std::set<std::string> shared_addresses_said_;
};

std::unique_ptr<Installer> NewInstaller(std::shared_ptr<const Config> config,
                                        std::shared_ptr<NodeBoard> board = nullptr,
                                        std::shared_ptr<RunContext> run = nullptr);

}  // namespace packager
