// The simulated cluster itself: real sshd, rsync and rpm on every node, the
// node variants the installer's tests rely on, and a tear-down that leaves
// this machine exactly as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

// What this machine holds at the platform paths a node writes to.
std::string HostSnapshot() {
  std::string snapshot;
  for (const char* path : {"/qo", "/cfs", "/root/.profile", "/etc/bash_completion.d", "/root/.rpmdb"}) {
    auto listing = RunProcess({"find", path, "-printf", "%p %s %m %T@\n"}, {.capture_stdout = true});
    snapshot += std::string(path) + ":" + (listing.failure ? "absent" : listing.out) + "\n";
  }
  return snapshot;
}

// Running, as opposed to gone or a zombie that nobody reaped yet.
bool IsRunning(const std::string& pid) {
  std::string stat = testing::ReadFile("/proc/" + pid + "/stat");
  return !stat.empty() && stat.find(") Z ") == std::string::npos;
}

std::string Mounts() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(SimCluster, ThreeNodesWithTheRealProgramsAndACleanTearDown) {
  const std::string before = HostSnapshot();
  testing::TempDir work;
  SimCluster cluster(work / "cluster");
  const std::vector<std::string> nodes = {"node1", "node2", "node3"};
  auto started = std::chrono::steady_clock::now();
  ASSERT_OK(cluster.Up({"node1", "node2", "node3:busybox-rpm", "node4:down,alias=old-node4"}));
  auto up_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("up_seconds", std::to_string(up_seconds));

  // ssh as root between every pair, each node answering with its own name;
  // 127.0.0.1 reaches the node itself.
  for (const auto& from : nodes) {
    for (const auto& to : nodes) {
      auto outcome = cluster.Run(from, {"ssh", "root@" + cluster.Ip(to), "hostname"});
      ASSERT_FALSE(outcome.failure) << from << " -> " << to << ": " << outcome.err;
      EXPECT_EQ(outcome.out, to + "\n");
    }
    auto self = cluster.Run(from, {"ssh", "root@127.0.0.1", "hostname"});
    EXPECT_EQ(self.out, from + "\n");
  }
  started = std::chrono::steady_clock::now();
  ASSERT_FALSE(cluster.Run("node1", {"ssh", "root@" + cluster.Ip("node2"), "true"}).failure);
  RecordProperty("ssh_seconds",
                 std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));

  // The platform files, laid from the one description.
  auto members = cluster.Read("node2", "/cfs/.members");
  ASSERT_TRUE(members);
  // node4 is listed under another name than its host name.
  EXPECT_NE(members->find("\"old-node4\": {\"id\": 4, \"online\": 1, \"ip\": \"" + cluster.Ip("node4") + "\"}"),
            std::string::npos);
  EXPECT_FALSE(cluster.Shell("node1", "test -d /qo/bin && test -d /qo/sbin && test -d /qo/data/local").failure);
  EXPECT_TRUE(cluster.Shell("node1", "test -e /root/.profile").failure);

  // rsync of a file and of a directory from node1 to node2.
  ASSERT_OK(cluster.Write("node1", "/qo/data/local/one.txt", "one\n"));
  ASSERT_OK(cluster.Write("node1", "/qo/data/local/tree/a/b.txt", "b\n"));
  const std::string node2 = cluster.Ip("node2");
  auto file_copy = cluster.Run("node1", {"rsync", "-az", "/qo/data/local/one.txt", node2 + ":/qo/data/local/one.txt"});
  ASSERT_FALSE(file_copy.failure) << file_copy.err;
  auto dir_copy = cluster.Run("node1", {"rsync", "-az", "/qo/data/local/tree/", node2 + ":/qo/data/local/tree/"});
  ASSERT_FALSE(dir_copy.failure) << dir_copy.err;
  EXPECT_EQ(cluster.Read("node2", "/qo/data/local/one.txt"), "one\n");
  EXPECT_EQ(cluster.Read("node2", "/qo/data/local/tree/a/b.txt"), "b\n");

  // Debian's rpm installs the sample package into the node's own database;
  // the busybox variant answers where /usr/bin/rpm is missing.
  const std::string package = BinaryDir() + "/sample-rpm/vorn.rpm";
  for (const auto& node : {"node2", "node3"}) {
    ASSERT_OK(cluster.Put(node, package, "/qo/data/local/vorn.rpm"));
  }
  auto installed = cluster.Shell("node2", "rpm -i /qo/data/local/vorn.rpm && rpm -q vorn && /qo/bin/vorn --version");
  ASSERT_FALSE(installed.failure) << installed.err;
  EXPECT_NE(installed.out.find("vorn-1.0.0-1.x86_64"), std::string::npos);
  EXPECT_TRUE(cluster.Shell("node1", "rpm -q vorn").failure) << "node1's database must stay its own";
  EXPECT_TRUE(cluster.Shell("node3", "test -f /usr/bin/rpm").failure);
  auto busybox = cluster.Shell("node3", "/qo/bin/busybox/rpm -i /qo/data/local/vorn.rpm && /qo/bin/vorn --version");
  EXPECT_FALSE(busybox.failure) << busybox.err;

  // A node listed online without sshd fails ssh at once.
  started = std::chrono::steady_clock::now();
  auto unreachable = cluster.Run("node1", {"ssh", "root@" + cluster.Ip("node4"), "true"});
  EXPECT_EQ(unreachable.exit_status, 255);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A second cluster takes another address block.
  SimCluster other(work / "other");
  ASSERT_OK(other.Up({"node1"}));
  EXPECT_NE(other.Ip("node1"), cluster.Ip("node1"));
  auto other_ssh = other.Run("node1", {"ssh", "root@127.0.0.1", "hostname"});
  EXPECT_EQ(other_ssh.out, "node1\n");
  ASSERT_OK(other.Down());

  // Tear-down: no process, no mount, no listener left; this machine's
  // platform paths as they were.
  std::ifstream pid_file(cluster.dir() + "/nodes/node1/pid");
  std::string pid;
  pid_file >> pid;
  ASSERT_OK(cluster.Down());
  EXPECT_FALSE(IsRunning(pid)) << "node1's sshd " << pid;
  EXPECT_EQ(Mounts().find(cluster.dir()), std::string::npos);
  auto after_down = RunProcess({"ssh", "-o", "ConnectTimeout=2", "-o", "BatchMode=yes", "root@" + node2, "true"});
  EXPECT_EQ(after_down.exit_status, 255);
  EXPECT_EQ(HostSnapshot(), before);
}

