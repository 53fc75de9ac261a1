// The object of the installation: the parsed configuration, the run it hands
// down to every step (its children, turns on the link and remote calls), the
// board where every node stands, and where on this host the platform's files
// are. Built once by the entry point after the guards passed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
#include "install/screen.h"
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
  // The run's board must follow the run's stop (NodeBoard's `stop` from
  // run->children.stop()); `screen` is the run's standard output. A null
  // `files` is the carried tree, CarriedPayload().
  Installer(std::shared_ptr<const Config> config, std::shared_ptr<RunContext> run, std::shared_ptr<NodeBoard> board,
            std::shared_ptr<Screen> screen, PlatformPaths platform = {}, const PayloadTree* files = nullptr);
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // Installs on this host and, unless `local_only`, on every online peer.
  Status Install(bool local_only);

  // Removes `dir` on every selected peer; fails only when the member list
  // cannot be read.
  Status CleanPluginDirOnPeers(const std::string& dir);
  // Distributes the installation to every selected peer; fails when the
  // member list cannot be read or when any peer failed.
  Status DistributeToPeers();
  // The node at `address` goes by `label` on the board and in messages
  // (MemberLabel; this host is its address, NodeBoard::kThisHost).
  // Copies every path-guide target to the node, once it has a turn on the
  // link, and adds the completion line.
  Status CopyTargetsToNode(const std::string& address, const std::string& label, LinkShare& link);
  // Installs the carried package on the host at `address` over ssh.
  Status InstallPackage(const std::string& address, const std::string& label);

 private:
  Status CleanPluginDirOnAllHosts();
  Status CreateInstallDirectories();
  void ShowChangeLog();
  // This host's name as the member file spells it.
  std::string ThisHost() const;
  // The online peers, one member per address.
  NodeList SelectPeers(const NodeList& nodes);
  // Whether the tool may be put on the peer at `address`: asks the peer for
  // its platform version, once a run, and keeps the answer. True when the
  // version is below its edition's limit or when there is none; otherwise
  // the peer is named (by `label`, as the board names it), once, and left
  // alone. An error, kept by no one, when the peer could not be asked: it
  // is asked again before anything changes on it. After
  // ReadSensitiveVersions.
  Result<bool> MayInstallOn(const std::string& address, const std::string& label);
  // The guard file's sensitive versions, read once a run; an error when the
  // guard file does not decode.
  Status ReadSensitiveVersions();
  // Whether the peer at `address` answered for its platform this run.
  bool PlatformAsked(const std::string& address) const;
  // Takes the peers left alone (MayInstallOn) out of `selected`.
  void DropPeersLeftAlone(NodeList& selected) const;
  // Runs `work` as `step` of the node that the board names `label`.
  Status InStep(const std::string& label, NodeStep step, const std::function<Status()>& work);
  // An error once the run was interrupted, so the flow goes no further.
  Status StopIfInterrupted() const;

  const std::shared_ptr<const Config> config_;
  // Where this host and every peer stand, shared with the run's watch.
  const std::shared_ptr<NodeBoard> board_;
  // The line open on standard output, shared with the stall reports.
  const std::shared_ptr<Screen> screen_;
  // The run's children and their one stop, its turns on the link and its
  // remote calls.
  const std::shared_ptr<RunContext> run_;
  const PlatformPaths platform_;
  const PayloadTree* const files_;
  // The members already said to share a served member's address.
  std::set<std::string> shared_addresses_said_;
  std::optional<std::set<std::string>> sensitive_versions_;
  // What each peer's platform answered, by address: whether the tool may be
  // put there. Written by the workers.
  mutable std::mutex platforms_mutex_;
  std::map<std::string, bool> may_install_on_;
};

}  // namespace packager
