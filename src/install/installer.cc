// The installation flow: clean the tool's leftover plugin directory here and
// on every peer, create the target directories, write the payload, install
// the package on this host, then (in full mode) distribute to every online
// peer. The first failure ends the flow with an error naming its step.
#include "install/installer.h"

#include "base/file.h"
#include "config/carried_tool.h"
#include "config/messages.h"
#include "payload/copy_engine.h"

namespace packager {

Installer::Installer(std::shared_ptr<const Config> config, std::shared_ptr<RunContext> run,
                     std::shared_ptr<NodeBoard> board, std::shared_ptr<Screen> screen, PlatformPaths platform,
                     const PayloadTree* files)
    : config_(std::move(config)),
      board_(std::move(board)),
      screen_(std::move(screen)),
      run_(std::move(run)),
      platform_(std::move(platform)),
      files_(files) {}

Status Installer::StopIfInterrupted() const {
  // Never shown: an interrupted run reports the summary instead.
  if (run_->children.stop_requested()) return Error("interrupted");
  return {};
}

Status Installer::Install(bool local_only) {
  const std::string host = NodeBoard::kThisHost;
  SayLine(local_only ? "开始当前主机安装..." : "开始安装...");
  {
    // This host is in the cleanup until every peer's cleanup has ended.
    auto step = board_->Begin(host, NodeStep::kCleanup, StepKind::kLocalWork);
    if (auto err = CleanPluginDirOnAllHosts()) return MessageError("清理插件目录失败: %w", {*err});
    if (auto err = StopIfInterrupted()) return err;
    step.Succeeded();
  }
  {
    auto step = board_->Begin(host, NodeStep::kCopyingFiles, StepKind::kLocalWork);
    if (auto err = CreateInstallDirectories()) return MessageError("创建目录失败: %w", {*err});
    SayLine("创建目录成功...");
    if (auto err = WritePayloadFiles(*config_, files_ ? *files_ : CarriedPayload())) {
      return MessageError("复制文件失败: %w", {*err});
    }
    if (auto err = StopIfInterrupted()) return err;
    step.Succeeded();
  }
  Status local;
  {
    // The local result completes this line; a stall report written before
    // it puts the line back under itself.
    auto open = screen_->Open(std::string(ToEn("复制文件成功...")));
    local = InstallPackage(host, host);
  }
  if (local) return MessageError("本地安装失败: %w", {*local});
  board_->MarkInstalled(host);
  SayLine("当前主机安装成功！");
  if (!local_only) {
    if (auto err = StopIfInterrupted()) return err;
    if (auto err = DistributeToPeers()) return MessageError("集群分发安装失败: %w", {*err});
    if (auto err = StopIfInterrupted()) return err;
    SayLine("集群分发安装成功！");
  }
  console::Out(Format(config_->GetPostDescription()));
  ShowChangeLog();
  return {};
}

Status Installer::CleanPluginDirOnAllHosts() {
  SayLine("正在清理插件目录残留...");
  if (auto err = RemoveAll(platform_.plugin_dir)) return MessageError("清理本地插件目录失败: %w", {*err});
  if (auto err = CleanPluginDirOnPeers(platform_.plugin_dir)) return err;
  SayLine("插件目录清理完成...");
  return {};
}

Status Installer::CreateInstallDirectories() {
  if (auto err = MakeDirs(config_->install_path)) return err;
  for (const auto& item : config_->etc_path_guide) {
    if (item.type == "file") continue;
    if (auto err = MakeDirs(item.target)) return err;
  }
  return {};
}

void Installer::ShowChangeLog() {
  const std::string separator(12, '=');
  console::Out("\n" + separator + "\n");
  console::Out(Format("%s%s%s\n", {"\033[7m", ToEn(carried_tool::kChangeNotesTitle), "\033[0m"}));
  console::Out(separator + "\n");
  for (std::string_view line : carried_tool::kChangeNotes) {
    console::Out(Format("%s%s%s\n", {"\033[31m", ToEn(line), "\033[0m"}));
  }
}

}  // namespace packager
