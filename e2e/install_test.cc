// The whole installation on the simulated cluster, with the real ssh, rsync
// and rpm: what the operator sees, what each node ends up with, and every
// fault the installer must report.
#include <gtest/gtest.h>

#include <regex>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

// Runs the packager on node1 of a six-node cluster, compares its screen text and errors, then
// looks on the nodes themselves for the files, packages and profile lines it left. SetUp resets
// the nodes and copies the packager over; a test then writes the member file, through Members or
// by hand, before it starts a run, since that file decides who the peers are. The nodes have fixed
// parts: node3 is listed as offline, node4 has rpm through busybox, node5 has a damaged rpm
// database and node6 refuses ssh. Most expected texts are Chinese, the flag that SetUp writes.
const std::string kCompletionLine =
    "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source "
    "/etc/bash_completion.d/vorn-bash-completion.bash\n";

// A full bar is 50 blocks. The block takes several bytes in UTF-8, so it is appended as a string;
// the std::string constructor that repeats a char could not build it.
std::string Bar() {
  std::string bar;
  for (int i = 0; i < 50; ++i) bar += "█";
  return bar;
}

// Elapsed times vary from run to run.
std::string Normalized(const std::string& out) {
  // $1 puts back the word that matched, so one pattern serves both languages: "Time: 1m3s" becomes
  // "Time: T".
  return std::regex_replace(out, std::regex("(耗时|Time): [0-9hms]+"), "$1: T");
}

// The escapes switch the terminal to reverse video (7) or red (31) and back (0). The notes close a
// successful run, with or without distribution, and must be absent when a peer failed.
const std::string kChangeNotesZh =
    "\n============\n"
    "\033[7m重要变更说明\033[0m\n"
    "============\n"
    "\033[31m1. 命令变更：日志收集命令 vorn log collection 现变更为 vorn log_collect。 收集能力没有变动，仅变更命令表示\033[0m\n"
    "\033[31m现执行 vorn log_collect create 创建日志收集任务\033[0m\n";

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1", "node2", "node3", "node4", "node5", "node6"}));
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
    // Runs start this copy on the node unless a test names another executable.
    ASSERT_OK(cluster_.Put("node1", PackagerPath(), "/root/packager"));
  }
  // Makes node1's member file list exactly these nodes.
  void Members(const std::vector<std::string>& nodes) {
    // Ids follow the place in the list, not the name: Members({"node1", "node4"}) gives node4 the
    // id 2. node3 gets online 0 wherever it stands, and the first entry has no comma before it.
    std::string text = "{\"nodelist\": {";
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::string& name = nodes[i];
      bool offline = name == "node3";
      text += (i ? ", " : "") + std::string("\"") + name + "\": {\"id\": " + std::to_string(i + 1) +
              ", \"online\": " + (offline ? "0" : "1") + ", \"ip\": \"" + cluster_.Ip(name) + "\"}";
    }
    // Only node1 needs the file, because the packager is started there and reaches the others from
    // it.
    ASSERT_OK(cluster_.Write("node1", "/cfs/.members", text + "}}\n"));
  }
  ProcessOutcome Packager(const std::string& command, const std::string& executable = "/root/packager") {
    return cluster_.Run("node1", {executable, command});
  }
  std::string Ip(const std::string& node) { return cluster_.Ip(node); }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(Install, TypicalRunOnThreeNodesWithOneOffline) {
  Members({"node1", "node2", "node3"});
  auto run = Packager("--install");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The carriage return redraws the bar in place. The total is 1 because, of three members, node1
  // is the host itself and node3 is offline. The same bar is expected twice, once for the cleanup
  // and once for the distribution.
  const std::string bar = "\r[" + Bar() + "] 1/1 (100%) | 耗时: T\n";
  // The whole output is compared, so an extra, lost or reordered line fails the test. The offline
  // notice comes twice, as both phases go through the members.
  EXPECT_EQ(Normalized(run.out),
            "开始安装...\n"
            "正在清理插件目录残留...\n"
            "节点: " + Ip("node3") + " 不在线，跳过...\n"
            "正在清理集群节点插件目录 (共 1 个节点)...\n" +
            bar +
            "插件目录清理完成...\n"
            "创建目录成功...\n"
            "复制文件成功...当前主机安装成功！\n"
            "节点: " + Ip("node3") + " 不在线，跳过...\n"
            "当前集群有效待安装节点数: 1\n正在分发安装中...\n"
            "\n节点 " + Ip("node2") + " 安装成功\n" +
            bar +
            "集群分发安装成功！\n"
            "\n请执行 'source ~/.profile' 激活命令补全功能。\n您可以使用 vorn --help 查看所有帮助信息。\n" +
            kChangeNotesZh);

  for (const auto& node : {"node1", "node2"}) {
    auto version = cluster_.Run(node, {"/qo/sbin/vorn", "--version"});
    EXPECT_EQ(version.exit_status, 0) << node;
    EXPECT_EQ(version.out, "vorn version 1.0.0 (sample build)\n");
    EXPECT_EQ(cluster_.Run(node, {"rpm", "-q", "vorn"}).out, "vorn-1.0.0-1.x86_64\n") << node;
    EXPECT_EQ(cluster_.Run(node, {"stat", "-c", "%a", "/qo/sbin/vorn"}).out, "755\n") << node;
  }
  // Read returns the whole file, so this also shows that nothing else was put into the profile.
  EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), kCompletionLine);
  EXPECT_EQ(cluster_.Read("node1", "/root/.profile"), std::nullopt) << "only peers get the line";
  EXPECT_TRUE(cluster_.Run("node3", {"rpm", "-q", "vorn"}).failure) << "the offline node is left alone";

  // A second run over an installed cluster must succeed too, and must not append the completion
  // line again.
  auto again = Packager("--install");
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), kCompletionLine);
}

