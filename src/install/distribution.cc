// The two fan-outs of the installation (plugin cleanup and distribution) and
// the per-node work of the distribution: copy the path-guide targets, add the
// completion line, install the package, check that the installed tool runs.
// A peer whose platform ships the tool is left out of both
// (peer_platform.cc).

#include <sys/stat.h>

#include <algorithm>

#include "base/format.h"
#include "config/carried_tool.h"
#include "config/messages.h"
#include "install/fanout.h"
#include "install/installer.h"
#include "install/node_order.h"
#include "install/remote.h"

namespace packager {
namespace {

// The size of the file this host copies from; 0 for a folder or none.
uint64_t LocalFileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::vector<std::string> LabelsOf(const NodeList& nodes) {
  std::vector<std::string> labels;
  for (const auto& [name, node] : nodes) labels.push_back(MemberLabel(name, node));
  return labels;
}

}  // namespace

std::string Installer::ThisHost() const {
  return platform_.host_name.empty() ? ThisHostName() : platform_.host_name;
}

NodeList Installer::SelectPeers(const NodeList& nodes) {
  NodeList selected = SelectPeersReportingOffline(nodes, ThisHost());
  // Served twice at once, a node would meet itself at its rpm lock and be
  // reported both failed and installed.
  for (const SharedAddress& shared : ServeEachAddressOnce(selected)) {
    // Said once a run, though each fan-out reads the member file again.
    if (!shared_addresses_said_.insert(shared.name).second) continue;
    SayF("节点 %s 与节点 %s 地址相同 (%s)，只服务一次\n", {shared.name, shared.kept_name, shared.ip});
  }
  return selected;
}

Status Installer::InStep(const std::string& label, NodeStep step, const std::function<Status()>& work) {
  auto on_board = board_->Begin(label, step, StepKind::kRemoteCall);
  Status result = work();
  if (!result) on_board.Succeeded();
  return result;
}

Status Installer::CleanPluginDirOnPeers(const std::string& dir) {
  auto nodes = ReadClusterMembers(platform_.members_file);
  if (!nodes.ok()) return nodes.error();
  NodeList selected = SelectPeers(nodes.value());
  DropPeersLeftAlone(selected);
  if (selected.empty()) return {};
  if (auto err = ReadSensitiveVersions()) return err;
  board_->AddPeers(LabelsOf(selected));
  SayF("正在清理集群节点插件目录 (共 %d 个节点)...\n", {selected.size()});
  const std::string command = Format("rm -rf %s", {dir});
  auto report = [](const std::string& label, const Error& err) {
    SayF("\n节点 %s 清理失败: %v\n", {label, err});
  };
  RunFanOut(
      selected,
      [&](const std::string& name, const NodeInfo& node) {
        const std::string label = MemberLabel(name, node);
        // The platform is asked first, within the cleanup: a peer that
        // ships the tool keeps its plugins. One that cannot be asked fails
        // the cleanup with ssh's words, as its removal would have.
        bool left_alone = false;
        if (auto err = InStep(label, NodeStep::kCleanup, [&]() -> Status {
              auto may_install = MayInstallOn(node.ip, label);
              if (!may_install.ok()) return may_install.error();
              left_alone = !may_install.value();
              return left_alone ? Status() : run_->remote.Run(node.ip, command);
            })) {
          report(label, *err);
          return false;
        }
        if (left_alone) board_->Forget(label);
        return true;
      },
      [&](const std::string& name, const NodeInfo& node, const Error& err) {
        const std::string label = MemberLabel(name, node);
        auto never_started = board_->Begin(label, NodeStep::kCleanup, StepKind::kLocalWork);
        report(label, err);
      },
      *screen_, [this] { run_->children.RequestStop(); });
  // The cleanup is best effort: a node that cannot be reached fails again,
  // and counts, in the distribution.
  return {};
}

Status Installer::DistributeToPeers() {
  auto nodes = ReadClusterMembers(platform_.members_file);
  if (!nodes.ok()) return nodes.error();
  // A cluster of this host alone has nothing to distribute, and says
  // nothing. A member file that lags behind can miss this host: the
  // members it lists are peers all the same.
  const std::string this_host = ThisHost();
  const bool only_this_host = std::all_of(nodes.value().begin(), nodes.value().end(),
                                          [&](const auto& member) { return member.first == this_host; });
  if (only_this_host) return {};
  NodeList selected = SelectPeers(nodes.value());
  // Named in the cleanup already; not among the nodes served.
  DropPeersLeftAlone(selected);
  if (selected.empty()) return {};
  if (auto err = ReadSensitiveVersions()) return err;
  board_->AddPeers(LabelsOf(selected));
  SayF("当前集群有效待安装节点数: %d\n正在分发安装中...\n", {selected.size()});
  auto tokens = RunFanOut(
      selected,
      [this](const std::string& name, const NodeInfo& node) {
        const std::string& address = node.ip;
        const std::string label = MemberLabel(name, node);
        // A step cut off by an interruption is no failure of the node's:
        // standard output takes nothing after the stop, and the summary
        // says where the node stopped.
        auto failed = [&](std::string_view text, const Error& err) {
          SayF(text, {label, err});
          return false;
        };
        // A peer the cleanup did not see (the member file changed since),
        // or that gave it no answer, is asked now; one that answers
        // nothing gets nothing. A member without an address is left to the
        // copy, which refuses it before anything starts.
        if (!address.empty() && !PlatformAsked(address)) {
          auto probe = board_->Begin(label, NodeStep::kPlatformProbe, StepKind::kRemoteCall);
          auto may_install = MayInstallOn(address, label);
          if (!may_install.ok()) return failed("\n节点: %s 分发文件失败: %v\n", may_install.error());
          probe.Succeeded();
          if (!may_install.value()) {
            board_->Forget(label);
            return true;
          }
        }
        if (auto err = CopyTargetsToNode(address, label, run_->link)) {
          return failed("\n节点: %s 分发文件失败: %v\n", *err);
        }
        if (auto err = InstallPackage(address, label)) return failed("\n节点: %s 安装失败: %v\n", *err);
        const std::string version_check =
            Format("%s %s", {carried_tool::kInstalledTool, carried_tool::kVersionOption});
        if (auto err = InStep(label, NodeStep::kVersionCheck, [&] { return run_->remote.Exec(address, version_check); })) {
          return failed("\n节点 %s 的Vorn版本检查失败: %v\n", *err);
        }
        board_->MarkInstalled(label);
        SayF("\n节点 %s 安装成功\n", {label});
        return true;
      },
      [this](const std::string& name, const NodeInfo& node, const Error& err) {
        const std::string label = MemberLabel(name, node);
        auto never_started = board_->Begin(label, NodeStep::kCopyingFiles, StepKind::kLocalWork);
        SayF("\n节点: %s 分发文件失败: %v\n", {label, err});
      },
      *screen_, [this] { run_->children.RequestStop(); });
  std::vector<std::string> failed;
  for (const auto& token : tokens) {
    if (!token.ok) failed.push_back(MemberLabel(token.name, selected.at(token.name)));
  }
  if (failed.empty()) return {};
  SortNodes(failed);
  // Every failed node is one item; one without an address is named.
  std::string list;
  for (size_t i = 0; i < failed.size(); ++i) list += (i > 0 ? ", " : "") + failed[i];
  return MessageError("%d 个节点分发安装失败: %s", {failed.size(), list});
}

Status Installer::CopyTargetsToNode(const std::string& address, const std::string& label, LinkShare& link) {
  // A step of its own: the stall report tells a peer queued for the link
  // from one whose copy does not move.
  std::optional<LinkShare::Turn> turn = [&] {
    auto queued = board_->Begin(label, NodeStep::kLinkQueue, StepKind::kQueued);
    std::optional<LinkShare::Turn> given = link.Wait(run_->children.stop());
    if (given) queued.Succeeded();
    return given;
  }();
  if (!turn) return Error("not copied: the run is being interrupted");
  auto copied = InStep(label, NodeStep::kCopyingFiles, [&]() -> Status {
    for (const auto& item : config_->etc_path_guide) {
      // Timed for the turns (every peer copies the same files) from rsync's
      // start: a wait for a place to start it says nothing of the link.
      const uint64_t bytes = LocalFileSize(item.target);
      std::optional<LinkShare::Copy> copy;
      Status err = run_->remote.Rsync(address, item.target, [&] { copy = link.BeginCopy(bytes); });
      if (err) {
        if (copy) link.NotCopied(*copy);
        return err;
      }
      if (copy) link.Copied(*copy);
      board_->NoteProgress();
    }
    return {};
  });
  turn.reset();
  if (copied) return copied;
  return InStep(label, NodeStep::kCompletionLine, [&] { return run_->remote.AddCompletion(address); });
}

Status Installer::InstallPackage(const std::string& address, const std::string& label) {
  const PathGuideItem* package = config_->PackageItem();
  if (!package) return MessageError("未找到安装包路径");
  auto probe = board_->Begin(label, NodeStep::kPackageManagerProbe, StepKind::kRemoteCall);
  const std::string package_manager = run_->remote.RpmCommand(address);
  // A probe cut off by an interruption is no answer; the fallback it gives
  // is never used.
  if (auto err = StopIfInterrupted()) return err;
  probe.Succeeded();
  const std::string command = Format("%s %s", {package_manager, package->target});
  return InStep(label, NodeStep::kPackageInstall, [&]() -> Status {
    ProcessOutcome ssh = run_->remote.Ssh(address, command);
    if (ssh.failure) return MessageError("节点 %s 安装失败: %s", {label, ssh.err});
    return {};
  });
}

}  // namespace packager
