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
  EXPECT_EQ(c.name, "vorn");
  EXPECT_EQ(c.dist_path, "dist");
  EXPECT_EQ(c.install_path, "/qo/bin");
  EXPECT_EQ(c.support_arch, (std::vector<std::string>{"x86_64", "c86_64", "aarch64"}));
  EXPECT_EQ(c.init_cmd, "--install");
  EXPECT_EQ(c.local_install_cmd, "--local-install");
  EXPECT_EQ(c.international_flag, "/qo/cfg/language_and_region.ini");
  ASSERT_EQ(c.etc_path_guide.size(), 2u);
  EXPECT_EQ(c.etc_path_guide[0].source, "etc/vorn.rpm");
  EXPECT_EQ(c.etc_path_guide[0].target, "/qo/data/local/vorn.rpm");
  EXPECT_EQ(c.etc_path_guide[0].type, "file");
  EXPECT_EQ(c.etc_path_guide[1].source, "etc/vorn");
  EXPECT_EQ(c.etc_path_guide[1].target, "/qo/sbin/vorn");
  EXPECT_EQ(c.etc_path_guide[1].type, "file");
  EXPECT_EQ(c.init_description, "请使用 {{initCmd}} 完成工具安装\n");
  EXPECT_EQ(c.init_description_en, "Please use {{initCmd}} to complete the tool installation\n");
  EXPECT_EQ(c.post_description,
            "\n请执行 'source ~/.profile' 激活命令补全功能。\n您可以使用 vorn --help 查看所有帮助信息。\n");
  EXPECT_EQ(c.post_description_en,
            "\nPlease execute 'source ~/.profile' to activate the command completion feature.\n"
            "You can use vorn --help to view all help information.\n");
}

TEST(LoadConfig, LenientAboutUnknownAndMissingKeys) {
  auto loaded = LoadConfig("name: vorn\nfutureField: {a: 1}\ninitCmd: 12 # trailing\n");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded.value()->name, "vorn");
  EXPECT_EQ(loaded.value()->init_cmd, "12");
  EXPECT_TRUE(loaded.value()->etc_path_guide.empty());
  EXPECT_TRUE(loaded.value()->support_arch.empty());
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
  c.init_cmd = "--install";
  c.local_install_cmd = "--local-install";
  c.init_description = "用 {{initCmd}} 或 {{initCmd}}\n";
  c.init_description_en = "use {{initCmd}}\n";
  c.post_description = "完成";
  c.post_description_en = "done";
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