// Started under a permissive umask (some scripts and sudo set-ups), the
// installer still writes nothing that group or others may change: root
// installs the package from that file on every node.
TEST_F(Install, PermissiveUmaskLeavesNothingWritableByOthers) {
  Members({"node1", "node2"});
  // Under 000, files created with the usual modes would come out as 666 and 777; under 002 the
  // group could still write, as in 664 and 775. The expected modes therefore have to be set by the
  // installer and cannot be left to the umask.
  for (const char* umask : {"000", "002"}) {
    SCOPED_TRACE(umask);
    // The umask is inherited by the process, and exec makes the installer's exit status that of
    // the shell.
    auto run = cluster_.Shell("node1", std::string("umask ") + umask + " && exec /root/packager --install");
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    for (const auto& node : {"node1", "node2"}) {
      EXPECT_EQ(cluster_.Run(node, {"stat", "-c", "%a", "/qo/data/local/vorn.rpm", "/qo/sbin/vorn"}).out,
                "644\n755\n")
          << node;
    }
  }
}

TEST_F(Install, LocalInstallStillCleansThePeers) {
  Members({"node1", "node2"});
  // Leftovers are planted on both nodes, so the checks at the end prove a removal and not a
  // directory that was never there.
  ASSERT_OK(cluster_.Write("node2", "/qo/data/local/vorn/plugins/old/plugin.so", "old"));
  ASSERT_OK(cluster_.Write("node1", "/qo/data/local/vorn/plugins/old/plugin.so", "old"));
  auto run = Packager("--local-install");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // There is one bar, from the cleanup, and no line about distribution.
  EXPECT_EQ(Normalized(run.out),
            "开始当前主机安装...\n"
            "正在清理插件目录残留...\n"
            "正在清理集群节点插件目录 (共 1 个节点)...\n"
            "\r[" + Bar() + "] 1/1 (100%) | 耗时: T\n"
            "插件目录清理完成...\n"
            "创建目录成功...\n"
            "复制文件成功...当前主机安装成功！\n"
            "\n请执行 'source ~/.profile' 激活命令补全功能。\n您可以使用 vorn --help 查看所有帮助信息。\n" +
            kChangeNotesZh);
  // The package reaches the host alone, while the plugin directory has to be gone from both nodes,
  // the directory itself included.
  EXPECT_FALSE(cluster_.Run("node1", {"rpm", "-q", "vorn"}).failure);
  EXPECT_TRUE(cluster_.Run("node2", {"rpm", "-q", "vorn"}).failure);
  for (const auto& node : {"node1", "node2"}) {
    EXPECT_TRUE(cluster_.Shell(node, "test -e /qo/data/local/vorn/plugins").failure) << node;
  }
}