// The processes whose mount namespace is `ns` ("mnt:[N]").
std::vector<pid_t> ProcessesInNamespace(const std::string& ns) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    if (std::filesystem::read_symlink(entry.path() / "ns" / "mnt", link_error).string() == ns) {
      pids.push_back(std::stoi(name));
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// A node's namespace that emptied gives its number to the next namespace
// made, here another cluster's node: the first cluster's tear-down, still
// holding the old number, leaves that node running.
TEST(SimCluster, ATearDownLeavesAnotherClustersNodeThatTookTheNumberOfAnEmptiedNamespace) {
  testing::TempDir work;
  SimCluster first(work / "first");
  SimCluster second(work / "second");
  ASSERT_OK(first.Up({"node1"}));
  ASSERT_OK(second.Up({"node1"}));
  const std::string first_ns = Trimmed(testing::ReadFile(first.dir() + "/nodes/node1/mntns"));
  const std::string second_ns = Trimmed(testing::ReadFile(second.dir() + "/nodes/node1/mntns"));
  ASSERT_FALSE(first_ns.empty());
  ASSERT_FALSE(second_ns.empty());
  // The first cluster's node empties, as if it had crashed, and its
  // namespace's number is the second cluster's node's.
  for (pid_t pid : ProcessesInNamespace(first_ns)) ::kill(pid, SIGKILL);
  for (int tenths = 0; tenths < 100 && !ProcessesInNamespace(first_ns).empty(); ++tenths) ::usleep(100 * 1000);
  ASSERT_TRUE(ProcessesInNamespace(first_ns).empty());
  testing::WriteFile(first.dir() + "/nodes/node1/mntns", second_ns + "\n");
  const std::vector<pid_t> second_processes = ProcessesInNamespace(second_ns);
  ASSERT_GE(second_processes.size(), 2u) << "the node's sshd and its namespace keeper";

  ASSERT_OK(first.Down());
  EXPECT_EQ(ProcessesInNamespace(second_ns), second_processes);
  EXPECT_EQ(second.Run("node1", {"hostname"}).out, "node1\n");
}

TEST(SimCluster, RefusesWithoutRootInOneLine) {
  // A copy that an unprivileged user can read, wherever the checkout lies.
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string tool = dir / "simcluster";
  testing::WriteFile(tool, testing::ReadFile(SimclusterTool()), 0755);
  auto outcome = RunProcess({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                             tool, "up", "/tmp/simcluster-refused", "node1"});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.err, "simcluster: needs root (it makes mount namespaces and runs sshd)\n");
}

}  // namespace
}  // namespace packager::e2e
