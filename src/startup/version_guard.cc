// The platform-version guard: releases from a certain version on already
// carry the tool, and the installer must not put it there a second time.
// The sensitive edition has versions of its own, listed in the guard file.
#include <cstdlib>
#include <set>

#include "base/file.h"
#include "base/format.h"
#include "config/messages.h"
#include "base/text.h"
#include "config/carried_tool.h"
#include "startup/guards.h"

namespace packager {
std::string ParseVersion(const std::string& version) {
  std::string kept = version.substr(0, version.find('_'));
  std::string comparable;
  size_t start = 0;
  for (;;) {
    size_t dot = kept.find('.', start);
    comparable += Format("%08.8s", {kept.substr(start, dot - start)});
    if (dot == std::string::npos) return comparable;
    start = dot + 1;
  }
}

GuardVerdict CheckPlatformVersion(const std::string& version_file, const PayloadTree& payload) {
  auto content = ReadWholeFile(version_file);
  if (!content.ok()) return GuardVerdict::kGoOn;
  const std::string& text = content.value();
  const std::string version = TrimSpace(std::string_view(text).substr(0, text.find('\n')));
  if (version.empty()) return GuardVerdict::kGoOn;
  auto guard = payload.ReadFile(kGuardFile);
  std::optional<std::set<std::string>> sensitive;
  if (guard.ok()) sensitive = DecodeSensitiveVersions(guard.value());
  if (!sensitive) {
    ReportInstallerError();
    return GuardVerdict::kExitFailure;
  }
  const bool is_sensitive = sensitive->count(version) > 0;
  const std::string label = is_sensitive ? std::string(ToEn("涉密QVP")) : "QVP";
  // The first releases of each edition that ship the tool themselves.
  const std::string limit(is_sensitive ? carried_tool::kSensitiveEditionLimit : carried_tool::kOrdinaryEditionLimit);
  if (ParseVersion(version) < ParseVersion(limit)) return GuardVerdict::kGoOn;
  ComplainF("请注意，%s %s 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n", {label, limit});
  return GuardVerdict::kExitFailure;
}

void CheckVersionRestriction() {
  if (CheckPlatformVersion(std::string(kPlatformVersionFile), CarriedPayload()) != GuardVerdict::kGoOn) {
    std::exit(1);
  }
}

}  // namespace packager
