/*
 * Drives the build-age check, the version padding and the platform-version check through their
 * public functions and compares verdicts and console text. In each fixture a Check helper turns
 * one case into a payload tree or a version file, captures the console, calls one guard and
 * returns the verdict with what was written, so the tests are mostly tables of inputs. Fixture
 * members pin the language, and the time zone where days are counted, since the expected texts and
 * ages depend on them.
 */
#include "startup/guards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/console.h"
#include "base/test_support.h"
#include "config/language.h"

namespace packager {
namespace {

using namespace std::chrono;
using testing::TempDir;
using testing::WriteFile;

// Local time is the host's zone; pin one with a daylight-saving change so
// the day arithmetic is tested across it.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    const char* tz = std::getenv("TZ");
    previous_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    // An unset TZ must be unset again, not set to an empty string: the C library reads empty as
    // UTC but unset as the system's default zone.
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> previous_;
};

system_clock::time_point Local(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Minus one lets mktime work out whether summer time applies. Local(2026, 3, 31, 12) thus
  // becomes 10:00 UTC, while noon on 20 March becomes 11:00 UTC.
  fields.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&fields));
}

PayloadTree VersionTree(const std::string& version_file) {
  // Use a tree before the next call: a growing vector may relocate its strings, and the characters
  // of a short string move with it, leaving older views dangling.
  static std::vector<std::string> keep;  // the tree holds views
  keep.push_back(version_file);
  return PayloadTree({{"etc", true, {}}, {"etc/version", false, keep.back()}});
}

class BuildAge : public LocalZone {
 protected:
  struct Run {
    GuardVerdict verdict;
    std::string out, err;
    bool asked;
  };
  // Without an answer the reader returns nullopt, as if the input had ended. A case that should
  // not be asked therefore ends in kExitFailure if the guard asks after all.
  Run Check(system_clock::time_point now, const std::string& version_file,
            std::optional<std::string> answer = std::nullopt) {
    PayloadTree tree = VersionTree(version_file);
    bool asked = false;
    BuildAgeInputs inputs{&tree, [now] { return now; }, [&] {
                            asked = true;
                            return answer;
                          }};
    console::Capture capture;
    GuardVerdict verdict = CheckBuildAge(inputs);
    return {verdict, capture.out(), capture.err(), asked};
  }
  ScopedLanguage lang_{"zh_CN"};
  // Must name the same moment as built(), from which the tests derive their ages.
  const std::string carried_ = "1.0.0\nbuild 2026-05-20 17:22:16\n";
  system_clock::time_point built() const { return Local(2026, 5, 20, 17, 22, 16); }
};

TEST_F(BuildAge, DayBoundaries) {
  // 10 days and 23 hours count as 10 whole days, which is not yet over the limit; 11 days is the
  // first age that warns.
  auto young = Check(built() + days(10) + hours(23), carried_);
  EXPECT_EQ(young.verdict, GuardVerdict::kGoOn);
  EXPECT_EQ(young.out, "");
  EXPECT_FALSE(young.asked);

  // A build time ahead of the host's clock gives a negative age and passes without a question.
  auto future = Check(built() - days(400), carried_);
  EXPECT_EQ(future.verdict, GuardVerdict::kGoOn);
  EXPECT_EQ(future.out, "");

  auto old = Check(built() + days(11), carried_, "y\n");
  EXPECT_EQ(old.verdict, GuardVerdict::kGoOn);
  EXPECT_EQ(old.out,
            "\n⚠ 警告：当前版本已超过 11 天未更新！\n※  请前往下载最新版本：http://downloads.example.com:6888/\n"
            "是否仍要继续使用过期版本？(yes/y 继续，其他任意键退出): 继续运行...\n\n");

  // Across the switch to summer time (29 March 2026) a local day is 23
  // hours; the age counts elapsed time.
  const auto march = Local(2026, 3, 20, 12);
  // From 11:00 UTC on 20 March to 10:00 UTC on 31 March is 10 days and 23 hours, so the age is 10;
  // one hour later it reaches 11.
  EXPECT_EQ(AgeInDays(Local(2026, 3, 31, 12), march), 10);
  EXPECT_EQ(AgeInDays(Local(2026, 3, 31, 13), march), 11);
  // Minus one hour rounds towards zero, giving 0 and not -1.
  EXPECT_EQ(AgeInDays(march - hours(1), march), 0);
}

