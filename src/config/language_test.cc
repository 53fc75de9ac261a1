#include "config/language.h"

#include <gtest/gtest.h>

#include "base/test_support.h"

namespace packager {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(DetectLanguage, FromFlagFileOrVersionFile) {
  TempDir dir;
  const std::string flag = dir / "language_and_region.ini";
  const std::string version = dir / "version";
  const std::string missing = dir / "missing";
  struct Case {
    const char* what;
    const char* flag_content;     // nullptr: no flag file
    const char* version_content;  // nullptr: no version file
    const char* want;
  } cases[] = {
      {"flag zh_CN", "zh_CN", "6.11.0\n", "zh_CN"},
      {"flag en_US", "en_US", nullptr, "en_US"},
      {"flag EN in upper case", "LANG=EN\n", nullptr, "en_US"},
      {"empty flag", "", "en", "zh_CN"},
      {"no flag, version without the letters", nullptr, "6.11.0\n", "zh_CN"},
      {"no flag, version mentioning en", nullptr, "6.11.0 Enterprise\n", "en_US"},
      {"neither file", nullptr, nullptr, "en_US"},
  };
  for (const auto& c : cases) {
    ::unlink(flag.c_str());
    ::unlink(version.c_str());
    if (c.flag_content) WriteFile(flag, c.flag_content);
    if (c.version_content) WriteFile(version, c.version_content);
    ScopedLanguage restore("zh_CN");
    DetectLanguage(flag, version);
    EXPECT_EQ(CurrentLang(), c.want) << c.what;
  }
  // A flag path that names a directory exists but cannot be read: English.
  ScopedLanguage restore("zh_CN");
  DetectLanguage(dir.path(), missing);
  EXPECT_EQ(CurrentLang(), "en_US");
}

TEST(ToEn, ChineseRunsKeepEveryText) {
  ScopedLanguage zh("zh_CN");
  EXPECT_EQ(ToEn("开始安装..."), "开始安装...");
  EXPECT_EQ(ToEn("使用方法:\n"), "使用方法:\n");
}

TEST(ToEn, EnglishRunsUseTheCatalogue) {
  ScopedLanguage en("en_US");
  EXPECT_EQ(ToEn("  %s 仅在当前主机安装程序\n"), "  %s\t  start installation on local host\n");
  EXPECT_EQ(ToEn("使用方法:\n"), "\nUsage:\n");
  EXPECT_EQ(ToEn("\r[%s] %d/%d (%.0f%%) | 耗时: %s"), "\r[%s] %d/%d (%.0f%%) | Time: %s");
  // Three texts have no entry and stay Chinese.
  for (const char* text : {"\n节点 %s 清理失败: %v\n", "创建目标目录 %s 失败: %w", "清理插件目录失败: %w"}) {
    EXPECT_EQ(ToEn(text), text);
  }
  // Lookups are exact, to the blank and the line feed.
  EXPECT_EQ(ToEn("开始安装... "), "开始安装... ");
  EXPECT_EQ(ToEn("使用方法:"), "使用方法:");
  // The warning names the download site in both languages.
  EXPECT_EQ(ToEn(OutdatedWarningText()),
            "\n⚠ Warning: The current version is over %d days outdated!\n※ Please download the "
            "latest version from: http://downloads.example.com:6888/\n");
}

TEST(MessageCatalog, EveryEnglishTextKeepsTheVerbsOfItsKey) {
  auto verbs = [](const std::string& text) {
    std::string found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '%') continue;
      size_t j = i + 1;
      while (j < text.size() && (text[j] == '.' || (text[j] >= '0' && text[j] <= '9'))) ++j;
      found += text.substr(i, j - i + 1) + " ";
      i = j;
    }
    return found;
  };
  // 59 texts, the invalid address, the failed nodes, the three self-checks,
  // seven step names, nine texts of stall reports and interruptions, and
  // three of the host's installation lock
  EXPECT_EQ(MessageCatalog().size(), 83u);
  for (const auto& [chinese, english] : MessageCatalog()) {
    EXPECT_EQ(verbs(chinese), verbs(english)) << chinese;
  }
}

}  // namespace
}  // namespace packager
