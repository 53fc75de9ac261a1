// The two files of the payload that the start-up guards read: the build
// line of etc/version, which dates the installer, and the guard file
// etc/config.json, which lists the sensitive edition's versions. The build
// reads them with the same code before it makes an installer.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "payload/payload_tree.h"

namespace packager {

inline constexpr std::string_view kVersionFile = "etc/version";
inline constexpr std::string_view kGuardFile = "etc/config.json";

// The build time carried in etc/version, read as local time; nullopt when
// the file is missing, has no build line, or its date and time do not parse.
std::optional<std::chrono::system_clock::time_point> BuildTimeOf(const PayloadTree& payload);

// The member names of the guard file's "secret_version" (exact key first,
// else one equal without regard to case); nullopt when it does not decode.
std::optional<std::set<std::string>> DecodeSensitiveVersions(std::string_view text);

}  // namespace packager
