// The aarch64 installer on the simulated cluster, run under emulation
// (qemu-user through binfmt_misc, so it runs by its own path as on an
// aarch64 host): its help screens, both start-up guards, and a whole
// installation to a peer. The nodes' rpm is told it runs on aarch64, so the
// aarch64 sample package installs there. The self-check cases run for it
// in self_check_test.cc.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"
#include "startup/help_screens_for_tests.h"

namespace packager::e2e {
namespace {

class Aarch64 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Aarch64PackagerPath().empty()) GTEST_SKIP() << "no aarch64 installer in this build";
    ASSERT_OK(cluster_.Reset({"node1", "node2", "node3"}));
    for (const char* node : {"node1", "node2"}) {
      ASSERT_OK(cluster_.Write(node, "/etc/rpm/platform", "aarch64-unknown-linux\n"));
    }
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
    ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                             "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + cluster_.Ip("node1") +
                                 "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + cluster_.Ip("node2") +
                                 "\"}, \"node3\": {\"id\": 3, \"online\": 0, \"ip\": \"" + cluster_.Ip("node3") +
                                 "\"}}}\n"));
    ASSERT_OK(cluster_.Put("node1", Aarch64PackagerPath(), "/root/packager"));
  }
  void TearDown() override { (void)cluster_.Reset({"node1", "node2", "node3"}); }
  ProcessOutcome Packager(const std::vector<std::string>& args, const std::string& executable = "/root/packager",
                          const std::string& input = "") {
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), args.begin(), args.end());
    return cluster_.Run("node1", argv, input);
  }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(Aarch64, IsAnAarch64Program) {
  auto file = RunProcess({"file", "-b", Aarch64PackagerPath()}, {.capture_stdout = true});
  EXPECT_NE(file.out.find("ARM aarch64"), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("statically linked"), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("stripped"), std::string::npos) << file.out;
}

TEST_F(Aarch64, HelpScreensInBothLanguages) {
  auto zh = Packager({"--help"});
  EXPECT_EQ(zh.exit_status, 0) << zh.err;
  EXPECT_EQ(zh.out, testing::kChineseHelpScreen);
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  auto en = Packager({"--help"});
  EXPECT_EQ(en.exit_status, 0) << en.err;
  EXPECT_EQ(en.out, testing::kEnglishHelpScreen);
}

TEST_F(Aarch64, BothGuards) {
  const std::string outdated = std::filesystem::path(Aarch64PackagerPath()).parent_path() / "packager_outdated";
  auto asked = Packager({"--help"}, outdated, "no\n");
  EXPECT_EQ(asked.exit_status, 0);
  EXPECT_EQ(asked.out.rfind("\n⚠ 警告：当前版本已超过 ", 0), 0u) << asked.out;
  EXPECT_EQ(asked.out.substr(asked.out.find("退出): ")), "退出): 程序已退出。\n\n");

  ASSERT_OK(cluster_.Write("node1", "/qo/version", "6.12.0\n"));
  auto refused = Packager({"--install"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "请注意，QVP 6.12.0 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n");
  EXPECT_EQ(cluster_.Shell("node1", "find /qo/bin /qo/sbin /qo/data/local -mindepth 1").out, "");
}

TEST_F(Aarch64, InstallsOnThisHostAndAPeer) {
  auto run = Packager({"--install"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\n节点 " + cluster_.Ip("node2") + " 安装成功\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("集群分发安装成功！\n"), std::string::npos) << run.out;
  for (const char* node : {"node1", "node2"}) {
    auto version = cluster_.Run(node, {"/qo/sbin/vorn", "--version"});
    EXPECT_EQ(version.exit_status, 0) << node << version.err;
    EXPECT_EQ(cluster_.Shell(node, "rpm -q --qf '%{ARCH}\\n' vorn").out, "aarch64\n") << node;
    EXPECT_EQ(cluster_.Read(node, "/qo/data/local/vorn.rpm"),
              testing::ReadFile(std::filesystem::path(Aarch64PackagerPath()).parent_path() / "sample-rpm/vorn.rpm"))
        << node;
  }
}

}  // namespace
}  // namespace packager::e2e
