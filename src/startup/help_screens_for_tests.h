// The help screen of the carried configuration, byte for byte, in both
// languages: what the unit tests and the end-to-end tests expect to see.
#pragma once

namespace packager::testing {

inline constexpr const char kChineseHelpScreen[] =
    "vorn - 安装工具\n\n"
    "请使用 --install/--local-install 完成工具安装\n\n"
    "使用方法:\n"
    "  --install\t 将在所有主机安装程序\n"
    "  --local-install 仅在当前主机安装程序\n"
    "  --help\t 显示帮助信息\n"
    "  --force\t 强制安装（跳过版本过期检查）\n";

inline constexpr const char kEnglishHelpScreen[] =
    "vorn - Installation tool\n\n"
    "Please use --install/--local-install to complete the tool installation\n\n"
    "\nUsage:\n"
    "  --install\t  start installation on all hosts\n"
    "  --local-install\t  start installation on local host\n"
    "  --help\t  Show help information\n"
    "  --force\t  Force installation (skip version check)\n";

}  // namespace packager::testing
