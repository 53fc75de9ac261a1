#include "payload/platform_version.h"

#include "base/format.h"
#include "base/text.h"
#include "config/carried_tool.h"
#include "config/language.h"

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

std::string PlatformVersionOf(std::string_view version_text) {
  return TrimSpace(version_text.substr(0, version_text.find('\n')));
}

std::optional<PlatformRefusal> PlatformRestriction(std::string_view version_text,
                                                   const std::set<std::string>& sensitive_versions) {
  std::string version = PlatformVersionOf(version_text);
  if (version.empty()) return std::nullopt;
  // Looked up as written, suffix included.
  const bool is_sensitive = sensitive_versions.count(version) > 0;
  // The first releases of each edition that ship the tool themselves.
  std::string limit(is_sensitive ? carried_tool::kSensitiveEditionLimit : carried_tool::kOrdinaryEditionLimit);
  if (ParseVersion(version) < ParseVersion(limit)) return std::nullopt;
  return PlatformRefusal{is_sensitive ? std::string(ToEn("涉密QVP")) : "QVP", std::move(version), std::move(limit)};
}

}  // namespace packager
