// A fan-out to two thousand peers with stub transports (an ssh first on
// PATH, a stub /usr/bin/rsync) on one node: every peer served and counted,
// the failures named, the right exit status, within a limit on open files.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class Scale : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(cluster_.Reset({"node1"})); }
  void TearDown() override { (void)cluster_.Reset({"node1"}); }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(Scale, TwoThousandPeersAllCounted) {
  constexpr int kPeers = 2000;
  const std::string stubs = std::string(PACKAGER_SOURCE_DIR) + "/bench/stubs.sh";
  auto laid = RunProcess({"bash", "-c", "source \"$1\" && lay_stubs \"$2\" \"$3\" node1 \"$5\" && members_json node1 \"$4\"",
                          "lay", stubs, SimclusterTool(), cluster_.dir(), std::to_string(kPeers),
                          BinaryDir() + "/fanout_stub"},
                         {.capture_stdout = true});
  ASSERT_FALSE(laid.failure) << laid.err;
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", laid.out));
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US"));

  // Under a limit on open files far below the peer count, as on hosts whose
  // limit is 1,024: a worker waiting for its turn to start a child holds no
  // descriptor.
  auto run = cluster_.Run("node1", {"sh", "-c", "ulimit -n 256 && exec \"$0\" --install", PackagerPath()});
  // Peers 13, 269, ... 1805 end in ".13": the stub ssh fails them.
  constexpr int kFailing = 8;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(Count(run.out, "Cleaning up plugin directories on cluster nodes (total 2000 nodes)"), 1);
  EXPECT_EQ(Count(run.out, " installation successful\n"), kPeers - kFailing);
  EXPECT_EQ(Count(run.out, " failed to distribute files: "), kFailing);
  EXPECT_EQ(Count(run.out, "] 2000/2000 (100%)"), 2);
  for (int i = 1; i <= kPeers; i += 97) {
    EXPECT_EQ(Count(run.out, "] " + std::to_string(i) + "/2000 ("), 2) << i;
  }
  EXPECT_EQ(run.err,
            "\nInstallation failed: Cluster distribution installation failed: Distribution installation failed on 8 "
            "node(s): 127.254.0.13, 127.254.1.13, 127.254.2.13, 127.254.3.13, 127.254.4.13, 127.254.5.13, "
            "127.254.6.13, 127.254.7.13\n");
}

// Calls that wait (0.1 s each) leave the processors idle, so the pacing
// lets many children start at once; under a limit of 256 open files they
// must not all hold their pipes at once, or healthy peers fail with "too
// many open files".
TEST_F(Scale, WaitingCallsStayWithinTheLimitOnOpenFiles) {
  constexpr int kPeers = 200;
  const std::string stubs = std::string(PACKAGER_SOURCE_DIR) + "/bench/stubs.sh";
  auto laid = RunProcess(
      {"bash", "-c", "source \"$1\" && lay_stubs \"$2\" \"$3\" node1 \"$5\" 0.1 && members_json node1 \"$4\"", "lay",
       stubs, SimclusterTool(), cluster_.dir(), std::to_string(kPeers), BinaryDir() + "/fanout_stub"},
      {.capture_stdout = true});
  ASSERT_FALSE(laid.failure) << laid.err;
  ASSERT_OK(cluster_.Write("node1", "/cfs/.members", laid.out));
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US"));
  auto run = cluster_.Run("node1", {"sh", "-c", "ulimit -n 256 && exec \"$0\" --install", PackagerPath()});
  // Peers 13 and 269 end in ".13": the stub ssh fails the first.
  EXPECT_EQ(Count(run.out, " installation successful\n"), kPeers - 1) << run.out.substr(0, 2000);
  EXPECT_EQ(Count(run.out, "too many open files"), 0);
}

}  // namespace
}  // namespace packager::e2e
