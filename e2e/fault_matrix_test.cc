// What the installer does when what it does not control goes wrong: peers
// that fail half-way, member files, platform files and standard streams
// that are not what they should be. Every case ends with the prescribed
// message and status, never hangs, never reports a failure as success, and
// leaves nothing behind that the failing step would not have left.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"
#include "startup/help_screens_for_tests.h"

namespace packager::e2e {
namespace {

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1", "node2", "node4"}));
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
    ASSERT_OK(cluster_.Write("node1", "/cfs/.members", cluster_.MemberFileOf({"node1", "node2", "node4"})));
  }
  // The installer on node1, stopped after two minutes should it ever hang.
  ProcessOutcome Packager(const std::string& command) {
    return cluster_.Run("node1", {"timeout", "120", PackagerPath(), command});
  }
  bool Installed(const std::string& node) { return cluster_.ToolInstalled(node); }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(FaultMatrix, PeerThatFailsHalfWay) {
  const std::string ip = cluster_.Ip("node2");
  const struct {
    const char* name;
    std::string fault;  // a shell command run on node2 first
    std::vector<std::string> lines;
    bool installed;
  } cases[] = {
      {"sshd dies after the first copy",
       "mkdir -p /usr/local/bin && printf '#!/bin/sh\\nkill $(cat /run/sshd.pid)\\nexec /usr/bin/rsync \"$@\"\\n' "
       "> /usr/local/bin/rsync && chmod 755 /usr/local/bin/rsync",
       {"\n节点: " + ip + " 分发文件失败: 文件同步失败: exit status ",
        "，ssh: connect to host " + ip + " port 22: Connection refused"},
       false},
      {"disk full", "mount -t tmpfs -o size=1m tmpfs /qo/data/local",
       {"\n节点: " + ip + " 分发文件失败: 文件同步失败: exit status 11，rsync: [receiver] write failed on "
                          "\"/qo/data/local/vorn.rpm\": No space left on device (28)\n"},
       false},
      {"the installed tool does not run", "mount -t tmpfs -o noexec tmpfs /qo/bin",
       {"\n节点 " + ip + " 的Vorn版本检查失败: exit status 126: bash: line 1: /qo/bin/vorn: Permission denied\n"},
       true},
      // rsync's own six-second time-out ends the copy; nothing waits longer.
      {"the receiving rsync never answers",
       "mkdir -p /usr/local/bin && printf '#!/bin/sh\\nexec sleep 1000\\n' > /usr/local/bin/rsync && "
       "chmod 755 /usr/local/bin/rsync",
       {"\n节点: " + ip + " 分发文件失败: 文件同步失败: exit status 30，[sender] io timeout after 6 seconds -- "
                          "exiting\n"},
       false},
  };
  for (const auto& c : cases) {
    ASSERT_OK(cluster_.Reset({"node2", "node4"}));
    ASSERT_FALSE(cluster_.Shell("node2", c.fault).failure) << c.name;
    auto run = Packager("--install");
    EXPECT_EQ(run.exit_status, 1) << c.name;
    for (const auto& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << c.name << "\n" << run.out;
    EXPECT_NE(run.out.find("\n节点 " + cluster_.Ip("node4") + " 安装成功\n"), std::string::npos) << c.name;
    EXPECT_EQ(run.out.find("集群分发安装成功！"), std::string::npos) << c.name;
    EXPECT_EQ(run.err, "\n安装失败: 集群分发安装失败: 1 个节点分发安装失败: " + ip + "\n") << c.name;
    EXPECT_EQ(Installed("node2"), c.installed) << c.name;
    if (!c.installed) {
      EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), std::nullopt) << c.name << ": no completion line";
    }
  }
}

TEST_F(FaultMatrix, MemberFilesThatDoNotDecode) {
  const struct {
    const char* content;
    std::string reason;
  } cases[] = {
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal"},
      {R"({"nodelist": {"node2": {"id": 2, "onl)",
       "[json.exception.parse_error.101] parse error at line 1, column 38: syntax error while parsing object key - "
       "invalid string: missing closing quote; last read: '\"onl'; expected string literal"},
      {"hello", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                "value - invalid literal; last read: 'h'"},
      {R"({"nodelist": [1, 2]})", "\"nodelist\" is an array, not an object"},
      {R"({"nodelist": {"x": {"id": 1, "online": 1, "ip": 7}}})", "node \"x\" \"ip\" is a number, not a string"},
  };
  for (const auto& c : cases) {
    ASSERT_OK(cluster_.Write("node1", "/cfs/.members", c.content));
    for (const char* command : {"--install", "--local-install"}) {
      const bool full = std::string(command) == "--install";
      auto run = Packager(command);
      EXPECT_EQ(run.exit_status, 1) << c.content;
      EXPECT_EQ(run.out, std::string(full ? "开始安装...\n" : "开始当前主机安装...\n") + "正在清理插件目录残留...\n");
      EXPECT_EQ(run.err, std::string(full ? "\n安装失败: " : "\n当前主机安装失败: ") +
                             "清理插件目录失败: /cfs/.members: json: " + c.reason + "\n");
    }
  }
  EXPECT_TRUE(cluster_.Shell("node1", "test -e /qo/sbin/vorn || test -e /qo/data/local/vorn.rpm").failure);
}

