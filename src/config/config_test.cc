#include "config/config.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/language.h"

namespace packager {
namespace {

TEST(LoadConfig, CarriedDocument) {
  auto loaded = LoadConfig(build_settings::CarriedConfigDocument());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const Config& c = *loaded.value();
  EXPECT_EQ(c.Name, "vorn");
  EXPECT_EQ(c.DistPath, "dist");
  EXPECT_EQ(c.InstallPath, "/qo/bin");
  EXPECT_EQ(c.SupportArch, (std::vector<std::string>{"x86_64", "c86_64", "aarch64"}));
  EXPECT_EQ(c.InitCmd, "--install");
  EXPECT_EQ(c.LocalInstallCmd, "--local-install");
  EXPECT_EQ(c.InternationalFlag, "/qo/cfg/language_and_region.ini");
  ASSERT_EQ(c.EtcPathGuide.size(), 2u);
  EXPECT_EQ(c.EtcPathGuide[0].Source, "etc/vorn.rpm");
  EXPECT_EQ(c.EtcPathGuide[0].Target, "/qo/data/local/vorn.rpm");
  EXPECT_EQ(c.EtcPathGuide[0].Type, "file");
  EXPECT_EQ(c.EtcPathGuide[1].Source, "etc/vorn");
  EXPECT_EQ(c.EtcPathGuide[1].Target, "/qo/sbin/vorn");
  EXPECT_EQ(c.EtcPathGuide[1].Type, "file");
  EXPECT_EQ(c.InitDescription, "请使用 {{initCmd}} 完成工具安装\n");
  EXPECT_EQ(c.InitDescriptionEn, "Please use {{initCmd}} to complete the tool installation\n");
  EXPECT_EQ(c.PostDescription,
            "\n请执行 'source ~/.profile' 激活命令补全功能。\n您可以使用 vorn --help 查看所有帮助信息。\n");
  EXPECT_EQ(c.PostDescriptionEn,
            "\nPlease execute 'source ~/.profile' to activate the command completion feature.\n"
            "You can use vorn --help to view all help information.\n");
}

TEST(LoadConfig, LenientAboutUnknownAndMissingKeys) {
  auto loaded = LoadConfig("name: vorn\nfutureField: {a: 1}\ninitCmd: 12 # trailing\n");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded.value()->Name, "vorn");
  EXPECT_EQ(loaded.value()->InitCmd, "12");
  EXPECT_TRUE(loaded.value()->EtcPathGuide.empty());
  EXPECT_TRUE(loaded.value()->SupportArch.empty());
  EXPECT_TRUE(LoadConfig("").ok());
}

TEST(LoadConfig, RejectsWhatTheSchemaCannotHold) {
  const char* bad[] = {
      "name: a\nname: b\n",                                   // key given twice
      "etcPathGuide:\n  - source: a\n    source: b\n",         // twice, deeper down
      "name: [a, b]\n",                                       // list where text is expected
      "name: {a: b}\n",                                       // mapping where text is expected
      "supportArch: x86_64\n",                                // text where a list is expected
      "etcPathGuide:\n  - just-text\n",                       // entry that is not a mapping
      "name: [a, b\n",                                       // syntax error
      "a: b: c\n",                                           // syntax error
      "- a\n- b\n",                                           // not a mapping at the top
  };
  for (const char* document : bad) {
    auto loaded = LoadConfig(document);
    ASSERT_FALSE(loaded.ok()) << document;
    EXPECT_EQ(loaded.error().message().rfind("failed to parse configuration file: ", 0), 0u)
        << loaded.error().message();
    EXPECT_NE(loaded.error().cause(), nullptr);
  }
}

TEST(Config, DescriptionsFollowTheLanguage) {
  Config c;
  c.InitCmd = "--install";
  c.LocalInstallCmd = "--local-install";
  c.InitDescription = "用 {{initCmd}} 或 {{initCmd}}\n";
  c.InitDescriptionEn = "use {{initCmd}}\n";
  c.PostDescription = "完成";
  c.PostDescriptionEn = "done";
  {
    ScopedLanguage zh("zh_CN");
    EXPECT_EQ(c.GetInitDescription(), "用 --install/--local-install 或 --install/--local-install\n");
    EXPECT_EQ(c.GetPostDescription(), "完成");
  }
  {
    ScopedLanguage en("en_US");
    EXPECT_EQ(c.GetInitDescription(), "use --install/--local-install\n");
    EXPECT_EQ(c.GetPostDescription(), "done");
  }
}

}  // namespace
}  // namespace packager
