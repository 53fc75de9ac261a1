// Off the rehearsed path, on the simulated cluster: an operator whose host
// has never seen a peer's key runs the installer from a terminal, and a
// member file lists a peer by its IPv6 address. Every wait is bounded.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

class FirstContact : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1", "node2", "node4"}));
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
    ip1_ = cluster_.Ip("node1");
    ip2_ = cluster_.Ip("node2");
    ip4_ = cluster_.Ip("node4");
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  SimCluster cluster_{SharedClusterDir()};
  std::string ip1_, ip2_, ip4_;
};

// ssh's defaults (host keys are asked about) and a known_hosts that holds
// this host and node4 but not node2: from a terminal, no question waits
// unseen. node2's ssh fails at once in its own words, and node2 fails like
// any failed peer while node4 installs.
TEST_F(FirstContact, UnknownHostKeyFailsThatPeerAtOnceInsteadOfAsking) {
  const std::string key = testing::ReadFile(cluster_.dir() + "/keys/host_key.pub");
  const std::string key_type_and_body = key.substr(0, key.rfind(' '));
  ASSERT_OK(cluster_.Write("node1", "/root/.ssh/config", "Host 127.0.0.1\n  HostName " + ip1_ + "\n"));
  ASSERT_OK(cluster_.Write("node1", "/root/.ssh/known_hosts",
                           ip1_ + " " + key_type_and_body + "\n" + ip4_ + " " + key_type_and_body + "\n"));
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", cluster_.MemberFileOf({"node1", "node2", "node4"})));

  WatchedRun run(cluster_, "node1", {PackagerPath(), "--install"}, /*in_terminal=*/true);
  auto outcome = run.Wait(120);
  EXPECT_EQ(outcome.exit_status, 1) << outcome.out;
  const std::string& screen = outcome.out;
  EXPECT_FALSE(Has(screen, "Are you sure you want to continue connecting")) << screen;
  EXPECT_FALSE(Has(screen, "authenticity of host")) << screen;
  EXPECT_TRUE(Has(screen, "节点 " + ip2_ + " 清理失败: exit status 255: Host key verification failed.")) << screen;
  // Never asked for its platform, it is sent nothing: the distribution's
  // second asking fails with ssh's words.
  EXPECT_TRUE(Has(screen, "Node " + ip2_ + " failed to distribute files: exit status 255: Host key verification failed."))
      << screen;
  EXPECT_TRUE(Has(screen, "Node " + ip4_ + " installation successful")) << screen;
  EXPECT_TRUE(Has(screen, "Installation failed: Cluster distribution installation failed: "
                          "Distribution installation failed on 1 node(s): " + ip2_)) << screen;
  EXPECT_TRUE(cluster_.ToolInstalled("node4"));
  EXPECT_FALSE(cluster_.ToolInstalled("node2"));
}

// A peer listed as ::1 (node1's ssh takes that name to node2, as a real
// cluster's address would lead to its node): rsync gets the literal in
// brackets, ssh as it is, and the peer installs.
TEST_F(FirstContact, PeerListedByIpv6AddressInstalls) {
  ASSERT_OK(cluster_.Write("node1", "/root/.ssh/config",
                           "Host 127.0.0.1\n  HostName " + ip1_ + "\nHost ::1\n  HostName " + ip2_ +
                               "\nHost *\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n"));
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + ip1_ +
                               "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"::1\"}}}\n"));
  auto outcome = cluster_.Run("node1", {PackagerPath(), "--install"});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(Has(outcome.out, "\nNode ::1 installation successful\n")) << outcome.out;
  EXPECT_TRUE(cluster_.ToolInstalled("node2"));
  EXPECT_EQ(cluster_.Read("node2", "/qo/data/local/vorn.rpm"), cluster_.Read("node1", "/qo/data/local/vorn.rpm"));
}

// The same peer when nothing answers there: every message names it as
// listed, ::1, never in brackets nor by the address ssh reached.
TEST_F(FirstContact, PeerListedByIpv6AddressIsNamedAsListedWhenItFails) {
  ASSERT_OK(cluster_.Write("node1", "/root/.ssh/config",
                           "Host 127.0.0.1\n  HostName " + ip1_ + "\nHost ::1\n  HostName " + ip2_ +
                               "\n  Port 1\nHost *\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                               "  LogLevel ERROR\n"));
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members",
                           "{\"nodelist\": {\"node1\": {\"id\": 1, \"online\": 1, \"ip\": \"" + ip1_ +
                               "\"}, \"node2\": {\"id\": 2, \"online\": 1, \"ip\": \"::1\"}}}\n"));
  auto outcome = cluster_.Run("node1", {PackagerPath(), "--install"});
  EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
  const std::string all = outcome.out + outcome.err;
  EXPECT_TRUE(Has(all, "节点 ::1 清理失败: exit status 255: ")) << all;
  EXPECT_TRUE(Has(all, "Node ::1 failed to distribute files: exit status 255: ")) << all;
  EXPECT_TRUE(Has(all, "Distribution installation failed on 1 node(s): ::1\n")) << all;
  EXPECT_FALSE(Has(all, "[::1]")) << all;
  EXPECT_FALSE(Has(all, "Node " + ip2_)) << all;
}

}  // namespace
}  // namespace packager::e2e
