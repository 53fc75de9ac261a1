// The platform-version guard: releases from a certain version on already
// carry the tool, and the installer must not put it there a second time.
// The decision is the one every peer passes too (payload/platform_version.h).
#include <cstdlib>
#include <set>

#include "base/file.h"
#include "config/messages.h"
#include "payload/platform_version.h"
#include "startup/guards.h"

namespace packager {

GuardVerdict CheckPlatformVersion(const std::string& version_file, const PayloadTree& payload) {
  auto content = ReadWholeFile(version_file);
  if (!content.ok()) return GuardVerdict::kGoOn;
  // The guard file is read only once there is a version to compare.
  if (PlatformVersionOf(content.value()).empty()) return GuardVerdict::kGoOn;
  auto guard = payload.ReadFile(kGuardFile);
  std::optional<std::set<std::string>> sensitive;
  if (guard.ok()) sensitive = DecodeSensitiveVersions(guard.value());
  if (!sensitive) {
    ReportInstallerError();
    return GuardVerdict::kExitFailure;
  }
  auto refusal = PlatformRestriction(content.value(), *sensitive);
  if (!refusal) return GuardVerdict::kGoOn;
  ComplainF("请注意，%s %s 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n",
            {refusal->label, refusal->limit});
  return GuardVerdict::kExitFailure;
}

void CheckVersionRestriction() {
  if (CheckPlatformVersion(std::string(kPlatformVersionFile), CarriedPayload()) != GuardVerdict::kGoOn) {
    std::exit(1);
  }
}

}  // namespace packager
