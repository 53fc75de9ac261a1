#include "config/language.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/console.h"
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
  for (const auto& [chinese, english] : MessageCatalog()) {
    EXPECT_EQ(verbs(chinese), verbs(english)) << chinese;
  }
}

// The texts between double quotes in C++ source, adjacent pieces joined and
// escapes read, as the compiler makes them.
std::vector<std::string> StringLiterals(const std::string& source) {
  std::vector<std::string> texts;
  bool joined = false;  // only blank space since the last literal ended
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1]))) continue;  // 1'000
    if (c == '\'') {
      // A character literal; '"' among them.
      i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2));
      if (i == std::string::npos) break;
      joined = false;
      continue;
    }
    if (c != '"') {
      if (!std::isspace(static_cast<unsigned char>(c))) joined = false;
      continue;
    }
    std::string text;
    for (++i; i < source.size() && source[i] != '"'; ++i) {
      if (source[i] != '\\') {
        text += source[i];
        continue;
      }
      const char e = source[++i];
      if (e == 'n') text += '\n';
      else if (e == 't') text += '\t';
      else if (e == 'r') text += '\r';
      else if (e == '0') {
        text += static_cast<char>(std::stoi(source.substr(i, 3), nullptr, 8));
        i += 2;
      } else text += e;
    }
    if (joined && !texts.empty()) texts.back() += text;
    else texts.push_back(text);
    joined = true;
  }
  return texts;
}

// Every Chinese text of the installer's sources has its English, so that an
// edited key cannot lose it unnoticed; the three that the product keeps in
// Chinese have none.
TEST(MessageCatalog, EveryChineseTextOfTheSourcesHasItsEnglish) {
  const std::set<std::string> kept_in_chinese = {
      "\n节点 %s 清理失败: %v\n", "创建目标目录 %s 失败: %w", "清理插件目录失败: %w"};
  // The start before the catalogue says both languages in one line; the
  // outdated warning's key is built with the download address (checked above).
  const std::set<std::string> not_through_the_catalogue = {"src/startup/early/early_start.cc",
                                                           "src/config/language.cc", "src/config/catalog.cc"};
  auto has_han = [](const std::string& text) {  // U+4E00 to U+9FFF, three bytes in UTF-8
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]), next = static_cast<unsigned char>(text[i + 1]);
      if ((lead == 0xe4 && next >= 0xb8) || (lead >= 0xe5 && lead <= 0xe9)) return true;
    }
    return false;
  };
  const std::string root = PACKAGER_SOURCE_DIR;
  size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/src")) {
    const std::string path = entry.path().string().substr(root.size() + 1);
    if (!entry.is_regular_file() || path.ends_with("_test.cc") || path.find("for_tests") != std::string::npos ||
        not_through_the_catalogue.count(path) || !(path.ends_with(".cc") || path.ends_with(".h"))) {
      continue;
    }
    for (const std::string& text : StringLiterals(testing::ReadFile(entry.path().string()))) {
      if (!has_han(text)) continue;
      ++checked;
      if (kept_in_chinese.count(text)) {
        EXPECT_EQ(MessageCatalog().count(text), 0u) << path << ": " << text;
      } else {
        EXPECT_EQ(MessageCatalog().count(text), 1u) << path << ": no English for " << text;
      }
    }
  }
  EXPECT_GT(checked, 50u) << "the sources' texts were not found";
}

// A detached thread (a stall report blocked in its write) may still look a
// text up and write it while the process exits: the catalogue, the language
// and the console outlive every static destructor. The handler, registered
// before any of them is first used, runs after their destructors would.
// In a fresh process (a death test that starts the program again).
TEST(LanguageDeathTest, TheCatalogueAndTheConsoleOutliveTheStaticDestructors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          console::Err(std::string(ToEn("本机")) + "\n");
          std::_Exit(3);
        });
        SetCurrentLang(kLangEnglish);
        console::Err(std::string(ToEn("已安装")) + "\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "^installed\nthis host\n$");
}

}  // namespace
}  // namespace packager
