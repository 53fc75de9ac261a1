// Remote execution between real nodes: ssh as root, rsync of files and
// directories, the package-manager probe and the completion line.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

class Remote : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(cluster_.Reset({"node1", "node2"})); }
  std::string Probe(const std::string& op, const std::string& node, const std::string& arg = "") {
    std::vector<std::string> argv = {BinaryDir() + "/remote_probe", op, cluster_.Ip(node)};
    if (!arg.empty()) argv.push_back(arg);
    auto outcome = cluster_.Run("node1", argv);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    return outcome.out;
  }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(Remote, FailureTextsCarryTheNodesErrorOutput) {
  EXPECT_EQ(Probe("run", "node2", "hostname >&2; exit 0"), "ok");
  EXPECT_EQ(Probe("run", "node2", "echo x >&2; exit 1"), "exit status 1: x\n");
  EXPECT_EQ(Probe("exec", "node2", "echo x >&2; exit 1"), "exit status 1: x");
  EXPECT_EQ(Probe("run", "node2", "exit 4"), "exit status 4: ");
  // A node without sshd: ssh's own failure status and message.
  EXPECT_EQ(Probe("exec", "node6", "true"),
            "exit status 255: ssh: connect to host " + cluster_.Ip("node6") + " port 22: Connection refused");
}

TEST_F(Remote, PackageManagerProbe) {
  EXPECT_EQ(Probe("rpmcmd", "node2"), "/usr/bin/rpm --force -U");
  EXPECT_EQ(Probe("rpmcmd", "node4"), "/qo/bin/busybox/rpm -i");
  EXPECT_EQ(Probe("rpmcmd", "node6"), "/qo/bin/busybox/rpm -i");
}

TEST_F(Remote, RsyncFilesAndDirectories) {
  ASSERT_OK(cluster_.Write("node1", "/qo/data/local/one.rpm", "package bytes"));
  ASSERT_OK(cluster_.Write("node1", "/qo/data/local/plugins/a/b.txt", "b"));
  ASSERT_OK(cluster_.Write("node1", "/qo/data/other/c.txt", "c"));
  ASSERT_FALSE(cluster_.Shell("node1", "ln -s /qo/data/other /qo/data/linked").failure);

  EXPECT_EQ(Probe("rsync", "node2", "/qo/data/local/one.rpm"), "ok");
  EXPECT_EQ(cluster_.Read("node2", "/qo/data/local/one.rpm"), "package bytes");
  EXPECT_EQ(Probe("rsync", "node2", "/qo/data/local/plugins"), "ok");
  EXPECT_EQ(cluster_.Read("node2", "/qo/data/local/plugins/a/b.txt"), "b");
  EXPECT_EQ(Probe("rsync", "node2", "/qo/data/other/"), "ok") << "the parent is made on the node";
  EXPECT_EQ(cluster_.Read("node2", "/qo/data/other/c.txt"), "c");
  // A link to a directory counts as a directory: its contents land in a
  // directory of the link's path on the node.
  EXPECT_EQ(Probe("rsync", "node2", "/qo/data/linked"), "ok");
  EXPECT_EQ(cluster_.Read("node2", "/qo/data/linked/c.txt"), "c");

  // A file whose parent is missing on the node fails with rsync's words.
  ASSERT_OK(cluster_.Write("node1", "/qo/new/dir/file", "f"));
  std::string failed = Probe("rsync", "node2", "/qo/new/dir/file");
  EXPECT_EQ(failed.rfind("文件同步失败: exit status ", 0), 0u) << failed;

  // An address that rsync would read as an option starts nothing.
  auto refused = cluster_.Run("node1", {BinaryDir() + "/remote_probe", "rsync", "-e touch /tmp/x", "/qo/data/local/one.rpm"});
  EXPECT_EQ(refused.out, "IP 地址无效，无法同步文件: -e touch /tmp/x");
  EXPECT_TRUE(cluster_.Shell("node1", "test -e /tmp/x").failure);
}

TEST_F(Remote, CompletionLineAddedOnce) {
  const std::string line =
      "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source "
      "/etc/bash_completion.d/vorn-bash-completion.bash\n";
  ASSERT_TRUE(cluster_.Shell("node2", "test -e /root/.profile").failure);
  EXPECT_EQ(Probe("completion", "node2"), "ok");
  EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), line);
  EXPECT_EQ(Probe("completion", "node2"), "ok");
  EXPECT_EQ(cluster_.Read("node2", "/root/.profile"), line);
  ASSERT_OK(cluster_.Write("node1", "/root/.profile", "export A=1\n"));
  EXPECT_EQ(Probe("completion", "node1"), "ok");
  EXPECT_EQ(cluster_.Read("node1", "/root/.profile"), "export A=1\n" + line);
}

}  // namespace
}  // namespace packager::e2e
