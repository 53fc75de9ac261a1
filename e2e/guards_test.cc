// The start-up guards as an operator meets them, on a node whose
// /qo/version and language flag file are fixtures.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

// Runs several builds of the packager on one simulated node and checks what stops a run before its
// command is carried out: the build's age and the platform version. SetUp gives each test a
// freshly reset node under the Chinese flag. A test then puts its fixtures in place and starts the
// packager, which has to come second because the process reads those files as it starts. The help
// title at the very start of standard output is the sign that a run was let through. A stopped run
// shows in its exit status and its messages.
const std::string kHelpTitle = "vorn - 安装工具\n\n";

class Guards : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1"}));
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
  }
  // The executable becomes argv[0], so one helper serves the normal build and the special ones.
  // Without input the run has nobody to answer a question.
  ProcessOutcome Packager(const std::string& executable, const std::vector<std::string>& args,
                          const std::string& input = "") {
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), args.begin(), args.end());
    return cluster_.Run("node1", argv, input);
  }
  // Content goes in byte for byte, so a case can carry stray spaces or a carriage return.
  void SetVersion(const std::string& content) { ASSERT_OK(cluster_.Write("node1", "/qo/version", content)); }
  SimCluster cluster_{SharedClusterDir()};
  const std::string outdated_ = BinaryDir() + "/packager_outdated";
};

TEST_F(Guards, OutdatedBuildAsks) {
  auto closed = Packager(outdated_, {"--help"});  // standard input is the null device
  EXPECT_EQ(closed.exit_status, 1);
  // rfind with position 0 is a prefix test. The age after the prefix varies, so the text is
  // matched in two parts around it.
  EXPECT_EQ(closed.out.rfind("\n⚠ 警告：当前版本已超过 ", 0), 0u) << closed.out;
  EXPECT_NE(closed.out.find("※  请前往下载最新版本：http://downloads.example.com:6888/\n"
                            "是否仍要继续使用过期版本？(yes/y 继续，其他任意键退出): "),
            std::string::npos);
  EXPECT_EQ(closed.err, kInstallerError);

  // One line is the answer; the second line of input must not disturb the run.
  auto yes = Packager(outdated_, {"--help"}, "y\nleft over\n");
  EXPECT_EQ(yes.exit_status, 0);
  EXPECT_NE(yes.out.find("(yes/y 继续，其他任意键退出): 继续运行...\n\n" + kHelpTitle), std::string::npos) << yes.out;

  // A refusal is a normal end with status 0, unlike the end of input above, which is an error with
  // status 1.
  auto no = Packager(outdated_, {"--install"}, "no\n");
  EXPECT_EQ(no.exit_status, 0);
  EXPECT_EQ(no.out.substr(no.out.find("退出): ")), "退出): 程序已退出。\n\n");

  auto forced = Packager(outdated_, {"--help", "--force"});
  EXPECT_EQ(forced.exit_status, 0);
  EXPECT_EQ(forced.out.rfind(kHelpTitle, 0), 0u);
}

TEST_F(Guards, ForceNeverReadsTheVersionFile) {
  const std::string no_version = BinaryDir() + "/packager_no_version";
  auto unforced = Packager(no_version, {"--help"});
  EXPECT_EQ(unforced.exit_status, 1);
  EXPECT_EQ(unforced.out, "");
  EXPECT_EQ(unforced.err, kInstallerError);
  // The same build failed without --force, so passing here shows that the flag skips the check.
  auto forced = Packager(no_version, {"--force"});
  EXPECT_EQ(forced.exit_status, 0);
  EXPECT_EQ(forced.out.rfind(kHelpTitle, 0), 0u);
}

TEST_F(Guards, PlatformVersions) {
  const std::string ordinary = "请注意，QVP 6.12.0 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n";
  const std::string sensitive = "请注意，涉密QVP 3.0.3 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n";
  struct Case {
    std::string version;
    std::string refusal;
  } cases[] = {
      {"6.12.0\n", ordinary},  {" 6.12.0\r\n", ordinary}, {"6.11.9\n", ""},        {"6.12\n", ""},
      {"3.0.4\n", ""},         {"6.12.0_R1\n", ordinary}, {"6.12.1\n", ordinary},  {"10.0.0\n", ordinary},
      {"6.12.0a\n", ordinary}, {"3.0.3_P\n", sensitive},  {"3.0.2_B\n", ""},
  };
  // The numbers are compared as numbers: 10.0.0 is refused although "10" sorts before "6" as text.
  // The suffix picks the rule: 3.0.3_P is refused as sensitive, while plain 3.0.4 passes as an
  // ordinary version below 6.12.0. --force is given in each case, so it does not lift this guard.
  for (const auto& c : cases) {
    SetVersion(c.version);
    auto run = Packager(PackagerPath(), {"--help", "--force"});
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exit_status, 0) << c.version;
      EXPECT_EQ(run.out.rfind(kHelpTitle, 0), 0u) << c.version;
    } else {
      EXPECT_EQ(run.exit_status, 1) << c.version;
      EXPECT_EQ(run.out, "") << c.version;
      EXPECT_EQ(run.err, c.refusal) << c.version;
    }
  }
}

TEST_F(Guards, RefusedRunWritesNothing) {
  SetVersion("6.12.0\n");
  auto run = Packager(PackagerPath(), {"--install"});
  EXPECT_EQ(run.exit_status, 1);
  // -mindepth 1 leaves out the three directories themselves, so one leftover file in them would
  // show up before .ssh.
  auto listing = cluster_.Shell("node1", "find /qo/bin /qo/sbin /qo/data/local -mindepth 1; ls -A /root");
  EXPECT_EQ(listing.out, ".ssh\n");
}

TEST_F(Guards, DamagedGuardFileMattersOnlyWithAVersion) {
  const std::string bad_guard = BinaryDir() + "/packager_bad_guard";
  // 6.11.0 is below the limit, so the failure comes from the guard file and not from a refusal.
  SetVersion("6.11.0\n");
  auto with_version = Packager(bad_guard, {"--help"});
  EXPECT_EQ(with_version.exit_status, 1);
  EXPECT_EQ(with_version.err, kInstallerError);
  ASSERT_FALSE(cluster_.Shell("node1", "rm /qo/version").failure);
  auto without = Packager(bad_guard, {"--help"});
  EXPECT_EQ(without.exit_status, 0) << without.err;
}

TEST_F(Guards, EnglishUnderTheEnglishFlag) {
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  SetVersion("6.12.0\n");
  EXPECT_EQ(Packager(PackagerPath(), {"--help"}).err,
            "Note: QVP 6.12.0 and above include the Vorn tool; the installer is for previous versions only. "
            "Please do not reinstall.\n");
  SetVersion("3.0.3_P\n");
  EXPECT_EQ(Packager(PackagerPath(), {"--help"}).err,
            "Note: Sensitive QVP 3.0.3 and above include the Vorn tool; the installer is for previous versions "
            "only. Please do not reinstall.\n");
  // Without a version no platform refusal can end the run before the question about age.
  ASSERT_FALSE(cluster_.Shell("node1", "rm /qo/version").failure);
  auto old = Packager(outdated_, {"--help"}, "n\n");
  EXPECT_NE(old.out.find("\n⚠ Warning: The current version is over "), std::string::npos);
  EXPECT_NE(old.out.find("Program exited.\n\n"), std::string::npos);
}

}  // namespace
}  // namespace packager::e2e