TEST_F(FaultMatrix, FiveThousandOfflineNodes) {
  std::string members = "{\"nodelist\": {\"node1\": {\"id\": 0, \"online\": 1, \"ip\": \"127.0.0.1\"}";
  for (int i = 1; i <= 5000; ++i) {
    members += ", \"n" + std::to_string(i) + "\": {\"id\": " + std::to_string(i) +
               ", \"online\": 0, \"ip\": \"10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\"}";
  }
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", members + "}}"));
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  size_t offline = 0;
  for (size_t at = run.out.find("不在线，跳过...\n"); at != std::string::npos; at = run.out.find("不在线，跳过...\n", at + 1)) {
    ++offline;
  }
  EXPECT_EQ(offline, 10000u) << "each offline node once in the cleanup, once in the distribution";
  EXPECT_EQ(run.out.find("\r["), std::string::npos) << "nothing to serve, no bar";
  EXPECT_NE(run.out.find("集群分发安装成功！\n"), std::string::npos);
}

TEST_F(FaultMatrix, PlatformFilesOutOfShape) {
  const std::string refusal = "请注意，QVP 6.12.0 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n";
  const struct {
    const char* name;
    std::string version;
    int status;
    std::string out, err;
  } cases[] = {
      {"binary bytes", std::string("\x00\xff\x01\x7f 9.9\n", 9), 0, testing::kChineseHelpScreen, ""},
      {"a first line of 1 MB", std::string(1 << 20, '7') + "\n", 1, "", refusal},
      {"no line feed, below the limit", "6.11.0", 0, testing::kChineseHelpScreen, ""},
      {"no line feed, at the limit", "6.12.0", 1, "", refusal},
  };
  for (const auto& c : cases) {
    ASSERT_OK(cluster_.Write("node1", "/qo/version", c.version));
    auto run = Packager("--help");
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  // A language flag path that is a folder cannot be read: English.
  ASSERT_FALSE(cluster_.Shell("node1", "rm -f /qo/version /qo/cfg/language_and_region.ini && "
                                       "mkdir /qo/cfg/language_and_region.ini").failure);
  auto run = Packager("--help");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, testing::kEnglishHelpScreen);
}

TEST_F(FaultMatrix, AnswersAtTheOutdatedPrompt) {
  const std::string outdated = BinaryDir() + "/packager_outdated";
  auto closed = cluster_.Run("node1", {"sh", "-c", "exec \"$0\" --help <&-", outdated});
  EXPECT_EQ(closed.exit_status, 1);
  EXPECT_EQ(closed.err, kInstallerError);
  auto empty = cluster_.Run("node1", {outdated, "--help"});
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_EQ(empty.err, kInstallerError);
  auto long_line = cluster_.Run("node1", {outdated, "--help"}, "y" + std::string(8 << 20, ' ') + "\n");
  EXPECT_EQ(long_line.exit_status, 0) << long_line.err;
  EXPECT_NE(long_line.out.find("继续运行...\n\n" + std::string(testing::kChineseHelpScreen)), std::string::npos);
}

TEST_F(FaultMatrix, LostOutputLosesNothingElse) {
  // The reader goes away after one byte, in the middle of the run.
  auto piped = cluster_.Run("node1", {"bash", "-c", "\"$0\" --install | head -c 1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"",
                                      PackagerPath()});
  EXPECT_EQ(piped.out, "status 0\n") << piped.err;
  EXPECT_TRUE(Installed("node2"));
  EXPECT_TRUE(Installed("node4"));

  // Standard output closed from the start; a peer that fails still fails the run.
  ASSERT_OK(cluster_.Reset({"node2", "node4"}));
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", cluster_.MemberFileOf({"node1", "node2", "node5"})));
  auto closed = cluster_.Run("node1", {"bash", "-c", "\"$0\" --install >&-; echo \"status $?\"", PackagerPath()});
  EXPECT_EQ(closed.out, "status 1\n");
  EXPECT_EQ(closed.err, "\n安装失败: 集群分发安装失败: 1 个节点分发安装失败: " + cluster_.Ip("node5") + "\n");
  EXPECT_TRUE(Installed("node2"));
}

}  // namespace
}  // namespace packager::e2e
