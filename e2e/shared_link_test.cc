// Peers behind one slow link, on the simulated cluster: the peers' copies
// take turns on the link, as many at once as the installer was built for,
// and every healthy peer installs. The installer here carries a 2 MB
// package and lets two peers copy at once; the link is 8 Mbit/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

constexpr int kPeersCopyingAtOnce = 2;  // the fixture installer's build setting

// On the installing node: rsync notes each copy's start and end in a log,
// one line per write, around the real program.
const char* kCountedRsync =
    "mv /usr/bin/rsync /usr/bin/rsync.real && "
    "printf '#!/bin/sh\\necho start >> /tmp/copies.log\\n/usr/bin/rsync.real \"$@\"\\nrc=$?\\n"
    "echo end >> /tmp/copies.log\\nexit $rc\\n' > /usr/bin/rsync && chmod 755 /usr/bin/rsync";

TEST(SharedLink, PeersCopyInTurnsAndAllInstall) {
  testing::TempDir work;
  SimCluster cluster(work / "cluster");
  const std::vector<std::string> peers = {"node2", "node3", "node4", "node5", "node6", "node7"};
  std::vector<std::string> nodes = {"node1"};
  nodes.insert(nodes.end(), peers.begin(), peers.end());
  ASSERT_OK(cluster.Up(nodes, "8mbit"));
  auto laid = cluster.Shell("node1", kCountedRsync);
  ASSERT_FALSE(laid.failure) << laid.err;
  ASSERT_OK(cluster.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));

  auto run = cluster.Run("node1", {BinaryDir() + "/packager_2mb_package", "--install"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  for (const auto& peer : peers) EXPECT_TRUE(cluster.ToolInstalled(peer)) << peer;

  // Six peers' copies of 2 MB each over a link of 1 MB/s: all at once, they
  // would overlap.
  auto log = cluster.Read("node1", "/tmp/copies.log");
  ASSERT_TRUE(log);
  std::istringstream lines(*log);
  int running = 0, most = 0, started = 0;
  for (std::string line; std::getline(lines, line);) {
    running += line == "start" ? 1 : -1;
    started += line == "start";
    most = std::max(most, running);
  }
  EXPECT_EQ(running, 0) << *log;
  EXPECT_GE(started, static_cast<int>(peers.size()));
  EXPECT_EQ(most, kPeersCopyingAtOnce) << *log;
}

}  // namespace
}  // namespace packager::e2e
