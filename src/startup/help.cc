#include "startup/help.h"

#include "config/messages.h"

namespace packager {

void ShowHelp(const Config& config) {
  SayF("%s - 安装工具\n\n", {config.name});
  console::Out(config.GetInitDescription() + "\n");
  SayF("使用方法:\n");
  // The Chinese local-install line has a blank where the install line has a
  // tab. These texts are the catalogue's keys byte for byte, so they keep
  // it; the catalogue's English texts have a tab in both lines.
  SayF("  %s\t 将在所有主机安装程序\n", {config.init_cmd});
  SayF("  %s 仅在当前主机安装程序\n", {config.local_install_cmd});
  SayF("  --help\t 显示帮助信息\n");
  SayF("  --force\t 强制安装（跳过版本过期检查）\n");
}

}  // namespace packager