TEST_F(Install, PeersWithAnotherOrABrokenPackageManager) {
  Members({"node1", "node2", "node4", "node5"});
  // One broken peer must fail the run without holding back the others: node2 and node4 are
  // installed and reported as usual.
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 1);
  const std::string out = Normalized(run.out);
  EXPECT_NE(out.find("\n节点 " + Ip("node2") + " 安装成功\n"), std::string::npos);
  EXPECT_NE(out.find("\n节点 " + Ip("node4") + " 安装成功\n"), std::string::npos) << "through /qo/bin/busybox/rpm";
  EXPECT_NE(out.find("\n节点: " + Ip("node5") + " 安装失败: 节点 " + Ip("node5") +
                     " 安装失败: error: rpm database is damaged on node5\n\n"),
            std::string::npos)
      << out;
  // The bar counts peers that are finished, failed ones included, so it still reaches 3/3.
  EXPECT_NE(out.find("] 3/3 (100%) | 耗时: T\n"), std::string::npos);
  // Neither the success line nor the change notes may follow a failure, and the summary on
  // standard error names node5 alone.
  EXPECT_EQ(out.find("集群分发安装成功！"), std::string::npos);
  EXPECT_EQ(out.find("重要变更说明"), std::string::npos);
  EXPECT_EQ(run.err, "\n安装失败: 集群分发安装失败: 1 个节点分发安装失败: " + Ip("node5") + "\n");
  // busybox's rpm applet keeps no database: the package's files are checked.
  EXPECT_TRUE(cluster_.Shell("node4", "test -f /usr/bin/rpm").failure);
  EXPECT_TRUE(cluster_.ToolInstalled("node4"));
}

TEST_F(Install, UnreachablePeerFailsTheDistribution) {
  Members({"node1", "node2", "node6"});
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 1);
  const std::string out = run.out;
  const std::string refused = "ssh: connect to host " + Ip("node6") + " port 22: Connection refused";
  EXPECT_NE(out.find("\n节点 " + Ip("node6") + " 清理失败: exit status 255: " + refused), std::string::npos) << out;
  EXPECT_NE(out.find("插件目录清理完成...\n"), std::string::npos) << "the cleanup is best effort";
  // Never asked for its platform, it is sent nothing: it fails with ssh's
  // words when the distribution asks again.
  EXPECT_NE(out.find("\n节点: " + Ip("node6") + " 分发文件失败: exit status 255: " + refused), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n节点 " + Ip("node2") + " 安装成功\n"), std::string::npos);
  EXPECT_EQ(run.err, "\n安装失败: 集群分发安装失败: 1 个节点分发安装失败: " + Ip("node6") + "\n");
}

TEST_F(Install, MemberFileMissingOrUnreadable) {
  ASSERT_OK(cluster_.Write("node1", "/qo/data/local/vorn/plugins/p", "x"));
  ASSERT_FALSE(cluster_.Shell("node1", "rm /cfs/.members").failure);
  for (const std::string command : {"--install", "--local-install"}) {
    auto run = Packager(command);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, std::string(command == "--install" ? "开始安装...\n" : "开始当前主机安装...\n") +
                           "正在清理插件目录残留...\n");
    EXPECT_EQ(run.err, std::string(command == "--install" ? "\n安装失败: " : "\n当前主机安装失败: ") +
                           "清理插件目录失败: open /cfs/.members: no such file or directory\n");
  }
  EXPECT_TRUE(cluster_.Shell("node1", "test -e /qo/data/local/vorn/plugins").failure);
  EXPECT_TRUE(cluster_.Shell("node1", "test -e /qo/sbin/vorn").failure) << "nothing after the failed step";

  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", "{\"nodelist\": {\"node2\": {\"online\": \"1\"}}}"));
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err.rfind("\n安装失败: 清理插件目录失败: /cfs/.members: json: ", 0), 0u) << run.err;
}

