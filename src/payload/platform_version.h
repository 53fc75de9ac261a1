// The platform-version restriction, for this host and for every peer alike:
// platform releases from a certain version on ship the tool themselves, and
// the installer must not put it there a second time. The version is the
// first line of the platform's version file; the sensitive edition's
// versions are the member names of the guard file's "secret_version"
// (DecodeSensitiveVersions), and that edition has a limit of its own.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace packager {

// "6.12.0_P" -> "000000060000001200000000": components cut or zero-padded to
// 8 characters each, comparable byte by byte.
std::string ParseVersion(const std::string& version);

// The platform version a version file's text holds: its first line, without
// the white space around it. Empty when there is none.
std::string PlatformVersionOf(std::string_view version_text);

// Why a platform is left alone: its edition's label ("QVP", or the
// sensitive edition's in the run's language), its version and the first
// version of that edition that ships the tool.
struct PlatformRefusal {
  std::string label;
  std::string version;
  std::string limit;
};

// Decides from a version file's text (or what a node read of its first
// line) and the sensitive edition's versions: nullopt when the tool may be
// installed (no version, or one below its edition's limit), otherwise the
// refusal.
std::optional<PlatformRefusal> PlatformRestriction(std::string_view version_text,
                                                   const std::set<std::string>& sensitive_versions);

}  // namespace packager
