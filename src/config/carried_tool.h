// What this installer knows of the tool it carries, vorn, beyond its
// configuration document: where the package puts the tool and its
// completion script, the wrapper's place, the plugin folder left from
// earlier versions, root's profile and the completion line added to it,
// the change notes shown after an installation, and the platform versions
// that already ship the tool. A build for a new version of the same tool
// keeps or updates these; the package, the wrapper, the configuration and
// the download host come from the build's options. The build refuses a
// text here that the peers' shell would read otherwise than as written
// (src/payload/shell_reading.h).
#pragma once

#include <string_view>

namespace packager::carried_tool {

// The tool as its package installs it, and how the installer checks that
// it runs.
inline constexpr std::string_view kInstalledTool = "/qo/bin/vorn";
inline constexpr std::string_view kVersionOption = "--version";
// Where the wrapper goes; the copy engine makes this target executable.
inline constexpr std::string_view kWrapperTarget = "/qo/sbin/vorn";
// Left by earlier versions; removed on every node before installing.
inline constexpr std::string_view kPluginDir = "/qo/data/local/vorn/plugins";
// Root's profile on each peer, and the line added to it: it sources the
// package's completion script when it is there.
inline constexpr std::string_view kRootProfile = "/root/.profile";
inline constexpr std::string_view kCompletionLine =
    "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source "
    "/etc/bash_completion.d/vorn-bash-completion.bash";

// The change notes: a title and its lines, in Chinese (the catalogue has
// their English).
inline constexpr std::string_view kChangeNotesTitle = "重要变更说明";
inline constexpr std::string_view kChangeNotes[] = {
    "1. 命令变更：日志收集命令 vorn log collection 现变更为 vorn log_collect。 收集能力没有变动，仅变更命令表示",
    "现执行 vorn log_collect create 创建日志收集任务",
};

// Platform releases from these versions on ship the tool themselves: the
// ordinary edition from 6.12.0, the sensitive edition from 3.0.3.
inline constexpr std::string_view kOrdinaryEditionLimit = "6.12.0";
inline constexpr std::string_view kSensitiveEditionLimit = "3.0.3";

}  // namespace packager::carried_tool