// A member entry that names this host otherwise than its host name makes
// the host its own peer: it is served like any other.
TEST_F(Install, HostListedUnderAnotherName) {
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node1-old\": {\"id\": 1, \"online\": 1, \"ip\": \"" + Ip("node1") +
                               "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + Ip("node2") + "\"}}}"));
  auto run = Packager("--install");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // node1-old is not the host name, so the host counts as a peer beside node2. It then also gets
  // the completion line, which a host listed under its own name does not.
  EXPECT_NE(run.out.find("当前集群有效待安装节点数: 2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n节点 " + Ip("node1") + " 安装成功\n"), std::string::npos);
  EXPECT_EQ(cluster_.Read("node1", "/root/.profile"), kCompletionLine);
}

// A member file that lags behind can miss the host it is read on: the
// peers it lists are served all the same.
TEST_F(Install, HostMissingFromItsMemberFile) {
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + Ip("node2") + "\"}}}"));
  auto run = Packager("--install");
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string bar = "\r[" + Bar() + "] 1/1 (100%) | 耗时: T\n";
  EXPECT_EQ(Normalized(run.out),
            "开始安装...\n"
            "正在清理插件目录残留...\n"
            "正在清理集群节点插件目录 (共 1 个节点)...\n" +
            bar +
            "插件目录清理完成...\n"
            "创建目录成功...\n"
            "复制文件成功...当前主机安装成功！\n"
            "当前集群有效待安装节点数: 1\n正在分发安装中...\n"
            "\n节点 " + Ip("node2") + " 安装成功\n" +
            bar +
            "集群分发安装成功！\n"
            "\n请执行 'source ~/.profile' 激活命令补全功能。\n您可以使用 vorn --help 查看所有帮助信息。\n" +
            kChangeNotesZh);
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
  EXPECT_EQ(cluster_.Run("node2", {"/qo/sbin/vorn", "--version"}).out, "vorn version 1.0.0 (sample build)\n");
  EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), kCompletionLine);

  // Its one other member offline: said by both fan-outs, nothing served.
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node3\": {\"id\": 3, \"online\": 0, \"ip\": \"" + Ip("node3") + "\"}}}"));
  auto offline = Packager("--install");
  ASSERT_EQ(offline.exit_status, 0) << offline.out << offline.err;
  const std::string said = "节点: " + Ip("node3") + " 不在线，跳过...\n";
  EXPECT_NE(offline.out.find("正在清理插件目录残留...\n" + said + "插件目录清理完成...\n"), std::string::npos)
      << offline.out;
  EXPECT_NE(offline.out.find("复制文件成功...当前主机安装成功！\n" + said + "集群分发安装成功！\n"), std::string::npos)
      << offline.out;
}

