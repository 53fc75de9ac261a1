// The help screen: the tool's name, the configured description and the
// options, in the run's language.
#include "config/messages.h"
#include "install/installer.h"

namespace packager {

void Installer::ShowHelp() const {
  SayF("%s - 安装工具\n\n", {config->Name});
  console::Out(config->GetInitDescription() + "\n");
  SayF("使用方法:\n");
  SayF("  %s\t 将在所有主机安装程序\n", {config->InitCmd});
  SayF("  %s 仅在当前主机安装程序\n", {config->LocalInstallCmd});
  SayF("  --help\t 显示帮助信息\n");
  SayF("  --force\t 强制安装（跳过版本过期检查）\n");
}

}  // namespace packager
