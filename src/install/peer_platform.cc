// Every peer passes the platform-version restriction this host's start-up
// guard applies, before anything changes on it: a peer whose platform
// already ships the tool (a rolling platform upgrade reaches some nodes
// first) keeps its own tool and plugins. Each peer is asked once a run,
// before its cleanup, by one remote read of its version file's first line;
// the distribution uses the kept answer, and asks a peer that gave none.
#include "base/text.h"
#include "config/language.h"
#include "config/messages.h"
#include "install/installer.h"
#include "payload/carried_files.h"
#include "payload/platform_version.h"

namespace packager {

Status Installer::ReadSensitiveVersions() {
  if (sensitive_versions_) return {};
  auto guard = (files_ ? *files_ : CarriedPayload()).ReadFile(kGuardFile);
  if (guard.ok()) sensitive_versions_ = DecodeSensitiveVersions(guard.value());
  // The build refuses such a guard file unless told not to check.
  if (!sensitive_versions_) return Error(TrimSpace(ToEn("\n安装器异常，请联系原厂技术支持下载最新版本！\n")));
  return {};
}

Result<bool> Installer::MayInstallOn(const std::string& address, const std::string& label) {
  {
    std::lock_guard<std::mutex> lock(platforms_mutex_);
    auto kept = may_install_on_.find(address);
    if (kept != may_install_on_.end()) return kept->second;
  }
  auto line = run_->remote.FirstLine(address, std::string(kPlatformVersionFile));
  // No answer is kept: a peer that could not be asked (rebooting into a
  // platform upgrade, say) is asked again before anything is copied there.
  if (!line.ok()) return line.error();
  std::optional<PlatformRefusal> refusal;
  if (sensitive_versions_) refusal = PlatformRestriction(line.value(), *sensitive_versions_);
  {
    std::lock_guard<std::mutex> lock(platforms_mutex_);
    may_install_on_[address] = !refusal;
  }
  if (refusal) {
    SayF("\n节点 %s 运行 %s %s，该版本已集成 Vorn 工具（%s 及以上版本），保持原样\n",
         {label, refusal->label, refusal->version, refusal->limit});
  }
  return !refusal;
}

bool Installer::PlatformAsked(const std::string& address) const {
  std::lock_guard<std::mutex> lock(platforms_mutex_);
  return may_install_on_.contains(address);
}

void Installer::DropPeersLeftAlone(NodeList& selected) const {
  std::lock_guard<std::mutex> lock(platforms_mutex_);
  std::erase_if(selected, [&](const auto& member) {
    auto kept = may_install_on_.find(member.second.ip);
    return kept != may_install_on_.end() && !kept->second;
  });
}

}  // namespace packager