// A node that an earlier or a later build of the tool reached, this host
// included, holds the carried build alone afterwards: one package in its
// database, which rpm can remove. busybox's rpm applet keeps no database.
TEST_F(Install, AnotherVersionOnANodeIsReplaced) {
  Members({"node1", "node2", "node4"});
  const std::string older = BinaryDir() + "/sample-rpm-0.9.0/vorn.rpm";
  const std::string newer = BinaryDir() + "/sample-rpm-1.1.0/vorn.rpm";
  const std::string carried = BinaryDir() + "/sample-rpm/vorn.rpm";
  struct Case {
    const char* what;
    std::vector<std::string> on_node1, on_node2;  // packages installed before, in turn
  } cases[] = {
      {"older here, newer on the peer", {older}, {newer}},
      {"newer here, older on the peer", {newer}, {older}},
      // What an installation with rpm -i left on a node that held another.
      {"two registered already", {older, carried}, {carried, newer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [node, packages] : {std::pair{"node1", c.on_node1}, std::pair{"node2", c.on_node2}}) {
      ASSERT_FALSE(cluster_.Shell(node, "rpm -e --allmatches --nodeps vorn >/dev/null 2>&1; true").failure);
      for (size_t i = 0; i < packages.size(); ++i) {
        const std::string copy = "/tmp/before-" + std::to_string(i) + ".rpm";
        ASSERT_OK(cluster_.Put(node, packages[i], copy));
        auto installed = cluster_.Shell(node, "rpm -i --force " + copy);
        ASSERT_FALSE(installed.failure) << node << ": " << installed.err;
      }
      ASSERT_NE(cluster_.Run(node, {"rpm", "-qa"}).out, "") << node;
    }
    auto run = Packager("--install");
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n节点 " + Ip("node2") + " 安装成功\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n节点 " + Ip("node4") + " 安装成功\n"), std::string::npos) << run.out;
    for (const auto& node : {"node1", "node2"}) {
      EXPECT_EQ(cluster_.Run(node, {"rpm", "-qa"}).out, "vorn-1.0.0-1.x86_64\n") << node;
      EXPECT_EQ(cluster_.Run(node, {"rpm", "-V", "vorn"}).out, "") << node;
      EXPECT_EQ(cluster_.Run(node, {"/qo/bin/vorn", "--version"}).out, "vorn version 1.0.0 (sample build)\n") << node;
      auto removed = cluster_.Run(node, {"rpm", "-e", "vorn"});
      EXPECT_FALSE(removed.failure) << node << ": " << removed.err;
      EXPECT_EQ(cluster_.Run(node, {"rpm", "-qa"}).out, "") << node;
    }
    EXPECT_TRUE(cluster_.ToolInstalled("node4"));
  }
}

// A member that the member file gives no address is named by its member
// name wherever the address would stand, in both languages; several such
// members are each their own node.
TEST_F(Install, MembersWithoutAnAddressAreNamed) {
  const std::string members = "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + Ip("node1") +
                              "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + Ip("node2") +
                              "\"}, \"node3\": {\"id\": 3, \"online\": 1, \"ip\": \"\"}, "
                              "\"node7\": {\"id\": 7, \"online\": 1}, "
                              "\"node8\": {\"id\": 8, \"online\": 0, \"ip\": \"\"}}}";
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", members));
  struct Case {
    const char* lang;
    std::string no_address, offline, copy_failed, closing;
  } cases[] = {
      {"zh_CN", " (无地址)", "节点: %s 不在线，跳过...\n", "\n节点: %s 分发文件失败: IP 地址为空，无法同步文件\n",
       "\n安装失败: 集群分发安装失败: 2 个节点分发安装失败: node3 (无地址), node7 (无地址)\n"},
      {"en_US", " (no address)", "Node %s is offline, skipping...\n",
       "\nNode %s failed to distribute files: IP address is empty, cannot synchronize files\n",
       "\nInstallation failed: Cluster distribution installation failed: Distribution installation failed on 2 "
       "node(s): node3 (no address), node7 (no address)\n"},
  };
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  auto with = [](std::string format, const std::string& name) { return format.replace(format.find("%s"), 2, name); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", std::string(c.lang) + "\n"));
    auto run = Packager("--install");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, c.closing);
    EXPECT_EQ(count(run.out, with(c.offline, "node8" + c.no_address)), 2u) << run.out;
    for (const std::string name : {"node3", "node7"}) {
      // The cleanup's line is in Chinese in both languages; ssh has no
      // host to reach.
      EXPECT_EQ(count(run.out, "\n节点 " + name + c.no_address + " 清理失败: exit status 255: ssh: "), 1u) << run.out;
      EXPECT_EQ(count(run.out, with(c.copy_failed, name + c.no_address)), 1u) << run.out;
    }
    EXPECT_EQ(count(run.out, "] 3/3 (100%)"), 2u) << run.out;
    EXPECT_EQ(run.out.find("节点  "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Node  "), std::string::npos) << run.out;
    EXPECT_TRUE(cluster_.ToolInstalled("node2"));
  }

  // A member file that cannot be decoded is named in the error, as a
  // missing one is.
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", "{\"nodelist\": {\"node2\": {\"online\": \"1\"}}}"));
  auto undecodable = Packager("--install");
  EXPECT_EQ(undecodable.exit_status, 1);
  EXPECT_EQ(undecodable.err.rfind("\nInstallation failed: 清理插件目录失败: /cfs/.members: json: ", 0), 0u)
      << undecodable.err;
}

TEST_F(Install, OneHostCluster) {
  Members({"node1"});
  auto run = Packager("--install");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // With no peers the distribution succeeds at once: its success line follows the local one
  // directly, with no node count between them and no bar anywhere.
  EXPECT_NE(run.out.find("复制文件成功...当前主机安装成功！\n集群分发安装成功！\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\r["), std::string::npos);
}

TEST_F(Install, NoPackageAmongTheTargets) {
  Members({"node1", "node2"});
  ASSERT_OK(cluster_.Put("node1", BinaryDir() + "/packager_no_rpm_target", "/root/packager_no_rpm_target"));
  auto run = Packager("--install", "/root/packager_no_rpm_target");
  EXPECT_EQ(run.exit_status, 1);
  // The output has to end right after the copy step. The package is looked up after the files are
  // in place, so the failure belongs to the local installation and no peer is served.
  EXPECT_EQ(run.out.substr(run.out.size() - std::string("复制文件成功...").size()), "复制文件成功...");
  EXPECT_EQ(run.err, "\n安装失败: 本地安装失败: 未找到安装包路径\n");
}

TEST_F(Install, EnglishMessages) {
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  // Four members leave two peers to serve, as node1 is the host and node3 is offline. node5 fails,
  // so one run shows the English texts for success, skipping and failure.
  Members({"node1", "node2", "node3", "node5"});
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 1);
  const std::string out = Normalized(run.out);
  // Each line is searched for by itself, so their order is not checked here.
  for (const std::string& line : std::vector<std::string>{
           "Starting installation...\n",
           "Cleaning up leftover plugin directories...\n",
           "Node " + Ip("node3") + " is offline, skipping...\n",
           "Cleaning up plugin directories on cluster nodes (total 2 nodes)...\n",
           "Plugin directory cleanup completed...\n",
           "Create directory successfully...\n",
           "Copy file successful...Local installation successful!\n",
           "Current cluster valid installation node count: 2\nDistributing installation...\n",
           "\nNode " + Ip("node2") + " installation successful\n",
           "\nNode " + Ip("node5") + " installation failed: Node " + Ip("node5") + " installation failed: error:",
           "] 2/2 (100%) | Time: T\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- in ---\n" << out;
  }
  EXPECT_EQ(run.err, "\nInstallation failed: Cluster distribution installation failed: "
                     "Distribution installation failed on 1 node(s): " + Ip("node5") + "\n");
}

// The platform can list a renamed or re-added node under two names with
// one address: it is served once, and said once.
TEST_F(Install, OneAddressUnderTwoNamesIsServedOnce) {
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  // Written by hand because Members gives each name its own address, while this case needs node2
  // and node2-mgmt to share one.
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + Ip("node1") +
                               "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"" + Ip("node2") +
                               "\"}, \"node2-mgmt\": {\"id\": 4, \"online\": 1, \"ip\": \"" + Ip("node2") +
                               "\"}, \"node4\": {\"id\": 3, \"online\": 1, \"ip\": \"" + Ip("node4") + "\"}}}"));
  // Each session a node's sshd accepts is one line of its log.
  auto sessions = [&](const std::string& node) {
    // The log is read from the cluster's directory on the test's own machine, so that counting
    // opens no session that would be counted.
    const std::string log = testing::ReadFile(cluster_.dir() + "/nodes/" + node + "/sshd.log");
    size_t count = 0;
    for (size_t at = log.find("Accepted publickey"); at != std::string::npos; at = log.find("Accepted publickey", at + 1)) {
      ++count;
    }
    return count;
  };
  // Taken before the run, so that sessions already in the logs drop out of the comparison.
  const size_t node2_before = sessions("node2"), node4_before = sessions("node4");
  auto run = Packager("--install");
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string said =
      "Node node2-mgmt has the same address as node2 (" + Ip("node2") + "); it is served once\n";
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = run.out.find(text); at != std::string::npos; at = run.out.find(text, at + 1)) ++n;
    return n;
  };
  // Cleanup and distribution both go through the members, yet the notice may appear once in the
  // whole run.
  EXPECT_EQ(count(said), 1u) << run.out;
  EXPECT_EQ(count("Cleaning up plugin directories on cluster nodes (total 2 nodes)...\n"), 1u) << run.out;
  EXPECT_EQ(count("Current cluster valid installation node count: 2\n"), 1u) << run.out;
  EXPECT_EQ(count("\nNode " + Ip("node2") + " installation successful\n"), 1u) << run.out;
  // Two full bars, one for each phase; counting the second name as a peer would make them 3/3.
  EXPECT_EQ(count("] 2/2 (100%)"), 2u) << run.out;
  // node2 met the installer as often as node4, listed once: one cleanup,
  // one copy, one rpm transaction.
  EXPECT_EQ(sessions("node2") - node2_before, sessions("node4") - node4_before);
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
}