TEST_F(BuildAge, Answers) {
  const auto now = built() + days(30);
  // Case and surrounding blanks, the carriage return included, do not matter.
  for (const char* yes : {"YES\n", " Yes \n", "y\r\n", "yes\n"}) {
    auto run = Check(now, carried_, yes);
    EXPECT_EQ(run.verdict, GuardVerdict::kGoOn) << yes;
    EXPECT_NE(run.out.find("继续运行...\n\n"), std::string::npos);
  }
  // The whole answer has to match: a prefix, extra words or an empty line all decline, which is a
  // normal exit and leaves standard error empty.
  for (const char* no : {"ye\n", "no\n", "yes now\n", "\n", "是\n"}) {
    auto run = Check(now, carried_, no);
    EXPECT_EQ(run.verdict, GuardVerdict::kExitOk) << no;
    // Compares the end of the output only, as the warning comes first. Output shorter than the
    // expected ending would make the subtraction wrap and substr throw.
    EXPECT_EQ(run.out.substr(run.out.size() - std::string("程序已退出。\n\n").size()), "程序已退出。\n\n");
    EXPECT_EQ(run.err, "");
  }
  // Input that ends is not a refusal: the prompt has already gone out, but the run fails with the
  // installer error.
  auto ended = Check(now, carried_, std::nullopt);
  EXPECT_EQ(ended.verdict, GuardVerdict::kExitFailure);
  EXPECT_EQ(ended.err, "\n安装器异常，请联系原厂技术支持下载最新版本！\n");
  EXPECT_NE(ended.out.find("(yes/y 继续，其他任意键退出): "), std::string::npos);
}

TEST_F(BuildAge, BuildLines) {
  // The good build time lies 11 days, 6 hours and some minutes back, so a line that parses reaches
  // the question and "y" lets it go on. A line that does not parse fails before any warning, hence
  // the empty output.
  const auto now = Local(2026, 6, 1, 0);
  struct Case {
    std::string file;
    bool parses;
  } cases[] = {
      {"1.0.0\nbuild 2026-05-20 17:22:16\n", true},
      {"1.0.0\nrebuild 2026-05-20 17:22:16\n", true},       // the pattern inside a longer word
      {"build  2026-05-20   17:22:16 trailing\n", true},      // several blanks
      {"1.0.0\nbuild 2026-05-20\t17:22:16\n", false},       // the expression takes it, the date parse does not
      {"1.0.0\nbuild 2026-02-30 17:22:16\n", false},        // no such day
      {"1.0.0\nbuild 2026-13-01 17:22:16\n", false},
      {"1.0.0\nbuild 2026-05-20 24:00:00\n", false},
      {"1.0.0\nbuilt 2026-05-20 17:22:16\n", false},        // no build line
      {"build 2026-02-30 17:22:16\nbuild 2026-05-20 17:22:16\n", false},  // the first match decides
      {"", false},
      {"build build 2026-05-20 17:22:16\n", true},           // the second "build" starts the match
      {"build 2026-05-2 17:22:16\n", false},
      // A line far longer than any real one, whitespace all along.
      {"build" + std::string(500000, ' ') + "x\n", false},
      {"v" + std::string(500000, '\t') + "build 2026-05-20 17:22:16\n", true},
  };
  for (const auto& c : cases) {
    auto run = Check(now, c.file, "y\n");
    if (c.parses) {
      // Cut to 60 characters so that a failure on the half-megabyte cases stays readable.
      EXPECT_EQ(run.verdict, GuardVerdict::kGoOn) << c.file.substr(0, 60);
    } else {
      EXPECT_EQ(run.verdict, GuardVerdict::kExitFailure) << c.file.substr(0, 60);
      EXPECT_EQ(run.err, "\n安装器异常，请联系原厂技术支持下载最新版本！\n");
      EXPECT_EQ(run.out, "");
    }
  }
  PayloadTree empty({});
  EXPECT_FALSE(BuildTimeOf(empty));
}

TEST_F(BuildAge, EnglishWarning) {
  // Overrides the fixture's Chinese for this test; as a local it is destroyed before lang_, so the
  // two unwind in order.
  ScopedLanguage en("en_US");
  auto run = Check(built() + days(12), carried_, "n\n");
  EXPECT_EQ(run.out,
            "\n⚠ Warning: The current version is over 12 days outdated!\n※ Please download the latest version "
            "from: http://downloads.example.com:6888/\n"
            "Do you still want to use this outdated version? (yes/y to continue, any other key to exit): "
            "Program exited.\n\n");
}

TEST(ParseVersion, Table) {
  struct Case {
    const char* version;
    const char* want;
  } cases[] = {
      {"6.12.0", "000000060000001200000000"},
      {"6.8.0_R1", "000000060000000800000000"},
      {"3.0.3", "000000030000000000000003"},
      {"6.123456789.0", "000000061234567800000000"},
      {"6.12", "0000000600000012"},
      {"", "00000000"},
      {"6..1", "000000060000000000000001"},
      {"6.12.0a", "00000006000000120000000a"},
  };
  // Components are padded on the left and cut on the right, so 123456789 keeps its first 8 digits.
  // "6.12" yields just 16 characters, a prefix of what "6.12.0" yields, and so sorts below it.
  for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.version), c.want) << c.version;
}

