/*
 * Checks the help screen in both languages, the arguments that lead to it and the scan for the
 * force flag. The screens are made from the configuration carried in the build and compared whole
 * with the shared expected texts. Dispatch gets only arguments that end in help, so no
 * installation starts here.
 */
#include <gtest/gtest.h>

#include "base/console.h"
#include "startup/help_screens_for_tests.h"
#include "config/build_settings.h"
#include "config/language.h"
#include "install/installer.h"
#include "startup/entry.h"
#include "startup/help.h"

namespace packager {
namespace {

std::shared_ptr<const Config> CarriedConfig() {
  return LoadConfig(build_settings::CarriedConfigDocument()).value();
}

TEST(ShowHelp, ChineseScreen) {
  ScopedLanguage zh("zh_CN");
  console::Capture capture;
  ShowHelp(*CarriedConfig());
  EXPECT_EQ(capture.out(), testing::kChineseHelpScreen);
  EXPECT_EQ(capture.err(), "");
}

TEST(ShowHelp, EnglishScreen) {
  ScopedLanguage en("en_US");
  console::Capture capture;
  ShowHelp(*CarriedConfig());
  EXPECT_EQ(capture.out(), testing::kEnglishHelpScreen);
}

TEST(Dispatch, AnythingButTheTwoCommandsShowsHelp) {
  ScopedLanguage zh("zh_CN");
  // Argument 1 alone selects the command, matched whole and by case: "--install" in second place
  // after "--force" still shows help.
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
    EXPECT_EQ(Dispatch(CarriedConfig(), args), 0);
    // Searching backwards from position 0 makes this a test for the prefix.
    EXPECT_EQ(capture.out().rfind("vorn - 安装工具\n\n", 0), 0u) << args.back();
  }
}

TEST(HasForceFlag, WholeArgumentFromPositionOne) {
  EXPECT_TRUE(HasForceFlag({"p", "--install", "--force"}));
  EXPECT_TRUE(HasForceFlag({"p", "--force"}));
  // Position 0 is the program's name and is skipped.
  EXPECT_FALSE(HasForceFlag({"--force"}));
  EXPECT_FALSE(HasForceFlag({"p", "--forced", "--FORCE", "-force"}));
}

}  // namespace
}  // namespace packager
