#include <gtest/gtest.h>

#include "base/console.h"
#include "config/build_settings.h"
#include "config/language.h"
#include "install/installer.h"
#include "startup/entry.h"

namespace packager {
namespace {

std::shared_ptr<const Config> CarriedConfig() {
  return LoadConfig(build_settings::CarriedConfigDocument()).value();
}

TEST(ShowHelp, ChineseScreen) {
  ScopedLanguage zh("zh_CN");
  console::Capture capture;
  NewInstaller(CarriedConfig(), currentLang())->ShowHelp();
  EXPECT_EQ(capture.out(),
            "vorn - 安装工具\n\n"
            "请使用 --install/--local-install 完成工具安装\n\n"
            "使用方法:\n"
            "  --install\t 将在所有主机安装程序\n"
            "  --local-install 仅在当前主机安装程序\n"
            "  --help\t 显示帮助信息\n"
            "  --force\t 强制安装（跳过版本过期检查）\n");
  EXPECT_EQ(capture.err(), "");
}

TEST(ShowHelp, EnglishScreen) {
  ScopedLanguage en("en_US");
  console::Capture capture;
  NewInstaller(CarriedConfig(), currentLang())->ShowHelp();
  EXPECT_EQ(capture.out(),
            "vorn - Installation tool\n\n"
            "Please use --install/--local-install to complete the tool installation\n\n"
            "\nUsage:\n"
            "  --install\t  start installation on all hosts\n"
            "  --local-install\t  start installation on local host\n"
            "  --help\t  Show help information\n"
            "  --force\t  Force installation (skip version check)\n");
}

TEST(Dispatch, AnythingButTheTwoCommandsShowsHelp) {
  ScopedLanguage zh("zh_CN");
  auto installer = NewInstaller(CarriedConfig(), currentLang());
  const std::vector<std::vector<std::string>> help_cases = {
      {"packager"},
      {"packager", "-h"},
      {"packager", "--help"},
      {"packager", "--force", "--install"},
      {"packager", "--INSTALL"},
      {"packager", "install"},
      {"packager", "--install=yes"},
  };
  for (const auto& args : help_cases) {
    console::Capture capture;
    EXPECT_EQ(Dispatch(*installer, args), 0);
    EXPECT_EQ(capture.out().rfind("vorn - 安装工具\n\n", 0), 0u) << args.back();
  }
}

TEST(HasForceFlag, WholeArgumentFromPositionOne) {
  EXPECT_TRUE(HasForceFlag({"p", "--install", "--force"}));
  EXPECT_TRUE(HasForceFlag({"p", "--force"}));
  EXPECT_FALSE(HasForceFlag({"--force"}));
  EXPECT_FALSE(HasForceFlag({"p", "--forced", "--FORCE", "-force"}));
}

}  // namespace
}  // namespace packager