class PlatformVersion : public ::testing::Test {
 protected:
  struct Run {
    GuardVerdict verdict;
    std::string err;
  };
  Run Check(std::optional<std::string> version_file, const PayloadTree& tree = CarriedPayload()) {
    const std::string path = dir_ / "version";
    ::unlink(path.c_str());
    // The previous case's file was removed above, so nullopt really means a missing file.
    if (version_file) WriteFile(path, *version_file);
    console::Capture capture;
    GuardVerdict verdict = CheckPlatformVersion(path, tree);
    // Holds for every case that goes through here: a refusal goes to standard error alone.
    EXPECT_EQ(capture.out(), "");
    return {verdict, capture.err()};
  }
  TempDir dir_;
  ScopedLanguage lang_{"zh_CN"};
};

// The padding explains the less obvious rows: "10.0.0" is above 6.12.0 because 00000010 sorts
// after 00000006, "6.12.0a" because 0000000a sorts after 00000000, and "6.12" is below it as a
// shorter prefix. Only the first line counts, so a blank one passes even with 6.12.0 beneath it.
TEST_F(PlatformVersion, LimitsByEdition) {
  const std::string ordinary = "请注意，QVP 6.12.0 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n";
  const std::string sensitive = "请注意，涉密QVP 3.0.3 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n";
  struct Case {
    std::optional<std::string> file;
    std::string refusal;  // empty: passes
  } cases[] = {
      {"6.12.0\n", ordinary},   {" 6.12.0 \r\nmore\n", ordinary}, {"6.11.9", ""},
      {"6.12.0_R1", ordinary},  {"6.12.1", ordinary},             {"10.0.0", ordinary},
      {"6.12", ""},             {"6.12.0a", ordinary},            {"6.9.0", ""},
      {"3.0.3_P", sensitive},   {"3.0.3", sensitive},             {"3.0.2", ""},
      {"3.0.2_B", ""},          {"3.0.4", ""},                    {std::nullopt, ""},
      {"", ""},                 {"  \t\r\n6.12.0\n", ""},
  };
  for (const auto& c : cases) {
    auto run = Check(c.file);
    EXPECT_EQ(run.verdict, c.refusal.empty() ? GuardVerdict::kGoOn : GuardVerdict::kExitFailure)
        << c.file.value_or("(missing)");
    EXPECT_EQ(run.err, c.refusal) << c.file.value_or("(missing)");
  }
}

TEST_F(PlatformVersion, GuardFileDecoding) {
  // As with VersionTree, the returned tree views a string in the static vector, so each is used up
  // before the next is made.
  auto tree_with = [](std::string guard) {
    static std::vector<std::string> keep;
    keep.push_back(std::move(guard));
    return PayloadTree({{"etc", true, {}}, {"etc/config.json", false, keep.back()}});
  };
  const std::string installer_error = "\n安装器异常，请联系原厂技术支持下载最新版本！\n";
  EXPECT_EQ(Check("3.0.3", tree_with("not json")).err, installer_error);
  EXPECT_EQ(Check(std::nullopt, tree_with("not json")).verdict, GuardVerdict::kGoOn) << "read only with a version";
  // A payload without the guard file is as broken as one with unreadable JSON.
  EXPECT_EQ(Check("3.0.3", PayloadTree({})).err, installer_error);
  EXPECT_EQ(Check("3.0.3", tree_with(R"({"secret_version": {"3.0.3": 1}})")).err, installer_error);
  EXPECT_EQ(Check("3.0.3", tree_with(R"(["secret_version"])")).err, installer_error);
  // A null top level or a missing list: the ordinary edition, 3.0.3 passes.
  EXPECT_EQ(Check("3.0.3", tree_with("null")).verdict, GuardVerdict::kGoOn);
  // The number under "tip" does no harm, whereas a number as a listed version's value, above, is
  // an error.
  EXPECT_EQ(Check("3.0.3", tree_with(R"({"secret_version": null, "tip": 5})")).verdict, GuardVerdict::kGoOn);
  // The key is found whatever its case.
  EXPECT_EQ(Check("3.0.3", tree_with(R"({"Secret_Version": {"3.0.3": "6.12.0"}})")).verdict,
            GuardVerdict::kExitFailure);
}

TEST_F(PlatformVersion, EnglishKeepsTheOrdinaryLabel) {
  ScopedLanguage en("en_US");
  EXPECT_EQ(Check("6.12.0").err,
            "Note: QVP 6.12.0 and above include the Vorn tool; the installer is for previous versions only. "
            "Please do not reinstall.\n");
  // The suffix does not lift the refusal, and the message names the plain 3.0.3.
  EXPECT_EQ(Check("3.0.3_B").err,
            "Note: Sensitive QVP 3.0.3 and above include the Vorn tool; the installer is for previous versions "
            "only. Please do not reinstall.\n");
}

}  // namespace
}  // namespace packager