// A rolling platform upgrade: peers whose platform already ships the tool
// (the first line of their /qo/version at or above their edition's limit)
// keep their plugins and their own tool, are named once and are no
// failure; a peer without a version file is served as ever.
class PlatformUpgrade : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    for (const auto& node : {"node1", "node2", "node4", "node5"}) {
      ASSERT_OK(cluster_.Write(node, "/qo/data/local/vorn/plugins/old/plugin.so", "old"));
      ASSERT_OK(cluster_.Write(node, "/qo/sbin/vorn", "the platform's own vorn\n"));
    }
    ASSERT_OK(cluster_.Write("node1", "/qo/version", "6.11.0\n"));
    Members({"node1", "node2", "node4", "node5"});
  }
  bool PluginsKept(const std::string& node) {
    return cluster_.Read(node, "/qo/data/local/vorn/plugins/old/plugin.so") == "old";
  }
  // Nothing of the installer's reached the node.
  void ExpectLeftAlone(const std::string& node) {
    EXPECT_TRUE(PluginsKept(node)) << node;
    EXPECT_EQ(cluster_.Read(node, "/qo/sbin/vorn"), "the platform's own vorn\n") << node;
    EXPECT_TRUE(cluster_.Shell(node, "test -e /qo/data/local/vorn.rpm").failure) << node;
    EXPECT_EQ(cluster_.Read(node, "/root/.profile"), std::nullopt) << node;
    EXPECT_TRUE(cluster_.Run(node, {"rpm", "-q", "vorn"}).failure) << node;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(PlatformUpgrade, InstallLeavesPeersThatShipTheToolAlone) {
  ASSERT_OK(cluster_.Write("node2", "/qo/version", "6.12.0\n"));
  ASSERT_OK(cluster_.Write("node5", "/qo/version", "3.0.3_P\n"));  // node4 has none
  auto run = Packager("--install");
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string out = Normalized(run.out);
  const std::string ordinary = "\n节点 " + Ip("node2") + " 运行 QVP 6.12.0，该版本已集成 Vorn 工具（6.12.0 及以上版本），保持原样\n";
  const std::string sensitive = "\n节点 " + Ip("node5") + " 运行 涉密QVP 3.0.3_P，该版本已集成 Vorn 工具（3.0.3 及以上版本），保持原样\n";
  EXPECT_EQ(Count(out, ordinary), 1u) << out;
  EXPECT_EQ(Count(out, sensitive), 1u) << out;
  // Named during the cleanup, which asked all three; served no further.
  const size_t header = out.find("正在清理集群节点插件目录 (共 3 个节点)...\n");
  const size_t cleaned = out.find("插件目录清理完成...\n");
  ASSERT_NE(header, std::string::npos) << out;
  EXPECT_LT(header, out.find(ordinary));
  EXPECT_GT(cleaned, out.find(sensitive));
  EXPECT_NE(out.find("] 3/3 (100%) | 耗时: T\n插件目录清理完成...\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("清理失败"), std::string::npos) << out;
  EXPECT_NE(out.find("当前集群有效待安装节点数: 1\n正在分发安装中...\n\n节点 " + Ip("node4") + " 安装成功\n\r[" +
                     Bar() + "] 1/1 (100%) | 耗时: T\n集群分发安装成功！\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Count(out, Ip("node2")), 1u) << out;
  EXPECT_EQ(Count(out, Ip("node5")), 1u) << out;

  ExpectLeftAlone("node2");
  ExpectLeftAlone("node5");
  EXPECT_FALSE(PluginsKept("node4"));
  EXPECT_TRUE(cluster_.ToolInstalled("node4")) << "no version file: served as ever";
  EXPECT_TRUE(cluster_.ToolInstalled("node1"));
}

TEST_F(PlatformUpgrade, LocalInstallCleansOnlyThePeersBelowTheLimit) {
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  ASSERT_OK(cluster_.Write("node2", "/qo/version", "6.11.9\n"));
  ASSERT_OK(cluster_.Write("node4", "/qo/version", " 6.12.1 \r\n6.11.0\n"));
  ASSERT_OK(cluster_.Write("node5", "/qo/version", "3.0.3_P"));
  auto run = Packager("--local-install");
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Count(run.out, "\nNode " + Ip("node4") +
                               " runs QVP 6.12.1, which includes the Vorn tool (from 6.12.0 on); it is left as it is\n"),
            1u)
      << run.out;
  EXPECT_EQ(Count(run.out, "\nNode " + Ip("node5") +
                               " runs Sensitive QVP 3.0.3_P, which includes the Vorn tool (from 3.0.3 on); it is "
                               "left as it is\n"),
            1u)
      << run.out;
  EXPECT_EQ(Count(run.out, Ip("node2")), 0u) << run.out;
  EXPECT_FALSE(PluginsKept("node2")) << "6.11.9 is below the limit";
  EXPECT_TRUE(PluginsKept("node4"));
  EXPECT_TRUE(PluginsKept("node5"));
  EXPECT_FALSE(PluginsKept("node1"));
  EXPECT_TRUE(cluster_.ToolInstalled("node1"));
}

// Root is what the lock, the nodes' keys and rpm need: said first, before
// anything is written.
TEST_F(Install, RefusedWithoutRootInBothLanguages) {
  Members({"node1", "node2"});
  // A copy that an unprivileged user can run.
  ASSERT_FALSE(cluster_.Shell("node1", "install -m 755 /root/packager /tmp/packager").failure);
  for (const auto& [lang, text] : {std::pair{"zh_CN", "安装器必须以 root 身份运行（当前 uid 为 65534）\n"},
                                   std::pair{"en_US", "The installer must run as root (it runs as uid 65534)\n"}}) {
    SCOPED_TRACE(lang);
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", std::string(lang) + "\n"));
    for (const std::string command : {"--install", "--local-install"}) {
      // Clearing the supplementary groups as well leaves the process no group of root's. Standard
      // output has to stay empty, so the refusal comes before even the opening line.
      auto run = cluster_.Run("node1", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        "/tmp/packager", command});
      EXPECT_EQ(run.exit_status, 1) << command;
      EXPECT_EQ(run.err, text) << command;
      EXPECT_EQ(run.out, "") << command;
    }
    // Help changes nothing on the node and stays open to every user.
    auto help = cluster_.Run("node1", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                       "/tmp/packager", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--force"), std::string::npos);
  }
  EXPECT_TRUE(cluster_.Shell("node1", "test -e /qo/sbin/vorn").failure) << "nothing written";
}

// A full disk behind standard output is said once; the exit status is the
// installation's.
TEST_F(Install, OutputThatCannotBeWrittenIsSaid) {
  Members({"node1", "node2"});
  // Each write to /dev/full fails with "no space left on device". A run prints many lines, but the
  // error is reported once and the installation carries on to the peers.
  auto full = cluster_.Shell("node1", "exec /root/packager --install > /dev/full");
  EXPECT_EQ(full.exit_status, 0);
  EXPECT_EQ(full.err, "写入标准输出失败: no space left on device\n");
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
  // A reader that has gone is the reader's choice: nothing is said.
  auto closed = cluster_.Shell("node1", "/root/packager --install | head -c 1 >/dev/null");
  EXPECT_EQ(closed.err, "");

  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  Members({"node1", "node2", "node6"});
  // node6 refuses ssh, so both faults meet in one run. The lost output must not hide the failed
  // installation: both are reported on standard error, and the status is 1.
  auto failed = cluster_.Shell("node1", "exec /root/packager --install > /dev/full");
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, "Cannot write to standard output: no space left on device\n"
                        "\nInstallation failed: Cluster distribution installation failed: "
                        "Distribution installation failed on 1 node(s): " + Ip("node6") + "\n");
}

}  // namespace
}  // namespace packager::e2e
